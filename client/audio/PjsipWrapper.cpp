/*
 * Drives one SIP call through PjsuaFacade as a state machine held in m_state. The public requests
 * check that state, write a ...Requested value and start a worker, and workerProc picks its job
 * from that value. Initialisation has to reach Ready before a call can be placed. After that, the
 * callbacks registered in audioInit move the state on from other threads and emit the result
 * signals. Stack log lines come in through pjsipLog, which masks secrets and also watches for
 * media keys that never become ready.
 */
#include "PjsipWrapper.h"

#include "ConfigFileParser.h"
#include "Folders.h"
#include "MeetingInterface.h"
#include "PjsuaFacade.h"
#include "SrtpStatus.h"
#include "StringCipher.h"

#include <QMetaObject>

#include <cstdlib>

// In the lambdas that audioInit registers, __func__ is "operator()", so their log lines carry that
// name rather than audioInit.
#define WLOG(severity, ...) \
    MeetingInterface::LogMessage(severity, "pjsipwrapper", __func__, __LINE__, __VA_ARGS__)

namespace {

std::atomic<PjsipWrapper *> g_instance{nullptr};

// WebRTC echo canceller (3), software echo (0x40), noise suppressor (0x80),
// aggressive (0x300).
constexpr unsigned kEchoOptions = 0x3C3;
constexpr int kDefaultEchoTailMs = 50;
// Every 60th key-not-ready line of an attempt fails the call: at one packet
// per 20 ms that is 1.2 s of audio that could not be protected.
constexpr int kKeyNotReadyLimit = 60;

// Turns each run of blanks, tabs and line ends into one space and drops them at both ends: "  a
// \r\n b " becomes "a b". The space is only remembered here and written when the next visible
// character comes, so a trailing one is never added.
std::string collapseWhiteSpace(const std::string &text)
{
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

void replaceAll(std::string &text, const std::string &what, const std::string &with)
{
    // An empty search text matches at every position, so the loop below would insert without end.
    // This lets maskSecrets pass parameters that are not set.
    if (what.empty())
        return;
    // The search goes on behind the inserted text, so a replacement that itself contains the
    // searched text is not replaced again.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// Replaces the value after "name=" up to the next ';', blank or line end.
void maskField(std::string &text, const std::string &name)
{
    const std::string key = name + "=";
    // Each occurrence is masked, not just the first: "apin=1234;info=AB" becomes "apin=****" and
    // "info=****" after one call per name, with the ';' kept. A value that runs to the end of the
    // text is masked up to there.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const size_t start = at + key.size();
        size_t end = text.find_first_of("; \r\n>\"", start);
        if (end == std::string::npos)
            end = text.size();
        text.replace(start, end - start, "****");
    }
}

} // namespace

// Shortens a counter for display, cutting off digits rather than rounding: 999 stays "999", 1234
// gives "1.2K", 999999 gives "999.9K" and 12345678 gives "12.34M". The two-digit padding in the
// last form keeps 1050000 at "1.05M" instead of "1.5M".
std::string formatCallCounter(uint64_t value)
{
    char text[32];
    if (value < 1000)
        snprintf(text, sizeof text, "%d", static_cast<int>(value));
    else if (value < 1000000)
        snprintf(text, sizeof text, "%d.%dK", static_cast<int>(value / 1000),
                 static_cast<int>((value % 1000) / 100));
    else
        snprintf(text, sizeof text, "%d.%02dM", static_cast<int>(value / 1000000),
                 static_cast<int>((value % 1000000) / 10000));
    return text;
}

PjsipWrapper *PjsipWrapper::getInstance()
{
    // Creates the object on first use and again after PJSIPAppDestroy has cleared the pointer, so
    // callers should not keep the result across a teardown. Load and store are separate steps,
    // which relies on the main-thread rule of the class.
    PjsipWrapper *instance = g_instance.load();
    if (!instance) {
        instance = new PjsipWrapper();
        g_instance = instance;
    }
    return instance;
}

PjsipWrapper::PjsipWrapper() : QObject(nullptr)
{
    // Queued connections copy signal arguments through the meta-type system, so the enum of
    // sig_callFailed must be registered before a signal carrying it crosses threads.
    qRegisterMetaType<VOIPCALL::eAudioCallFailedErrorCode>("VOIPCALL::eAudioCallFailedErrorCode");
    createPJSIP();
}

PjsipWrapper::~PjsipWrapper()
{
    m_state = Destroying;
    // Workers use m_facade and this object, so they have to end before either goes away.
    for (std::thread &worker : m_workers)
        if (worker.joinable())
            worker.join();
    if (m_facade) {
        const int status = m_facade->destroy();
        if (status != 0)
            WLOG(ERROR, "PJSIP destroy failed!!![Status = %d]", status);
    }
    WLOG(INFO, "PJSIP Destroyed");
    m_state = Destroyed;
    PjsipWrapper *self = this;
    // Clears the global pointer only if it still names this object. After PJSIPAppDestroy a new
    // instance may already be registered by the time this deferred deletion runs, and it must
    // stay.
    g_instance.compare_exchange_strong(self, nullptr);
}

// Resets the per-call values and makes a new facade. If creation fails the state becomes
// CreateFailed, which audioApplicationInit does not accept, so later initialisation requests then
// do nothing.
void PjsipWrapper::createPJSIP()
{
    m_callPending = false;
    m_playerId = -1;
    m_callId = -1;
    m_keyNotReady = 0;
    m_callSlot = 0;
    m_facade = std::make_unique<PjsuaFacade>();
    const int status = m_facade->create();
    if (status != 0) {
        WLOG(ERROR, "createPJSIP Entered [Status = %d]", status);
        m_state = CreateFailed;
        return;
    }
    m_state = Created;
    WLOG(INFO, "PJSIP Default Configured");
}

// Callers must write the requested state before calling this, because the new thread reads its job
// from m_state. Earlier workers are joined first, so the call blocks until they have finished.
void PjsipWrapper::startWorker()
{
    std::lock_guard<std::mutex> lock(m_workerLock);
    // Reclaim finished workers; a worker never joins itself.
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        // True when audioInit starts a waiting call from its own worker. Joining itself would
        // fail, so that entry is left for a later call or the teardown to join.
        if (it->get_id() == std::this_thread::get_id()) {
            ++it;
            continue;
        }
        if (it->joinable())
            it->join();
        it = m_workers.erase(it);
    }
    m_workers.emplace_back([this] {
        pthread_setname_np(pthread_self(), "pjsipWrapper");
        workerProc();
    });
}

