/*
 * Runs one call at a time, with belle-sip for the signalling and mediastreamer2 for the sound,
 * behind states, status codes and callbacks in the manner of pjsua. Setup goes create, init,
 * transportCreateTls, start; the later steps return PJ_EINVAL until their predecessor has run.
 * After start a SIP thread runs the main loop, and makeCall and hangup hand their work to it and
 * wait. A description that needs ICE candidates is parked in sendDescription until they are
 * gathered. The shared call pointer changes under callLock, and endCall is where a running call is
 * released and reported as DISCONNECTED.
 */
#include "PjsuaFacadeImpl.h"
#include "WebRtcEchoCanceller.h"

#include "SrtpLog.h"
#include "SrtpStatus.h"
#include "SyntheticSoundCard.h"

#include <arpa/inet.h>
#include <bctoolbox/logging.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <future>

using namespace pjstatus;

namespace {

// One facade feeds the stack's log at a time (the process has one call).
std::mutex g_logLock;
// Not owned. destroy clears it under g_logLock, so the log handler cannot reach an Impl that is
// being taken down.
const PjsuaFacade::Impl *g_logOwner = nullptr;

// Lower numbers are more severe. Level 2 is not produced, and levels without a case of their own,
// such as trace, become 6.
int pjLevelOf(BctbxLogLevel level)
{
    switch (level) {
    case BCTBX_LOG_FATAL:
        return 0;
    case BCTBX_LOG_ERROR:
        return 1;
    case BCTBX_LOG_WARNING:
        return 3;
    case BCTBX_LOG_MESSAGE:
        return 4;
    case BCTBX_LOG_DEBUG:
        return 5;
    default:
        return 6;
    }
}

void stackLogHandler(const char *domain, BctbxLogLevel level, const char *format, va_list args)
{
    char buffer[8192];
    // Cuts longer lines at 8191 characters and still terminates them. Formatting is done before
    // the lock is taken, so other logging threads wait only for the delivery.
    vsnprintf(buffer, sizeof buffer, format, args);
    // Held while the log callback runs. The callback must not itself cause a line in the stack's
    // log on this thread, because the mutex is not recursive.
    std::lock_guard<std::mutex> lock(g_logLock);
    if (g_logOwner)
        g_logOwner->log(pjLevelOf(level), std::string(domain ? domain : "") + ": " + buffer);
}

// The local address the system would use toward `host` (no packet is sent).
std::string localAddressToward(const std::string &host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *result = nullptr;
    // A name that cannot be resolved gives the loopback address and not an error, so callers
    // always have an address to put into their headers.
    if (getaddrinfo(host.c_str(), "5061", &hints, &result) != 0 || !result)
        return "127.0.0.1";
    std::string local = "127.0.0.1";
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // On a UDP socket connect only fixes the peer and chooses the route; after that getsockname
    // knows which local address the route uses.
    if (fd >= 0 && connect(fd, result->ai_addr, result->ai_addrlen) == 0) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
            local = text;
        }
    }
    if (fd >= 0)
        close(fd);
    freeaddrinfo(result);
    return local;
}

std::string bodyOf(belle_sip_message_t *message)
{
    // The length comes from the message and not from a terminator. No body gives an empty string,
    // which answerReinvite treats as a refresh without an offer.
    const char *body = belle_sip_message_get_body(message);
    const size_t size = belle_sip_message_get_body_size(message);
    return body ? std::string(body, size) : std::string();
}

void setBody(belle_sip_message_t *message, const std::string &sdp)
{
    belle_sip_message_add_header(
        message, BELLE_SIP_HEADER(belle_sip_header_content_type_create("application", "sdp")));
    // Must be the exact number of bytes in the body: on a stream such as TLS the receiver finds
    // the start of the next message by it.
    belle_sip_message_add_header(
        message, BELLE_SIP_HEADER(belle_sip_header_content_length_create(sdp.size())));
    belle_sip_message_set_body(message, sdp.data(), sdp.size());
}

// Sent with our INVITE, with the 200 to an incoming call and with a 405. A method that onRequest
// learns to handle in the dialog belongs here too.
const char *const kAllow = "INVITE, ACK, BYE, CANCEL, OPTIONS, UPDATE";

// The value of the first header called `name` (or its compact form), empty
// when there is none.
std::string headerText(belle_sip_message_t *message, const char *name, const char *compact = nullptr)
{
    belle_sip_header_t *header = belle_sip_message_get_header(message, name);
    // The compact name is tried only when the long one is missing; callers pass "x" for
    // Session-Expires and "k" for Supported.
    if (!header && compact)
        header = belle_sip_message_get_header(message, compact);
    if (!header)
        return std::string();
    char *text = belle_sip_object_to_string(header);
    std::string value = text ? text : "";
    belle_sip_free(text);
    // The text is the whole header line, so the value starts after the first colon; later colons
    // stay in it. "Min-SE: 90" gives "90".
    const auto colon = value.find(':');
    value = colon == std::string::npos ? std::string() : value.substr(colon + 1);
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}

// "1800;refresher=uac": the interval (0 when there is none or it is not a
// positive number) and the refresher parameter ("uac", "uas" or empty).
int sessionExpiresOf(const std::string &value, std::string *refresher)
{
    refresher->clear();
    // atoi stops at the semicolon, so "1800;refresher=uac" gives 1800; text without a leading
    // number gives 0.
    const int interval = std::atoi(value.c_str());
    std::string lower = value;
    for (char &ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const auto at = lower.find("refresher=");
    // Searched in the lower-case copy, so "Refresher=UAS" is found too. The 10 skips "refresher=",
    // and the 3 fits both "uac" and "uas".
    if (at != std::string::npos)
        *refresher = lower.substr(at + 10, 3);
    return interval > 0 ? interval : 0;
}

// Decides how we refresh later: without an Allow header, or without UPDATE in it, sendRefresh
// falls back to a re-INVITE.
bool allowsUpdate(belle_sip_message_t *message)
{
    std::string allow = headerText(message, "Allow");
    for (char &ch : allow)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return allow.find("UPDATE") != std::string::npos;
}

// The session timer's clock: refreshes at half the interval, and the
// session ends when none came by the interval less a third (at most 32 s).
constexpr unsigned kSessionTickMs = 100;

// For 1800 s the third is 600, so 32 s are taken off and 1768 s remain; for 60 s the third is 20
// and 40 s remain.
std::chrono::milliseconds expiryAfter(int interval)
{
    return std::chrono::milliseconds(1000LL * interval - 1000LL * std::min(32, interval / 3));
}

} // namespace

// Our Contact: the local identity at the TLS transport's port.
belle_sip_header_t *PjsuaFacade::Impl::contactHeader(const std::string &localHost) const
{
    belle_sip_header_contact_t *contact = belle_sip_header_contact_new();
    belle_sip_header_address_set_uri(
        BELLE_SIP_HEADER_ADDRESS(contact),
        belle_sip_uri_parse(("sip:" + config.identityUser + "@" + localHost + ":"
                             + std::to_string(transport.publishedPort) + ";transport=tls")
                                .c_str()));
    return BELLE_SIP_HEADER(contact);
}

void PjsuaFacade::Impl::log(int level, const std::string &text) const
{
    if (config.log)
        config.log(level, text);
}

void PjsuaFacade::Impl::post(std::function<void()> fn)
{
    // The main loop's callback takes only a plain pointer, so the function travels on the heap and
    // is deleted by the callback after it has run.
    auto *task = new std::function<void()>(std::move(fn));
    belle_sip_main_loop_do_later(
        belle_sip_stack_get_main_loop(stack),
        [](void *data) {
            auto *task = static_cast<std::function<void()> *>(data);
            (*task)();
            delete task;
        },
        task);
}

void PjsuaFacade::Impl::runSync(const std::function<void()> &fn)
{
    // On the SIP thread the function must run directly: waiting there for a posted task would
    // block the loop that has to run it. Before start there is no loop, and the caller's own
    // thread does the work.
    if (!sipRunning || std::this_thread::get_id() == sipThread.get_id()) {
        fn();
        return;
    }
    std::promise<void> done;
    post([&] {
        fn();
        done.set_value();
    });
    // Waiting until the task has run is what allows it to use references to the caller's
    // variables.
    done.get_future().wait();
}

void PjsuaFacade::Impl::sipLoop()
{
    pthread_setname_np(pthread_self(), "pjsua-sip");
    // Returns only after destroy has posted the quit; until then it is the body of the SIP thread.
    belle_sip_main_loop_run(belle_sip_stack_get_main_loop(stack));
}

PjsuaFacade::PjsuaFacade() : d(std::make_unique<Impl>()) {}

// destroy returns at once when nothing is created, so an explicit destroy before this one does no
// harm.
PjsuaFacade::~PjsuaFacade()
{
    destroy();
}

bool PjsuaFacade::created() const
{
    return d->created;
}

// Builds the media factory first and the SIP stack second. Calling it again while created changes
// nothing and succeeds.
int PjsuaFacade::create()
{
    if (d->created)
        return PJ_SUCCESS;
    d->factory = ms_factory_new_with_voip();
    if (!d->factory)
        return PJ_ENOMEM;
    if (SyntheticSoundCard::configured())
        SyntheticSoundCard::install(d->factory);
    // Remembers whether install answered with the WebRTC filter's own name.
    d->webRtcEc = WebRtcEchoCanceller::install(d->factory) == std::string(WebRtcEchoCanceller::kFilterName);
    // mediastreamer2 initialises libsrtp on its own; ours comes after it.
    pjmedia_srtp_init_lib();
    d->stack = belle_sip_stack_new(nullptr);
    if (!d->stack) {
        // The factory is given back too, so that a later create starts from nothing.
        ms_factory_destroy(d->factory);
        d->factory = nullptr;
        return PJ_ENOMEM;
    }
    // Slot 0 is the sound device. PjsipWrapper relies on that number when it connects the level
    // sink from slot 0 and the player to slot 0.
    d->ports[0] = PjsuaPort{kPortSound, -1, "sound device"};
    d->created = true;
    return PJ_SUCCESS;
}

int PjsuaFacade::init(const PjsuaConfig &config, const PjsuaCallbacks &callbacks)
{
    if (!d->created)
        return PJ_EINVAL;
    d->config = config;
    d->callbacks = callbacks;
    {
        // The owner is set before the handler is installed, so the first line the handler gets
        // already has somewhere to go.
        std::lock_guard<std::mutex> lock(g_logLock);
        g_logOwner = d.get();
    }
    bctbx_set_log_handler(stackLogHandler);
    bctbx_set_log_level(nullptr, BCTBX_LOG_MESSAGE);
    // Holds a plain pointer to Impl, which is why destroy resets the sink.
    setSrtpLogSink([impl = d.get()](int level, const char *sender, const char *text) {
        impl->log(level, std::string(sender) + ": " + text);
    });
    belle_sip_stack_set_transport_timeout(d->stack, 10000);
    d->inited = true;
    return PJ_SUCCESS;
}

// Checks the syntax only; the host is not looked up.
int PjsuaFacade::verifyUrl(const std::string &uri)
{
    belle_sip_uri_t *parsed = belle_sip_uri_parse(uri.c_str());
    if (!parsed)
        return PJ_EINVAL;
    belle_sip_object_unref(parsed);
    return PJ_SUCCESS;
}

int PjsuaFacade::transportCreateTls(int port, PjsuaTransportInfo *info)
{
    if (!d->inited)
        return PJ_EINVAL;
    if (d->listeningPoint) {
        // A repeated initialisation keeps the transport it made.
        if (info)
            *info = d->transport;
        return PJ_SUCCESS;
    }
    // The TLS listening point of belle-sip accepts no connection (it closes
    // them): requests can only reach us over the connection we open to the
    // verified server.
    d->listeningPoint = belle_sip_stack_create_listening_point(
        d->stack, "0.0.0.0", port > 0 ? port : BELLE_SIP_LISTENING_POINT_RANDOM_PORT, "TLS");
    if (!d->listeningPoint)
        return PJ_EUNKNOWN;
    belle_tls_crypto_config_t *crypto = belle_tls_crypto_config_new();
    // No CA file, or one that cannot be loaded, means no transport. The listening point is dropped
    // again as well, because the check at the top would otherwise take it for a finished transport
    // on the next call.
    if (d->config.caFile.empty()
        || belle_tls_crypto_config_set_root_ca(crypto, d->config.caFile.c_str()) != 0) {
        belle_sip_object_unref(crypto);
        belle_sip_object_unref(d->listeningPoint);
        d->listeningPoint = nullptr;
        return PJ_EINVAL;
    }
    // 0 allows no exceptions: a certificate that fails any check ends the connection attempt.
    belle_tls_crypto_config_set_verify_exceptions(crypto, 0);
    belle_sip_tls_listening_point_set_crypto_config(
        BELLE_SIP_TLS_LISTENING_POINT(d->listeningPoint), crypto);
    belle_sip_object_unref(crypto);
    d->provider = belle_sip_stack_create_provider(d->stack, d->listeningPoint);

    // The braces set every member to null, so events without a handler below are plainly not
    // delivered.
    belle_sip_listener_callbacks_t callbacks{};
    callbacks.process_response_event = [](void *user, const belle_sip_response_event_t *event) {
        static_cast<Impl *>(user)->onResponse(event);
    };
    callbacks.process_request_event = [](void *user, const belle_sip_request_event_t *event) {
        static_cast<Impl *>(user)->onRequest(event);
    };
    callbacks.process_io_error = [](void *user, const belle_sip_io_error_event_t *event) {
        static_cast<Impl *>(user)->onIoError(event);
    };
    callbacks.process_timeout = [](void *user, const belle_sip_timeout_event_t *event) {
        static_cast<Impl *>(user)->onTimeout(event);
    };
    // Nothing to do on these two: the call's end is driven by responses, requests, I/O errors and
    // timeouts.
    callbacks.process_dialog_terminated = [](void *, const belle_sip_dialog_terminated_event_t *) {};
    callbacks.process_transaction_terminated =
        [](void *, const belle_sip_transaction_terminated_event_t *) {};
    // The listener gets Impl as a plain pointer, so destroy has to remove it from the provider
    // before Impl goes away.
    d->listener = belle_sip_listener_create_from_callbacks(&callbacks, d.get());
    belle_sip_provider_add_sip_listener(d->provider, d->listener);

    d->transport.type = "tls";
    // Read back from the listening point because a port of 0 or less asks for a random one.
    // contactHeader and sendInvite write this number into their addresses.
    d->transport.publishedPort = belle_sip_listening_point_get_port(d->listeningPoint);
    d->transport.publishedHost = "0.0.0.0";
    if (info)
        *info = d->transport;
    return PJ_SUCCESS;
}