void PjsipWrapper::workerProc()
{
    // The state is read once, and the chosen job replaces it with its own progress states. If
    // something else has changed the state since the request, the default branch ends the worker
    // without doing anything.
    switch (m_state.load()) {
    case HangupRequested:
        if (hangupAudioCall() != 0)
            WLOG(ERROR, "Audio Call end failed");
        break;
    case CallRequested: {
        const int status = startAudioCall();
        if (status != 0) {
            WLOG(ERROR, "startAudioCall: %d ", status);
            emit sig_callFailed(VOIPCALL::CALL_OR_MEDIA_FAILED);
            m_state = CallFailed;
        }
        break;
    }
    case InitRequested: {
        const int status = audioInit();
        if (status != 0) {
            WLOG(ERROR, "audioInit: %d ", status);
            // audioInit can fail while the state is already ModuleRegistered or CallFailed.
            // InitFailed replaces either, so that audioApplicationInit accepts another attempt.
            m_state = InitFailed;
            emit sig_initStatus(false);
        } else {
            // A call that was waiting has already been handed to another worker inside audioInit,
            // so sig_callConnecting can arrive before this signal.
            emit sig_initStatus(true);
        }
        break;
    }
    default:
        break;
    }
    WLOG(DEBUG, "PJSIP Worker Thread destroyed");
}