// Needs the provider made by transportCreateTls. From here on makeCall, hangup and runOnSipThread
// do their work on the new thread.
int PjsuaFacade::start()
{
    if (!d->inited || !d->provider)
        return PJ_EINVAL;
    if (d->started)
        return PJ_SUCCESS;
    d->sipRunning = true;
    d->sipThread = std::thread([this] { d->sipLoop(); });
    d->started = true;
    return PJ_SUCCESS;
}

// The order matters: the call ends on the SIP thread while its loop still runs, then the loop
// stops, then players and sinks go, then the SIP objects, and the media factory last. Must not be
// called on the SIP thread, for instance from a callback, because it joins that thread.
int PjsuaFacade::destroy()
{
    if (!d->created)
        return PJ_SUCCESS;
    if (d->sipRunning) {
        d->runSync([this] {
            d->endCall(0);
            d->stopIceTimer();
        });
        // Posted, so that the loop is told to quit from its own thread; the join below waits until
        // it has.
        d->post([this] { belle_sip_main_loop_quit(belle_sip_stack_get_main_loop(d->stack)); });
        d->sipThread.join();
        d->sipRunning = false;
    } else {
        d->endCall(0);
    }
    {
        std::lock_guard<std::recursive_mutex> lock(d->mediaLock);
        // Takes the first entry anew each round, so the loop ends only because destroyPlayer
        // erases the entry; the sinks work the same way.
        while (!d->players.empty())
            d->destroyPlayer(d->players.begin()->first);
        while (!d->sinks.empty())
            d->destroySink(d->sinks.begin()->first);
    }
    if (d->provider) {
        belle_sip_provider_remove_sip_listener(d->provider, d->listener);
        belle_sip_object_unref(d->listener);
        belle_sip_object_unref(d->provider);
    }
    d->provider = nullptr;
    d->listener = nullptr;
    d->listeningPoint = nullptr;
    belle_sip_object_unref(d->stack);
    d->stack = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_logLock);
        // Cleared only if it is still ours: another facade initialised since then keeps its log.
        if (g_logOwner == d.get())
            g_logOwner = nullptr;
    }
    setSrtpLogSink(nullptr);
    // Our SRTP sessions are gone; libsrtp itself stays for mediastreamer2.
    ms_factory_destroy(d->factory);
    d->factory = nullptr;
    d->ports.clear();
    d->connections.clear();
    d->created = d->inited = d->started = false;
    return PJ_SUCCESS;
}

void PjsuaFacade::runOnSipThread(const std::function<void()> &fn)
{
    d->runSync(fn);
}

// The callback runs right here, on the thread of the caller, and may end the call. Code that goes
// on using the call afterwards must first check that the call pointer is still the same.
void PjsuaFacade::Impl::setCallState(PjsuaCall &c, PjsuaCallState state)
{
    c.state = state;
    if (callbacks.onCallState)
        callbacks.onCallState(c.id, state, c.confSlot);
}

// Ends the call locally (media, ports, record) and reports DISCONNECTED.
void PjsuaFacade::Impl::endCall(int)
{
    // The record is moved out under the lock before anything is released. Another endCall, from a
    // callback say, then finds no call and returns, and callStatistics on another thread cannot
    // pick up a call that is being taken down.
    std::unique_ptr<PjsuaCall> ended;
    {
        std::lock_guard<std::mutex> lock(callLock);
        ended = std::move(call);
    }
    if (!ended)
        return;
    // An incoming call still waiting for its answer gets 603. When another code has already been
    // sent, such as 487 after a CANCEL, this does nothing.
    refuseIncoming(*ended, 603);
    stopCallMedia(*ended);
    if (ended->dialog)
        belle_sip_object_unref(ended->dialog);
    if (ended->invite)
        belle_sip_object_unref(ended->invite);
    if (ended->refresh)
        belle_sip_object_unref(ended->refresh);
    ended->dialog = nullptr;
    ended->invite = nullptr;
    ended->refresh = nullptr;
    stopSessionTimer();
    {
        std::lock_guard<std::recursive_mutex> lock(mediaLock);
        removePort(ended->confSlot);
    }
    // Reported last, with the slot number of a port that is already removed. The record is freed
    // when this method returns, so callers must not touch their PjsuaCall after endCall.
    setCallState(*ended, PJSIP_INV_STATE_DISCONNECTED);
}

// Success means that the call exists, not that the INVITE has left: with ICE it may still be
// waiting for candidates. What happens later arrives through the call state callback.
int PjsuaFacade::makeCall(const std::string &uri,
                          const std::vector<std::pair<std::string, std::string>> &headers,
                          int *callId)
{
    if (!d->started)
        return PJ_EINVAL;
    int status = PJ_SUCCESS;
    d->runSync([&] {
        if (d->call) {
            status = PJ_ETOOMANY;
            return;
        }
        belle_sip_uri_t *requestUri = belle_sip_uri_parse(uri.c_str());
        if (!requestUri) {
            status = PJ_EINVAL;
            return;
        }
        auto c = std::make_unique<PjsuaCall>();
        c->id = 0;
        c->localHost = localAddressToward(belle_sip_uri_get_host(requestUri));
        c->sessionExpiresAsked = d->config.sessionExpires;
        c->minSeAsked = d->config.minSe;
        // A failure here drops the record before it becomes the current call, so the caller gets
        // the status and no state is reported.
        status = d->prepareCallMedia(*c);
        if (status != PJ_SUCCESS) {
            belle_sip_object_unref(requestUri);
            return;
        }
        belle_sip_object_unref(requestUri);
        {
            std::lock_guard<std::recursive_mutex> lock(d->mediaLock);
            c->confSlot = d->addPort(kPortCall, c->id, "call");
        }
        PjsuaCall *raw = c.get();
        {
            std::lock_guard<std::mutex> lock(d->callLock);
            d->call = std::move(c);
        }
        // The address and headers are copied because this may run long after makeCall has
        // returned. The plain pointer holds, since the function is stored in the very call it
        // points to.
        raw->sendDescription = [this, raw, uri, headers] { d->sendInvite(*raw, uri, headers); };
        if (raw->ice && !raw->iceGathered) {
            // The INVITE leaves once the candidates are known.
            d->startIceTimer();
        } else {
            d->sendPendingDescription(*raw);
            // Sending can fail and end the call, which frees the record raw points to;
            // DISCONNECTED has then been reported already.
            if (!d->call) {
                status = PJ_EUNKNOWN;
                return;
            }
        }
        d->setCallState(*raw, PJSIP_INV_STATE_CALLING);
        if (callId)
            *callId = raw->id;
    });
    return status;
}

void PjsuaFacade::Impl::sendPendingDescription(PjsuaCall &c)
{
    // Moved into a local for two reasons: the description goes out only once, and the function
    // stays alive while it runs even if it ends the call and so frees c.
    std::function<void()> send = std::move(c.sendDescription);
    c.sendDescription = nullptr;
    if (!send)
        return;
    // Has to come before send, which turns the offer into text.
    addIceToOffer(c);
    send();
}

void PjsuaFacade::Impl::sendInvite(PjsuaCall &c, const std::string &uri,
                                   const std::vector<std::pair<std::string, std::string>> &headers)
{
    belle_sip_uri_t *requestUri = belle_sip_uri_parse(uri.c_str());
    if (!requestUri) {
        endCall(0);
        return;
    }
    // Kept for the second attempt that onResponse makes after a 422.
    c.inviteUri = uri;
    c.inviteHeaders = headers;
    const std::string identity = "PJSIP<sip:" + config.identityUser + "@" + c.localHost + ":"
                                 + std::to_string(transport.publishedPort) + ";transport=tls>";
    belle_sip_header_from_t *from =
        belle_sip_header_from_create2(identity.c_str(), BELLE_SIP_RANDOM_TAG);
    belle_sip_header_to_t *to = belle_sip_header_to_create2(uri.c_str(), nullptr);
    // Each attempt gets a new Call-ID and From tag, so a repeat after 422 is a separate request
    // with a dialog of its own.
    belle_sip_request_t *request = belle_sip_request_create(
        requestUri, "INVITE", belle_sip_provider_create_call_id(provider),
        belle_sip_header_cseq_create(20, "INVITE"), from, to, belle_sip_header_via_new(), 70);
    belle_sip_message_t *message = BELLE_SIP_MESSAGE(request);
    belle_sip_message_add_header(message, contactHeader(c.localHost));
    belle_sip_message_add_header(message,
                                 belle_sip_header_create("User-Agent", config.userAgent.c_str()));
    belle_sip_message_add_header(message, belle_sip_header_create("Allow", kAllow));
    belle_sip_message_add_header(message, belle_sip_header_create("Supported", "timer"));
    belle_sip_message_add_header(
        message,
        belle_sip_header_create("Session-Expires", std::to_string(c.sessionExpiresAsked).c_str()));
    belle_sip_message_add_header(
        message, belle_sip_header_create("Min-SE", std::to_string(c.minSeAsked).c_str()));
    for (const auto &header : headers)
        belle_sip_message_add_header(
            message, belle_sip_header_create(header.first.c_str(), header.second.c_str()));
    setBody(message, c.offer.toString());

    c.invite = belle_sip_provider_create_client_transaction(provider, request);
    // Our own reference, as for the dialog below. endCall gives both back, or onResponse does
    // before a second attempt.
    belle_sip_object_ref(c.invite);
    c.dialog = belle_sip_provider_create_dialog(provider, BELLE_SIP_TRANSACTION(c.invite));
    if (c.dialog)
        belle_sip_object_ref(c.dialog);
    // After a failed send the call is gone, so the caller must not use c without checking.
    if (belle_sip_client_transaction_send_request(c.invite) != 0)
        endCall(0);
}

// There are three ways out: a confirmed call sends BYE and waits for its answer, an outgoing call
// not yet confirmed sends CANCEL and ends at once, and an unanswered incoming call is refused with
// 603 inside endCall.
int PjsuaFacade::hangup(int callId)
{
    int status = PJ_SUCCESS;
    d->runSync([&] {
        PjsuaCall *c = d->call.get();
        if (!c || c->id != callId) {
            status = PJ_EINVAL;
            return;
        }
        // Stops sessionTick from refreshing or expiring the session while the BYE is under way.
        c->hangingUp = true;
        if (c->state == PJSIP_INV_STATE_CONFIRMED && c->dialog) {
            belle_sip_request_t *bye = belle_sip_dialog_create_request(c->dialog, "BYE");
            if (bye) {
                belle_sip_client_transaction_t *tx =
                    belle_sip_provider_create_client_transaction(d->provider, bye);
                belle_sip_client_transaction_send_request(tx);
            }
            // Media ends now; DISCONNECTED follows the BYE's answer.
            d->stopCallMedia(*c);
            return;
        }
        // The comparison relies on the order of the state values, with the states before the
        // confirmed call being smaller. An incoming call has no invite transaction and skips this.
        if (c->invite && c->state < PJSIP_INV_STATE_CONFIRMED) {
            belle_sip_request_t *cancel = belle_sip_client_transaction_create_cancel(c->invite);
            if (cancel)
                belle_sip_client_transaction_send_request(
                    belle_sip_provider_create_client_transaction(d->provider, cancel));
        }
        d->endCall(0);
    });
    return status;
}

// 0 also stands for "no such call"; that slot is the sound device and not a call's.
int PjsuaFacade::callConfSlot(int callId) const
{
    std::lock_guard<std::mutex> lock(d->callLock);
    return d->call && d->call->id == callId ? d->call->confSlot : 0;
}