void PjsipWrapper::audioApplicationInit()
{
    WLOG(INFO, "audioApplicationInit [ pjsip state = %d ]", m_state.load());
    if (m_state == Destroyed)
        createPJSIP();
    // Only a fresh facade or a failed attempt may be initialised. Repeated requests during or
    // after a successful initialisation are ignored.
    if (m_state == InitFailed || m_state == Created) {
        m_state = InitRequested;
        startWorker();
    }
}

void PjsipWrapper::audioCallStart()
{
    const int state = m_state.load();
    WLOG(INFO, "audioCallStart[PJSIPState = %d]", state);
    // These are the states with an initialised stack and no call in progress, including those left
    // by a failed call or hang-up, so a retry needs no new initialisation.
    if (state == Ready || state == CallFailed || state == CallEnded || state == HangupFailed) {
        m_state = CallRequested;
        startWorker();
    } else if (state == ModuleRegistered) {
        // The stack is not started yet, so the request is only remembered; audioInit picks it up
        // once it reaches Ready. In the remaining states the request is dropped with just a log
        // line.
        m_callPending = true;
        WLOG(INFO, "PJSIP call waiting to complete pjsip init....");
    }
}

void PjsipWrapper::endAudioCall()
{
    const int state = m_state.load();
    WLOG(INFO, "endAudioCall[pjsipstate = %d]", state);
    // CallPlaced also covers an answered call, since onCallState does not change the state on
    // confirmation. HangupFailed is accepted so that a failed hang-up can be tried again.
    if (state == CallFailed || state == CallPlaced || state == HangupFailed) {
        m_state = HangupRequested;
        startWorker();
    }
}

void PjsipWrapper::audioApplicationDestroy()
{
    PJSIPAppDestroy();
    WLOG(INFO, "audioApplicationDestroy");
    emit sig_uninitComplete();
}

void PjsipWrapper::muteAudioCall()
{
    // Slot 0 is the sound device on the conference bridge, so 0 in m_callSlot means there is no
    // call to act on. Only the microphone-to-call direction is cut; the far end stays audible.
    const int slot = m_callSlot.load();
    if (slot != 0 && m_facade)
        m_facade->confDisconnect(0, slot);
}

void PjsipWrapper::unmuteAudioCall()
{
    const int slot = m_callSlot.load();
    if (slot != 0 && m_facade)
        m_facade->confConnect(0, slot);
}

std::string PjsipWrapper::callUri() const
{
    return "sip:" + VOIPCallID + ":" + VOIPPassword + "@" + VOIPServerTandrel + ";"
           + "transport=tls";
}

std::string PjsipWrapper::conferenceInfoHeader() const
{
    const int ccode = atoi(ConferenceCode.c_str());
    const int hcode = atoi(HostCode.c_str());
    const int apin = atoi(AttendeePin.c_str());
    // -1 marks a billing code that is switched off and leaves the field out. An enabled but empty
    // code is still sent, as bcode=0, because atoi gives 0 for text without digits.
    const int bcode = billingCodeEnabled ? atoi(billingCode.c_str()) : -1;
    std::string info = "ccode=" + std::to_string(ccode);
    // A host code of 0, which is also what an empty one gives, is left out. Conference code 123
    // with no host code and billing code 42 gives "ccode=123;bcode=42" before encryption.
    if (hcode != 0)
        info += ";hcode=" + std::to_string(hcode);
    if (bcode != -1)
        info += ";bcode=" + std::to_string(bcode);
    // The bridge decrypts this form (AES-128-ECB, zero padding) with the key
    // that came with the VOIP configuration.
    const std::string encrypted = AESStringEncrypt(VOIPSecretKey, info);
    return "sid=" + SessionID + ";apin=" + std::to_string(apin) + ";info=" + encrypted;
}