void PjsuaFacade::Impl::onResponse(const belle_sip_response_event_t *event)
{
    belle_sip_response_t *response = belle_sip_response_event_get_response(event);
    belle_sip_client_transaction_t *tx = belle_sip_response_event_get_client_transaction(event);
    const int code = belle_sip_response_get_status_code(response);
    // Answers that arrive after the call has ended stop here, for instance the one to a CANCEL or
    // to the BYE sent by endSession.
    PjsuaCall *c = call.get();
    if (!c)
        return;
    auto *cseq = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(response),
                                                      belle_sip_header_cseq_t);
    const std::string method = cseq ? belle_sip_header_cseq_get_method(cseq) : "";
    // Any final answer to the BYE ends the call, a refusal as well, since the other end no longer
    // takes part.
    if (method == "BYE") {
        if (code >= 200)
            endCall(0);
        return;
    }
    // Comes before the INVITE check: a refresh may be a re-INVITE, whose method is INVITE too but
    // whose transaction is not c->invite.
    if (tx && tx == c->refresh) {
        if (code >= 200)
            onRefreshResponse(*c, response, method);
        return;
    }
    // Drops answers to a CANCEL and late ones to an INVITE that has been replaced after a 422.
    if (method != "INVITE" || tx != c->invite)
        return;
    if (code == 422 && !c->tooSmallRetried) {
        // Session interval too small: ask once more with the server's minimum.
        const int minSe = std::atoi(headerText(BELLE_SIP_MESSAGE(response), "Min-SE").c_str());
        if (minSe > 0) {
            c->tooSmallRetried = true;
            // The larger value wins, so the second attempt never asks for less than the first.
            // Having asked for 1800 with a minimum of 90, a server minimum of 3600 makes both
            // values 3600.
            c->minSeAsked = std::max(c->minSeAsked, minSe);
            c->sessionExpiresAsked = std::max(c->sessionExpiresAsked, minSe);
            log(3, "session interval too small: asking again with " + std::to_string(minSe) + " s");
            if (c->dialog)
                belle_sip_object_unref(c->dialog);
            belle_sip_object_unref(c->invite);
            c->dialog = nullptr;
            c->invite = nullptr;
            // Copied because sendInvite takes references and writes to these same two members.
            const std::string uri = c->inviteUri;
            const auto headers = c->inviteHeaders;
            sendInvite(*c, uri, headers);
            return;
        }
    }
    if (code < 200) {
        // A plain 100 changes nothing; the first 180 or 183 moves the call to EARLY, and later
        // ones find it there.
        if (code > 100 && c->state == PJSIP_INV_STATE_CALLING)
            setCallState(*c, PJSIP_INV_STATE_EARLY);
        return;
    }
    // Redirects (3xx) are not followed and count as a refusal.
    if (code >= 300) {
        log(3, "call refused with " + std::to_string(code));
        endCall(0);
        return;
    }
    belle_sip_dialog_t *dialog = belle_sip_response_event_get_dialog(event);
    // The 200 can belong to a different dialog from the one made with the INVITE. The ACK, the BYE
    // and the refreshes need the answered one, so the reference moves over to it.
    if (dialog && dialog != c->dialog) {
        if (c->dialog)
            belle_sip_object_unref(c->dialog);
        c->dialog = dialog;
        belle_sip_object_ref(dialog);
    }
    if (c->dialog && cseq) {
        // Sent before the check for a confirmed call, so that a repeated 200 is acknowledged
        // again; the server repeats it until an ACK arrives.
        belle_sip_request_t *ack =
            belle_sip_dialog_create_ack(c->dialog, belle_sip_header_cseq_get_seq_number(cseq));
        if (ack)
            belle_sip_dialog_send_ack(c->dialog, ack);
    }
    if (c->state == PJSIP_INV_STATE_CONFIRMED)
        return; // a retransmitted 200
    setCallState(*c, PJSIP_INV_STATE_CONNECTING);
    SdpSession remote;
    // An unreadable answer does not end the call here. It is reported as a media error, and the
    // call is still confirmed unless the callback ends it.
    int status = SdpSession::parse(bodyOf(BELLE_SIP_MESSAGE(response)), remote) ? PJ_SUCCESS
                                                                                 : PJMEDIA_SDP_EINPROTO;
    if (status == PJ_SUCCESS)
        status = startCallMedia(*c, remote);
    // As pjsua does: the media state once the answer is negotiated, then the
    // confirmed call (our ACK is sent).
    if (callbacks.onCallMediaState)
        callbacks.onCallMediaState(c->id,
                                   status == PJ_SUCCESS ? PJSUA_CALL_MEDIA_ACTIVE
                                                        : PJSUA_CALL_MEDIA_ERROR);
    // Only the pointers are compared: the callback may have ended the call, and c must not be read
    // in that case.
    if (call.get() != c)
        return;
    setCallState(*c, PJSIP_INV_STATE_CONFIRMED);
    if (call.get() != c)
        return;
    // No Session-Expires in the answer: the session has no timer.
    std::string refresher;
    // We sent this request, so we are the "uac" of the timer: we refresh unless the answer says
    // "uas".
    const int interval =
        sessionExpiresOf(headerText(BELLE_SIP_MESSAGE(response), "Session-Expires", "x"), &refresher);
    c->refreshWithUpdate = allowsUpdate(BELLE_SIP_MESSAGE(response));
    if (interval > 0)
        startSessionTimer(*c, interval, refresher != "uas");
}

// Starts the timer and also restarts it after each refresh, from either side. For 1800 s the
// refresh is due after 900 s and the session ends after 1768 s.
void PjsuaFacade::Impl::startSessionTimer(PjsuaCall &c, int interval, bool weRefresh)
{
    const auto now = std::chrono::steady_clock::now();
    c.sessionExpires = interval;
    c.sessionRefresher = weRefresh;
    c.refreshAt = now + std::chrono::milliseconds(500LL * interval);
    c.expireAt = now + expiryAfter(interval);
    log(4, "session timer " + std::to_string(interval) + " s, refreshed by "
               + (weRefresh ? "us" : "the server"));
    // One timer source serves the whole call; a restart only moves the two times that sessionTick
    // compares.
    if (!sessionTimerSource)
        sessionTimerSource = belle_sip_main_loop_create_timeout(
            belle_sip_stack_get_main_loop(stack),
            [](void *data, unsigned int) {
                static_cast<PjsuaFacade::Impl *>(data)->sessionTick();
                return BELLE_SIP_CONTINUE;
            },
            this, kSessionTickMs, "session-timer");
}

void PjsuaFacade::Impl::stopSessionTimer()
{
    if (sessionTimerSource) {
        belle_sip_main_loop_remove_source(belle_sip_stack_get_main_loop(stack), sessionTimerSource);
        belle_sip_object_unref(sessionTimerSource);
        sessionTimerSource = nullptr;
    }
}

// Expiry is checked before the refresh, so a session past its end is closed and not refreshed once
// more.
void PjsuaFacade::Impl::sessionTick()
{
    PjsuaCall *c = call.get();
    // An interval of 0 means the session has no timer; the source may go on ticking without
    // effect.
    if (!c || c->sessionExpires <= 0 || c->hangingUp || c->state != PJSIP_INV_STATE_CONFIRMED)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now >= c->expireAt) {
        log(3, "session expired: no refresh within " + std::to_string(c->sessionExpires) + " s");
        endSession(*c);
        return;
    }
    // A refresh still waiting for its answer holds back the next one; otherwise each tick of 100
    // ms would send another.
    if (c->sessionRefresher && !c->refresh && now >= c->refreshAt)
        sendRefresh(*c);
}

// UPDATE is used when the other end has listed it in Allow; it needs neither a description nor an
// ACK. The re-INVITE works without that support but needs both.
void PjsuaFacade::Impl::sendRefresh(PjsuaCall &c)
{
    const char *method = c.refreshWithUpdate ? "UPDATE" : "INVITE";
    belle_sip_request_t *request = c.dialog ? belle_sip_dialog_create_request(c.dialog, method)
                                            : nullptr;
    if (!request)
        return; // another transaction is under way; the next tick tries again
    belle_sip_message_t *message = BELLE_SIP_MESSAGE(request);
    if (!belle_sip_message_get_header(message, "Contact"))
        belle_sip_message_add_header(message, contactHeader(c.localHost));
    belle_sip_message_add_header(message,
                                 belle_sip_header_create("User-Agent", config.userAgent.c_str()));
    belle_sip_message_add_header(message, belle_sip_header_create("Supported", "timer"));
    // "uac" is the sender of this request, so we stay the refresher even in a call that the server
    // started.
    belle_sip_message_add_header(
        message, belle_sip_header_create(
                     "Session-Expires",
                     (std::to_string(c.sessionExpires) + ";refresher=uac").c_str()));
    belle_sip_message_add_header(
        message, belle_sip_header_create("Min-SE", std::to_string(c.minSeAsked).c_str()));
    // A re-INVITE offers the session unchanged; an UPDATE carries no offer.
    if (!c.refreshWithUpdate)
        setBody(message, c.offer.toString());
    c.refresh = belle_sip_provider_create_client_transaction(provider, request);
    // Kept until the final answer or until endCall. While it is set, sessionTick sends nothing
    // more and onResponse recognises the answer by it.
    belle_sip_object_ref(c.refresh);
    log(4, std::string("session refresh: ") + method);
    if (belle_sip_client_transaction_send_request(c.refresh) != 0) {
        belle_sip_object_unref(c.refresh);
        c.refresh = nullptr;
        // Waits a second, where the next tick would already try again after 100 ms.
        c.refreshAt = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    }
}

// Called with final answers only. The transaction is released first, which lets sessionTick send
// again when the refresh was refused.
void PjsuaFacade::Impl::onRefreshResponse(PjsuaCall &c, belle_sip_response_t *response,
                                          const std::string &method)
{
    const int code = belle_sip_response_get_status_code(response);
    belle_sip_object_unref(c.refresh);
    c.refresh = nullptr;
    if (code >= 200 && code < 300) {
        // Only a re-INVITE is completed by an ACK; an UPDATE ends with its answer.
        if (method == "INVITE" && c.dialog) {
            auto *cseq = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(response),
                                                              belle_sip_header_cseq_t);
            belle_sip_request_t *ack =
                cseq ? belle_sip_dialog_create_ack(c.dialog,
                                                   belle_sip_header_cseq_get_seq_number(cseq))
                     : nullptr;
            if (ack)
                belle_sip_dialog_send_ack(c.dialog, ack);
        }
        std::string refresher;
        const int interval = sessionExpiresOf(
            headerText(BELLE_SIP_MESSAGE(response), "Session-Expires", "x"), &refresher);
        // An answer without an interval switches the timer off, and the session goes on without
        // refreshes.
        if (interval > 0)
            startSessionTimer(c, interval, refresher != "uas");
        else
            c.sessionExpires = 0;
        return;
    }
    // The dialog is gone at the other end, or nobody answered.
    if (code == 408 || code == 481) {
        log(3, "session refresh answered " + std::to_string(code) + ": the session ends");
        endSession(c);
        return;
    }
    // Other refusals (a crossing re-INVITE, say) leave the session running:
    // try again halfway to its end.
    log(3, "session refresh answered " + std::to_string(code));
    const auto now = std::chrono::steady_clock::now();
    // With 1800 s, a refusal right after 900 s leaves 868 s to the end, so the next attempt comes
    // 434 s later. Each further refusal halves what is left.
    c.refreshAt = now + (c.expireAt - now) / 2;
}

// Unlike hangup this does not wait for the BYE's answer: the other end is taken to be gone, so the
// call ends at once. c is freed on return.
void PjsuaFacade::Impl::endSession(PjsuaCall &c)
{
    if (c.dialog) {
        belle_sip_request_t *bye = belle_sip_dialog_create_request(c.dialog, "BYE");
        if (bye)
            belle_sip_client_transaction_send_request(
                belle_sip_provider_create_client_transaction(provider, bye));
    }
    endCall(0);
}

void PjsuaFacade::Impl::respond(belle_sip_request_t *request,
                                belle_sip_server_transaction_t *transaction, int code)
{
    belle_sip_response_t *response = belle_sip_response_create_from_request(request, code);
    belle_sip_message_add_header(BELLE_SIP_MESSAGE(response),
                                 belle_sip_header_create("User-Agent", config.userAgent.c_str()));
    // A 405 has to tell the sender which methods are allowed.
    if (code == 405)
        belle_sip_message_add_header(BELLE_SIP_MESSAGE(response),
                                     belle_sip_header_create("Allow", kAllow));
    // Without a transaction the provider sends the answer directly, and nothing repeats it.
    if (transaction)
        belle_sip_server_transaction_send_response(transaction, response);
    else
        belle_sip_provider_send_response(provider, response);
}

// Needs a current call: onRequest comes here only for a request in that call's dialog. It serves
// both INVITE and UPDATE.
void PjsuaFacade::Impl::answerReinvite(belle_sip_request_t *request,
                                       belle_sip_server_transaction_t *transaction)
{
    PjsuaCall *c = call.get();
    // A refresh of the session timer: the requester refreshes from now on
    // unless it asks us to; a request without Session-Expires ends the timer.
    std::string refresher;
    const int interval = sessionExpiresOf(
        headerText(BELLE_SIP_MESSAGE(request), "Session-Expires", "x"), &refresher);
    // Here we are the "uas", as the other end sent the request. That is the reverse of the test in
    // onResponse, and a missing parameter leaves the refreshing to the other end.
    const bool weRefresh = refresher == "uas";
    // Called only on the way to a 200, because besides writing the headers it restarts or stops
    // our timer. A refused offer leaves the timer as it was.
    auto answerTimer = [&](belle_sip_response_t *response) {
        if (interval > 0) {
            belle_sip_message_add_header(BELLE_SIP_MESSAGE(response),
                                         belle_sip_header_create("Require", "timer"));
            belle_sip_message_add_header(
                BELLE_SIP_MESSAGE(response),
                belle_sip_header_create("Session-Expires",
                                        (std::to_string(interval) + ";refresher="
                                         + (weRefresh ? "uas" : "uac"))
                                            .c_str()));
            startSessionTimer(*c, interval, weRefresh);
        } else {
            c->sessionExpires = 0;
        }
    };
    SdpSession offer;
    const std::string body = bodyOf(BELLE_SIP_MESSAGE(request));
    if (body.empty()) {
        // A session refresh without an offer: answer with our current description.
        belle_sip_response_t *response = belle_sip_response_create_from_request(request, 200);
        answerTimer(response);
        setBody(BELLE_SIP_MESSAGE(response), c->offer.toString());
        belle_sip_server_transaction_send_response(transaction, response);
        return;
    }
    if (!SdpSession::parse(body, offer) || offer.media.empty()) {
        respond(request, transaction, 488);
        return;
    }
    // Works on a copy: the session part of our description is reused, while the first media line
    // gets new attributes made for this offer.
    SdpSession answer = c->offer;
    answer.media[0].attributes.clear();
    answer.media[0].add("rtpmap", "0 PCMU/8000");
    answer.media[0].add("rtpmap", "8 PCMA/8000");
    answer.media[0].add("rtcp-mux");
    answer.media[0].add("sendrecv");
    if (updateRemoteIce(*c, offer))
        addIceAttributes(*c, answer.media[0]);
    // Each step runs only if the one before it succeeded, and a failure in any of them is answered
    // with 488 while the call goes on.
    int status = c->srtp->mediaCreate(&offer, 0);
    if (status == PJ_SUCCESS)
        status = c->srtp->encodeSdp(answer, &offer, 0);
    if (status == PJ_SUCCESS)
        status = c->srtp->mediaStart(answer, offer, 0);
    if (status != PJ_SUCCESS) {
        log(3, "re-INVITE refused: status " + std::to_string(status));
        respond(request, transaction, 488);
        return;
    }
    belle_sip_response_t *response = belle_sip_response_create_from_request(request, 200);
    belle_sip_message_add_header(BELLE_SIP_MESSAGE(response), contactHeader(c->localHost));
    answerTimer(response);
    setBody(BELLE_SIP_MESSAGE(response), answer.toString());
    belle_sip_server_transaction_send_response(transaction, response);
}