// Masks by position first (URI password, apin and info fields), then by value anywhere in the
// line. The first pass catches short secrets that the second one skips.
std::string PjsipWrapper::maskSecrets(const std::string &text) const
{
    std::string out = text;
    // The call URI carries the password between ':' and '@'.
    if (!VOIPPassword.empty())
        replaceAll(out, ":" + VOIPPassword + "@", ":****@");
    maskField(out, "apin");
    maskField(out, "info");
    // Values under four characters are skipped here, because replacing something like "12"
    // everywhere would garble unrelated numbers in the log.
    for (const std::string *secret : {&VOIPPassword, &TurnPassword, &VOIPSecretKey, &AttendeePin})
        if (secret->size() >= 4)
            replaceAll(out, *secret, "****");
    return out;
}

void PjsipWrapper::pjsipLog(int level, const std::string &text)
{
    const std::string line = maskSecrets(collapseWhiteSpace(text));
    const eLogSeverity severity = level <= 2 ? ERROR : level == 3 ? WARNING : INFO;
    WLOG(severity, "[%d] %s", level, line.c_str());
    if (level == 4 && text.find("PJMEDIA_SRTP_EKEYNOTREADY") != std::string::npos) {
        const int count = ++m_keyNotReady;
        if (count % kKeyNotReadyLimit == 0) {
            WLOG(ERROR, "PJMEDIA_SRTP_EKEYNOTREADY: %d", count);
            emit sig_callFailed(VOIPCALL::CALL_OR_MEDIA_FAILED);
            m_state = CallFailed;
        }
    }
}