// Prepares the record and the media, makes it the current call and reports INCOMING. The 200 is
// sent by sendIncomingAnswer, at once or after the candidates are gathered, and the call is
// confirmed only by the ACK in onRequest.
void PjsuaFacade::Impl::answerIncoming(belle_sip_request_t *request,
                                       belle_sip_server_transaction_t *transaction,
                                       const std::string &remote)
{
    SdpSession offer;
    if (!SdpSession::parse(bodyOf(BELLE_SIP_MESSAGE(request)), offer) || offer.media.empty()) {
        respond(request, transaction, 488);
        return;
    }
    auto c = std::make_unique<PjsuaCall>();
    c->id = 0;
    c->incoming = true;
    c->localHost = localAddressToward(remote);
    {
        std::lock_guard<std::recursive_mutex> lock(mediaLock);
        c->confSlot = addPort(kPortCall, c->id, "call");
    }
    // An offer with candidates is answered with ours, gathered first; the
    // media answer waits for them. A lite caller leaves the checks to us.
    int status = createCallMedia(*c);
    // ICE needs both sides: our settings must want it and the offer must have it. Otherwise the
    // media is answered right away.
    const bool ice = status == PJ_SUCCESS && iceWanted() && sdpHasIce(offer);
    if (ice)
        status = createIce(*c, sdpIsIceLite(offer) ? IR_Controlling : IR_Controlled);
    else if (status == PJ_SUCCESS)
        status = answerCallMedia(*c, offer);
    // The record is not the current call yet, so endCall cannot clean up. Media and port are
    // released by hand, and no state is reported for a call nobody has heard of.
    if (status != PJ_SUCCESS) {
        log(3, "incoming call refused: status " + std::to_string(status));
        stopCallMedia(*c);
        std::lock_guard<std::recursive_mutex> lock(mediaLock);
        removePort(c->confSlot);
        respond(request, transaction, 488);
        return;
    }
    c->dialog = belle_sip_provider_create_dialog(provider, BELLE_SIP_TRANSACTION(transaction));
    if (c->dialog)
        belle_sip_object_ref(c->dialog);
    c->answering = transaction;
    // Our own reference, since the answer may be sent after this request has been handled;
    // sendIncomingAnswer or refuseIncoming gives it back.
    belle_sip_object_ref(transaction);
    PjsuaCall *raw = c.get();
    {
        std::lock_guard<std::mutex> lock(callLock);
        call = std::move(c);
    }
    setCallState(*raw, PJSIP_INV_STATE_INCOMING);
    // The callback may already have refused the call, which frees the record.
    if (call.get() != raw)
        return;
    // The offer is copied because it must outlive this method while candidates are being gathered.
    raw->sendDescription = [this, raw, offer] { sendIncomingAnswer(*raw, offer); };
    if (ice && !raw->iceGathered)
        startIceTimer();
    else
        sendPendingDescription(*raw);
}

void PjsuaFacade::Impl::sendIncomingAnswer(PjsuaCall &c, const SdpSession &offer)
{
    belle_sip_server_transaction_t *transaction = c.answering;
    if (!transaction)
        return;
    belle_sip_request_t *request =
        belle_sip_transaction_get_request(BELLE_SIP_TRANSACTION(transaction));
    // Without ICE answerIncoming has already set up the media, and the flag keeps it from being
    // done twice. With ICE it has waited until now for our candidates.
    if (!c.mediaStarted) {
        c.mediaStatus = answerCallMedia(c, offer);
        if (c.mediaStatus != PJ_SUCCESS) {
            log(3, "incoming call refused: status " + std::to_string(c.mediaStatus));
            // Comes before endCall, which would otherwise answer the waiting INVITE with 603.
            refuseIncoming(c, 488);
            endCall(0);
            return;
        }
    }
    belle_sip_response_t *response = belle_sip_response_create_from_request(request, 200);
    belle_sip_message_add_header(BELLE_SIP_MESSAGE(response), contactHeader(c.localHost));
    belle_sip_message_add_header(BELLE_SIP_MESSAGE(response),
                                 belle_sip_header_create("User-Agent", config.userAgent.c_str()));
    belle_sip_message_add_header(BELLE_SIP_MESSAGE(response),
                                 belle_sip_header_create("Allow", kAllow));
    // The caller's session timer: it refreshes unless it names us, or does
    // not do timers itself.
    std::string refresher;
    const int interval = sessionExpiresOf(
        headerText(BELLE_SIP_MESSAGE(request), "Session-Expires", "x"), &refresher);
    bool weRefresh = false;
    if (interval > 0) {
        std::string supported = headerText(BELLE_SIP_MESSAGE(request), "Supported", "k");
        for (char &ch : supported)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // "1800" from a caller without "timer" in Supported makes us the refresher, because nobody
        // else would do it; "1800;refresher=uac" leaves it to the caller.
        weRefresh = refresher == "uas"
                    || (refresher.empty() && supported.find("timer") == std::string::npos);
        belle_sip_message_add_header(BELLE_SIP_MESSAGE(response),
                                     belle_sip_header_create("Require", "timer"));
        belle_sip_message_add_header(
            BELLE_SIP_MESSAGE(response),
            belle_sip_header_create("Session-Expires",
                                    (std::to_string(interval) + ";refresher="
                                     + (weRefresh ? "uas" : "uac"))
                                        .c_str()));
    }
    const bool allowsUpdates = allowsUpdate(BELLE_SIP_MESSAGE(request));
    // For an incoming call c.offer holds our answer; later re-INVITE refreshes send the same text.
    setBody(BELLE_SIP_MESSAGE(response), c.offer.toString());
    // Cleared before the state callback runs, so that an endCall from there does not answer the
    // INVITE a second time.
    c.answering = nullptr;
    belle_sip_server_transaction_send_response(transaction, response);
    belle_sip_object_unref(transaction);
    setCallState(c, PJSIP_INV_STATE_CONNECTING);
    // Checked again because the callback may have ended the call. The address of c is only
    // compared, not read through.
    if (interval > 0 && call.get() == &c) {
        c.minSeAsked = config.minSe;
        c.refreshWithUpdate = allowsUpdates;
        startSessionTimer(c, interval, weRefresh);
    }
}

// The server's INVITE that has no final answer yet, ended: 487 after its
// CANCEL, 603 when we end the call.
void PjsuaFacade::Impl::refuseIncoming(PjsuaCall &c, int code)
{
    belle_sip_server_transaction_t *transaction = c.answering;
    if (!transaction)
        return;
    // Cleared first, so the transaction gets just one final answer however often this is called.
    c.answering = nullptr;
    respond(belle_sip_transaction_get_request(BELLE_SIP_TRANSACTION(transaction)), transaction,
            code);
    belle_sip_object_unref(transaction);
}