int PjsipWrapper::audioInit()
{
    m_state = Initialising;
    WLOG(INFO, "audioInit");

    // The STUN, TURN and identity values are read here, so they must be written before
    // audioApplicationInit. The call URI and conference header are built anew for each call.
    PjsuaConfig config;
    config.userAgent = "PJSUA v2.10 x86_64-Linux";
    config.identityUser = AttendeePin;
    config.stunServer = StunServer;
    config.useSrtp = 2;   // mandatory
    config.keying = {1};  // DTLS-SRTP only
    config.minSe = 90;
    config.sessionExpires = 900;
    bool ok = false;
    const int tail = ConfigFileParser::getInstance()
                         ->getConfigElementsValue(QStringLiteral("TandrelSettings"),
                                                  QStringLiteral("AECLatency"))
                         .toInt(&ok);
    config.ecOptions = kEchoOptions;
    // Text that is not a number, or a value of 0 or below, falls back to 50 ms; "200" gives a 200
    // ms tail.
    config.ecTailMs = ok && tail > 0 ? tail : kDefaultEchoTailMs;
    config.enableIce = true;
    config.turnServer = TurnServer;
    config.turnTcp = true;
    config.turnUser = TurnUsername;
    config.turnPassword = TurnPassword;
    config.caFile = (Folders::resourceFolder() + QStringLiteral("/cacert.pem")).toStdString();
    config.log = [this](int level, const std::string &text) { pjsipLog(level, text); };

    // Checked before the facade is initialised, so call parameters that form no valid URI fail
    // early.
    int status = PjsuaFacade::verifyUrl(callUri());
    if (status != 0) {
        WLOG(ERROR, "sip URL is wrong [Status = %d]", status);
        return status;
    }

    PjsuaCallbacks callbacks;
    callbacks.onCallState = [this](int id, PjsuaCallState state, int slot) {
        onCallState(id, state, slot);
    };
    callbacks.onCallMediaState = [this](int id, PjsuaMediaStatus status) { onMediaState(id, status); };
    callbacks.onIncomingCall = [this](int, const std::string &remote) {
        WLOG(INFO, "Incoming call from [%s] !!", remote.c_str());
        // Cuts off the port before comparing, so "host:5061" is compared as "host"; without a ':'
        // the whole text is used. A match is answered with 200, anything else with 603 (decline).
        const std::string server = VOIPServerTandrel.substr(0, VOIPServerTandrel.find(':'));
        return remote == server ? 200 : 603;
    };
    callbacks.onTransportState = [this](const PjsuaTransportEvent &event) {
        WLOG(INFO, "on_transport_state");
        if (event.state == PJSIP_TP_STATE_CONNECTED) {
            WLOG(INFO, "SIP %s transport is connected to [%s:%d]", event.type.c_str(),
                 event.remoteHost.c_str(), event.remotePort);
        } else if (event.state == PJSIP_TP_STATE_DISCONNECTED) {
            WLOG(ERROR, "SIP transport is disconnected - [SIP %s transport is disconnected from %s]",
                 event.type.c_str(), event.remoteHost.c_str());
        } else if (event.state == PJSIP_TP_STATE_SHUTDOWN) {
            WLOG(ERROR, "SIP transport shut down PJSIP State is = %d", m_state.load());
            // Losing the transport is a failure only while a call is placed. Setting CallFailed
            // first also keeps a following shutdown or ICE error from being reported a second
            // time, and a hang-up under way is left alone.
            if (m_state == CallPlaced) {
                m_state = CallFailed;
                emit sig_callFailed(VOIPCALL::TRANSPORT_FAILED);
            }
        } else {
            WLOG(INFO, "SIP transport destroy");
        }
    };
    callbacks.onIceTransportError = [this](int status) {
        WLOG(ERROR, "on_ice_transport_error[status = %d]", status);
        if (m_state == CallPlaced) {
            m_state = CallFailed;
            emit sig_callFailed(VOIPCALL::TRANSPORT_FAILED);
        }
    };
    callbacks.onSndDevOperation = [](int capture, int playback, bool on) {
        WLOG(INFO, "Turning sound device %d %d %s", capture, playback, on ? "ON" : "OFF");
    };
    callbacks.onStreamDestroyed = [] { WLOG(INFO, "on_stream_destroyed"); };

    status = m_facade->init(config, callbacks);
    if (status != 0) {
        m_state = InitFailed;
        WLOG(ERROR, "Sorry we've had error in pjsua_init(): [%d]", status);
        return status;
    }
    m_state = PjsuaInitialised;
    WLOG(INFO, "PJSIP Initialized");
    // The facade answers requests outside a dialog itself (ACK and REGISTER
    // consumed, NOTIFY 400, others 405 with Allow).
    WLOG(INFO, "pjsip_endpt_register_module Complete");
    // From here until Ready, audioCallStart stores a call request instead of dropping it.
    m_state = ModuleRegistered;

    // A negative slot means the port is not on the bridge yet. A repeated initialisation keeps the
    // ports that an earlier attempt added.
    if (m_ringbackSlot < 0) {
        status = m_facade->confAddTonePort("ringback", &m_ringbackSlot);
        if (status != 0) {
            WLOG(ERROR, "pjsua_conf_add_port failed [%d]", status);
            return status;
        }
    }
    if (m_ringSlot < 0) {
        status = m_facade->confAddTonePort("ring", &m_ringSlot);
        if (status != 0) {
            WLOG(ERROR, "pjsua_conf_add_port failed [%d]", status);
            return status;
        }
    }

    // Only the TLS transport: no plain UDP or TCP listener takes calls.
    PjsuaTransportInfo transport;
    status = m_facade->transportCreateTls(0, &transport);
    if (status != 0) {
        WLOG(ERROR, "TLS pjsua_transport_create failed [%d]", status);
        WLOG(ERROR, "Error: no transport is configured");
        return -1;
    }

    int capture = -1, playback = -2;
    m_facade->getSndDev(&capture, &playback);
    WLOG(INFO, "Capture Device: %d Playback Device: %d", capture, playback);
    // -1 and -2 are PJMEDIA's default capture and playback devices. The devices are set explicitly
    // only if at least one of them differs.
    if (capture != -1 || playback != -2) {
        status = m_facade->setSndDev(capture, playback);
        if (status != 0) {
            WLOG(ERROR, "pjsua_set_snd_dev failed. [status = %d]", status);
            return status;
        }
    }

    WLOG(INFO, "pjsua_start");
    status = m_facade->start();
    if (status != 0) {
        m_state = CallFailed;
        WLOG(ERROR, "pjsua_start failed [status = %d]", status);
        m_callPending = false;
        return status;
    }
    m_state = Ready;
    WLOG(INFO, "pjsua_start Complete");
    // Ready must be set before this, or audioCallStart would refuse the call. The exchange reads
    // and clears the flag in one step, so one request starts one call.
    if (m_callPending.exchange(false)) {
        WLOG(INFO, "Call Need to be started...");
        audioCallStart();
    }
    return 0;
}

int PjsipWrapper::startAudioCall()
{
    emit sig_callConnecting();
    WLOG(INFO, "startAudioCall");
    m_state = Calling;
    m_keyNotReady = 0;
    const std::string uri = callUri();
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"X-Conference-Info", conferenceInfoHeader()}};
    int status = PjsuaFacade::verifyUrl(uri);
    // A bad URL is only logged here; the result of makeCall decides whether the attempt fails.
    if (status != 0)
        WLOG(ERROR, "pjsua_verify_url failed[%d]", status);
    int callId = -1;
    status = m_facade->makeCall(uri, headers, &callId);
    if (status != 0) {
        WLOG(ERROR, "pjsua_call_make_call failed[%d]", status);
        return status;
    }
    m_callId = callId;
    // A call that already failed on the SIP thread keeps its state.
    int expected = Calling;
    m_state.compare_exchange_strong(expected, CallPlaced);
    WLOG(INFO, "pjsua_call_make_call complete [%d]", callId);
    return 0;
}

int PjsipWrapper::hangupAudioCall()
{
    {
        // The flags are cleared before the state becomes HangingUp, since onCallState uses them
        // only in that state. Clearing them afterwards could wipe a disconnection that had just
        // been noted.
        std::lock_guard<std::mutex> lock(m_hangupOrder);
        m_hangupSignalled = false;
        m_disconnectPending = false;
    }
    m_state = HangingUp;
    WLOG(INFO, "hangupAudioCall");
    const int status = m_facade->hangup(m_callId.load());
    if (status != 0) {
        WLOG(ERROR, "Hangup call failed[%d]", status);
        // The call id is kept on this path, so the next endAudioCall hangs up the same call.
        m_state = HangupFailed;
        emit sig_callHangup(false);
        return status;
    }
    WLOG(INFO, "hangupAudioCall Complete");
    m_callId = -1;
    // The BYE's answer may come back before this worker gets here: the
    // disconnection is then reported after the hang-up, in that order.
    std::lock_guard<std::mutex> lock(m_hangupOrder);
    // The signal and the flag change under one lock, so the SIP thread cannot report the
    // disconnection between them. If it has not come yet, the state stays HangingUp and
    // onCallState finishes the sequence.
    emit sig_callHangup(true);
    m_hangupSignalled = true;
    if (m_disconnectPending) {
        m_disconnectPending = false;
        emit sig_callDisConnected();
        m_state = CallEnded;
    }
    return 0;
}