void PjsuaFacade::Impl::onRequest(const belle_sip_request_event_t *event)
{
    belle_sip_request_t *request = belle_sip_request_event_get_request(event);
    const std::string method = belle_sip_request_get_method(request);
    belle_sip_dialog_t *dialog = belle_sip_request_event_get_dialog(event);
    belle_sip_server_transaction_t *transaction =
        belle_sip_request_event_get_server_transaction(event);
    // An ACK is never answered, so it gets no server transaction.
    if (!transaction && method != "ACK")
        transaction = belle_sip_provider_create_server_transaction(provider, request);
    PjsuaCall *c = call.get();
    // Belonging to the call is decided by the dialog alone. Requests in another dialog, or in
    // none, count as outside it.
    const bool inCall = c && dialog && dialog == c->dialog;

    if (method == "ACK") {
        // The ACK of an answered call confirms it.
        if (inCall && c->incoming && c->state != PJSIP_INV_STATE_CONFIRMED) {
            // Same order as for an outgoing call: media state first, then CONFIRMED. The ACK of a
            // later re-INVITE does not come this far, because the call is confirmed by then.
            if (callbacks.onCallMediaState)
                callbacks.onCallMediaState(c->id, c->mediaStatus == PJ_SUCCESS
                                                      ? PJSUA_CALL_MEDIA_ACTIVE
                                                      : PJSUA_CALL_MEDIA_ERROR);
            if (call.get() == c)
                setCallState(*c, PJSIP_INV_STATE_CONFIRMED);
        }
        return;
    }
    if (inCall && method == "BYE") {
        respond(request, transaction, 200);
        endCall(0);
        return;
    }
    if (inCall && (method == "INVITE" || method == "UPDATE")) {
        answerReinvite(request, transaction);
        return;
    }
    if (method == "INVITE") {
        // belle-sip's TLS listening point takes no connections, so this came
        // over our own connection to the verified server; the wrapper still
        // decides by the remote party.
        const auto *from = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(request),
                                                                belle_sip_header_from_t);
        std::string remote;
        if (from) {
            belle_sip_uri_t *uri = belle_sip_header_address_get_uri(BELLE_SIP_HEADER_ADDRESS(from));
            if (uri && belle_sip_uri_get_host(uri))
                remote = belle_sip_uri_get_host(uri);
        }
        // One call at a time: a second one is busy.
        int code = c ? 486 : 603;
        // With a call present the callback is not asked and the caller gets 486; without a
        // callback the answer is 603.
        if (!c && callbacks.onIncomingCall)
            code = callbacks.onIncomingCall(0, remote);
        if (code == 200) {
            answerIncoming(request, transaction, remote);
            return;
        }
        // Only 200 accepts. Any other value below 300 is turned into 603, so a callback that
        // returns 180, say, refuses the call.
        respond(request, transaction, code >= 300 ? code : 603);
        return;
    }
    if (method == "CANCEL") {
        // belle-sip hands a CANCEL over with the transaction of the INVITE it
        // matches (it answers 481 itself when none does); the CANCEL is
        // answered on a transaction of its own. Only the server's INVITE
        // still waiting for our answer is ended by it.
        respond(request, belle_sip_provider_create_server_transaction(provider, request), 200);
        if (c && c->answering && transaction == c->answering) {
            // The 487 must go out before endCall, which answers a waiting INVITE with 603.
            refuseIncoming(*c, 487);
            endCall(0);
        }
        return;
    }
    if (method == "REGISTER")
        return;
    if (method == "NOTIFY") {
        respond(request, transaction, 400);
        return;
    }
    if (method == "OPTIONS" && inCall) {
        respond(request, transaction, 200);
        return;
    }
    // Reached by unknown methods and also by OPTIONS, BYE and UPDATE that do not belong to the
    // current call.
    respond(request, transaction, 405);
}

void PjsuaFacade::Impl::onIoError(const belle_sip_io_error_event_t *event)
{
    PjsuaTransportEvent transportEvent;
    transportEvent.state = PJSIP_TP_STATE_DISCONNECTED;
    const char *host = belle_sip_io_error_event_get_host(event);
    transportEvent.remoteHost = host ? host : "";
    transportEvent.reason = "I/O error";
    // The transport is reported before the call ends, so the listener has the reason when
    // DISCONNECTED follows.
    if (callbacks.onTransportState)
        callbacks.onTransportState(transportEvent);
    endCall(0);
}

// A timeout of any transaction ends the call, whether INVITE, refresh or BYE. For an unanswered
// BYE this is what completes the hangup.
void PjsuaFacade::Impl::onTimeout(const belle_sip_timeout_event_t *)
{
    endCall(0);
}

PjsuaCallStatistics PjsuaFacade::callStatistics(int callId) const
{
    PjsuaCallStatistics stats;
    // Held to the end, so that endCall cannot take the record away while the counters are being
    // read.
    std::lock_guard<std::mutex> lock(d->callLock);
    const PjsuaCall *c = d->call.get();
    // Without a stream, for example before the media starts, the result comes back with valid
    // unset, and PjsipWrapper shows no figures.
    if (!c || c->id != callId || !c->stream)
        return stats;
    stats.valid = true;
    stats.audio = true;
    RtpSession *session = c->stream->ms.sessions.rtp_session;
    const rtp_stats_t *rtp = rtp_session_get_stats(session);
    stats.rx.packets = static_cast<uint32_t>(rtp->packet_recv);
    // Payload bytes handed on; oRTP counts them only for packets the jitter
    // buffer delivered, so until then the bytes off the network stand in
    // (without their 12-byte headers).
    stats.rx.bytes = static_cast<uint32_t>(
        rtp->recv > 0 ? rtp->recv
                      : (rtp->hw_recv > 12 * rtp->packet_recv ? rtp->hw_recv - 12 * rtp->packet_recv
                                                               : 0));
    // The cumulative loss can be negative, since duplicates count as received packets; it is shown
    // as 0 then.
    stats.rx.loss = rtp->cum_packet_loss > 0 ? static_cast<uint32_t>(rtp->cum_packet_loss) : 0;
    stats.rx.discard = static_cast<uint32_t>(rtp->discarded);
    stats.rx.duplicate = static_cast<uint32_t>(rtp->packet_dup_recv);
    stats.tx.packets = static_cast<uint32_t>(rtp->packet_sent);
    stats.tx.bytes = static_cast<uint32_t>(rtp->sent);
    const jitter_stats_t *jitter = rtp_session_get_jitter_stats(session);
    // One unit at 8000 Hz lasts 125 microseconds, so a jitter of 40 units is 5000, which
    // PjsipWrapper turns into 5 ms.
    if (jitter) {
        // Timestamp units of the 8 kHz clock into microseconds.
        stats.rx.jitterMaxUs = jitter->max_jitter * 125.0f;
        stats.rx.jitterMeanUs = jitter->jitter * 125.0f;
    }
    const float rtt = rtp_session_get_round_trip_propagation(session);
    // The value is in seconds: 0.045 becomes 45000 microseconds. Only the current measurement is
    // at hand, so mean and maximum are the same number; without a measurement both keep their
    // initial values.
    if (rtt > 0) {
        stats.rttMeanUs = rtt * 1e6f;
        stats.rttMaxUs = rtt * 1e6f;
    }
    // The addresses are reported only once ICE has completed; until then PjsipWrapper leaves its
    // address fields alone.
    if (c->iceCompleted) {
        stats.iceRunning = true;
        stats.rtpLocal = c->iceRtpLocal;
        stats.rtpRemote = c->iceRtpRemote;
        stats.rtcpLocal = c->iceRtcpLocal;
        stats.rtcpRemote = c->iceRtcpRemote;
    }
    if (c->stream->ec) {
        char *state = nullptr;
        // A canceller that does not answer this call, or gives no text, leaves ecStatistics empty,
        // and PjsipWrapper then skips its AEC log line.
        if (ms_filter_call_method(c->stream->ec, MS_ECHO_CANCELLER_GET_STATE_STRING, &state) == 0
            && state)
            stats.ecStatistics = std::string("EC stat: ") + state;
    }
    return stats;
}