void PjsipWrapper::onCallState(int, int state, int confSlot)
{
    // Going back to 0 on disconnection turns later mute and unmute requests into no-ops.
    m_callSlot = state == PJSIP_INV_STATE_DISCONNECTED ? 0 : confSlot;
    WLOG(INFO, "on_call_state [%d] !!", state);
    if (state == PJSIP_INV_STATE_CONFIRMED) {
        emit sig_callConnected();
    } else if (state == PJSIP_INV_STATE_DISCONNECTED) {
        WLOG(INFO, "disconnected pjsip state[%d]", m_state.load());
        // Only a disconnection during our own hang-up counts as a normal end. In any other state,
        // also when the far end hangs up, it is reported as a failed call.
        if (m_state == HangingUp) {
            std::lock_guard<std::mutex> lock(m_hangupOrder);
            // The worker has not announced the hang-up yet, so the disconnection is left for
            // hangupAudioCall to report.
            if (!m_hangupSignalled) {
                m_disconnectPending = true;
                return;
            }
            emit sig_callDisConnected();
            m_state = CallEnded;
        } else {
            failCall(VOIPCALL::CALL_OR_MEDIA_FAILED);
        }
    }
}

void PjsipWrapper::failCall(VOIPCALL::eAudioCallFailedErrorCode reason)
{
    emit sig_callFailed(reason);
    m_state = CallFailed;
}

void PjsipWrapper::onMediaState(int, int status)
{
    WLOG(INFO, "callinfo.media_status [%d] !!", status);
    // The slot comes from the last onCallState, as this callback brings none of its own.
    const int slot = m_callSlot.load();
    switch (status) {
    case PJSUA_CALL_MEDIA_ACTIVE:
        // Connections on the bridge are one-way: the first plays the far end, the second sends the
        // microphone and is the one that muteAudioCall removes. Every other media status, hold
        // included, ends in failCall.
        m_facade->confConnect(slot, 0);
        m_facade->confConnect(0, slot);
        WLOG(INFO, "on_call_media_state media is active");
        return;
    case PJSUA_CALL_MEDIA_NONE:
        WLOG(ERROR, "on_call_media_state media: error-PJSUA_CALL_MEDIA_NONE");
        break;
    case PJSUA_CALL_MEDIA_LOCAL_HOLD:
        WLOG(ERROR, "on_call_media_state media: error-PJSUA_CALL_MEDIA_LOCAL_HOLD");
        break;
    case PJSUA_CALL_MEDIA_REMOTE_HOLD:
        WLOG(ERROR, "on_call_media_state media: error-PJSUA_CALL_MEDIA_REMOTE_HOLD");
        break;
    default:
        WLOG(ERROR, "on_call_media_state media: error-PJSUA_CALL_MEDIA_ERROR");
        break;
    }
    failCall(VOIPCALL::CALL_OR_MEDIA_FAILED);
}

int PjsipWrapper::PJSIPAppDestroy()
{
    // Cleared before the workers are joined, so an initialisation that is still finishing does not
    // start a waiting call during teardown.
    m_callPending = false;
    WLOG(INFO, "PJSIPAppDestroy start[%d]", m_state.load());
    stopRecord();
    if (m_state == Destroyed) {
        WLOG(INFO, "In PJSIPAppDestroy exit[PJSIPState = %d]", m_state.load());
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_workerLock);
        // Joins every worker without checking for the current thread, so teardown must not run on
        // a worker. It comes before the facade is destroyed because the workers call into it.
        for (std::thread &worker : m_workers)
            if (worker.joinable())
                worker.join();
        m_workers.clear();
    }
    stopWavFilePlayback();
    int status = 0;
    if (m_facade) {
        if (m_ringbackSlot >= 0)
            m_facade->confRemovePort(m_ringbackSlot);
        if (m_ringSlot >= 0)
            m_facade->confRemovePort(m_ringSlot);
        status = m_facade->destroy();
    }
    m_ringbackSlot = m_ringSlot = -1;
    m_state = Destroyed;
    // Deletion waits for the event loop, which lets audioApplicationDestroy still log and emit
    // sig_uninitComplete on this object after the return.
    deleteLater();
    PjsipWrapper *self = this;
    g_instance.compare_exchange_strong(self, nullptr);
    WLOG(INFO, "In PJSIPAppDestroy exit[PJSIPState = %d]", m_state.load());
    return status;
}
