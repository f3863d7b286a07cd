/*
 * Runs the controller's computer audio through one PjsipWrapper pointer, which wireAudio sets and
 * on_uninitComplete clears; in between, the forwarders test it and do nothing, or return an empty
 * value, when it is null. The order is wireAudio, then configureAudio, which starts the
 * initialisation, then audioCallStart and later endAudioCall. The wrapper answers through signals,
 * whose handlers keep m_audioCallState current and pass the events on as the controller's own
 * signals. Statistics are copied into m_lastCallStatistics before the hang-up and uploaded from
 * that copy after it.
 */
#include "KelmoraConference.h"

#include "MeetingInterface.h"
#include "NetworkInterface.h"
#include "PjsipWrapper.h"

#include <cstring>

// The controller's computer-audio control: the one SIP wrapper, its
// initialisation with retries, the call, the device and level forwarders and
// the call statistics report.

#define KC_LOG(severity, ...) \
    MeetingInterface::LogMessage(severity, "../tandrel.cpp", __func__, __LINE__, __VA_ARGS__)

namespace {
// Copies text into a fixed record field, cut to leave room for the NUL.
template <size_t N>
void copyText(char (&field)[N], const std::string &text)
{
    // The limit counts bytes: a field of 16 takes at most 15 bytes of text, so the terminator
    // below stays inside the array.
    const size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}
} // namespace

// May be called again for a later meeting. Connections are made only when the wrapper differs from
// the one already wired, so a repeated call does not deliver signals twice, while the session
// fields are refreshed each time.
void KelmoraConference::wireAudio(const ConferenceInfo &info)
{
    PjsipWrapper *wrapper = PjsipWrapper::getInstance();
    if (m_pjsip != wrapper) {
        for (const QMetaObject::Connection &c : m_pjsipConnections)
            disconnect(c);
        m_pjsipConnections.clear();
        m_pjsip = wrapper;
        using W = PjsipWrapper;
        using Self = KelmoraConference;
        // The handles are kept so that on_uninitComplete can cut exactly these connections.
        // sig_callFailed is queued, so its handler runs from the event loop after the emitting
        // code has returned.
        m_pjsipConnections << connect(wrapper, &W::sig_callConnecting, this, &Self::on_callConnecting)
                           << connect(wrapper, &W::sig_callConnected, this, &Self::on_callConnected)
                           << connect(wrapper, &W::sig_callDisConnected, this, &Self::on_callDisConnected)
                           << connect(wrapper, &W::sig_callFailed, this, &Self::on_callFailed, Qt::QueuedConnection)
                           << connect(wrapper, &W::sig_playbackComplete, this, &Self::on_playbackComplete)
                           << connect(wrapper, &W::sig_callHangup, this, &Self::on_voipCallHangup)
                           << connect(wrapper, &W::sig_initStatus, this, &Self::on_initStatus)
                           << connect(wrapper, &W::sig_uninitComplete, this, &Self::on_uninitComplete);
    }
    m_pjsip->SessionID = info.SessionID;
    m_pjsip->ConferenceCode = info.ConferenceCode;
    m_pjsip->HostCode = info.HostCode;
    m_pjsip->billingCodeEnabled = info.IsBillingCodeEnabled;
}

// Needs wireAudio first; without a wrapper the configuration is dropped. The server and credential
// fields are filled before audioApplicationInit, so they are in place when initialisation begins.
void KelmoraConference::configureAudio(const VOIPConfig &config)
{
    if (!m_pjsip)
        return;
    m_pjsip->AttendeePin = config.AttendeePin;
    m_pjsip->VOIPServerTandrel = config.VOIPServerTandrel;
    m_pjsip->VOIPCallID = config.VOIPCallID;
    m_pjsip->VOIPPassword = config.VOIPPassword;
    m_pjsip->VOIPSecretKey = config.VOIPSecretKey;
    m_pjsip->StunServer = config.StunServer;
    m_pjsip->TurnServer = config.TurnServer;
    m_pjsip->TurnUsername = config.TurnUsername;
    m_pjsip->TurnPassword = config.TurnPassword;
    if (config.IsVOIPEnabled) {
        // A new configuration gets the full number of retries, whatever an earlier round of
        // failures used up.
        m_voipInitRetries = 0;
        m_pjsip->audioApplicationInit();
    } else {
        KC_LOG(INFO, "VOIP not enabled");
        m_pjsip->audioApplicationDestroy();
    }
}

// ---- Call control ----

void KelmoraConference::audioCallStart(int captureId, int playbackId)
{
    if (!m_pjsip)
        return;
    // The state values follow from the handlers: 0 no call, 1 connecting, 2 connected, 3 failed, 4
    // hang-up reported as not done. State and icon change before the wrapper is asked, so the
    // screen reacts at once; on_callConnecting sets the same values again.
    m_audioCallState = 1;
    emit sig_updateAudioIcon(AudioConferencing::ComputerAudioConnecting);
    // The devices are opened before the call begins. A failure here is only logged by
    // setDefaultAudioDevice, and the call is still attempted.
    setDefaultAudioDevice(captureId, playbackId, true);
    m_pjsip->audioCallStart();
}

void KelmoraConference::endAudioCall()
{
    if (!m_pjsip)
        return;
    // Taken while the call still exists: the wrapper resets them at hang-up.
    getCallStatistics();
    m_pjsip->endAudioCall();
    // Reads the copy taken above, so the hang-up in between cannot clear what is sent.
    uploadVOIPCallStatistics();
}

void KelmoraConference::audioApplicationDestroy()
{
    if (m_pjsip)
        m_pjsip->audioApplicationDestroy();
}

void KelmoraConference::handleAudioCallFailure()
{
    m_audioCallState = 3;
    if (m_videoStarted)
        emit sig_audioCallFailedInVideoCall();
}

void KelmoraConference::muteLocalAudio(bool mute)
{
    if (!m_pjsip)
        return;
    if (mute)
        m_pjsip->muteAudioCall();
    else
        m_pjsip->unmuteAudioCall();
}

// ---- Statistics ----

VOIPCallStatistics KelmoraConference::getCallStatistics()
{
    if (m_pjsip) {
        // This assignment replaces the whole cached record, so the participant ID and switch ID,
        // which the controller supplies, have to be filled in after it.
        m_lastCallStatistics = m_pjsip->callStatistics();
        m_lastCallStatistics.conferenceParticipantID = getConferenceHostParticipantID();
        const ConferenceInfo *info = getConferenceInfo();
        m_lastCallStatistics.switchID = info ? info->SwitchID : std::string();
    } else {
        KC_LOG(INFO, "PJSIP is not initialized");
        VOIPCallStatistics &s = m_lastCallStatistics;
        s.txLoss = s.rxLoss = 0;
        s.conferenceParticipantID = 0;
        s.rttMax = s.rttMean = s.txJitterMax = s.txJitterMean = s.rxJitterMax = s.rxJitterMean = 0;
    }
    return m_lastCallStatistics;
}

// Turns shortened counts back into whole numbers: "1.5K" is cut at the K and 1.5 times 1000 gives
// 1500, while "842" has no unit and is read directly. Text that is empty or not a number gives 0,
// as Qt's conversions do on failure. The result must fit 32 bits, so about 2147M is the upper
// limit.
int32_t KelmoraConference::countTextToInt(const std::string &text)
{
    const QString value = QString::fromStdString(text);
    for (const auto &[unit, factor] : {std::pair<char, double>{'K', 1000.0}, {'M', 1000000.0}}) {
        const int at = value.indexOf(QLatin1Char(unit));
        if (at >= 0)
            return static_cast<int32_t>(value.left(at).toDouble() * factor);
    }
    return value.toInt();
}

// Sends the cached record and not live values, so getCallStatistics must have run before. Without
// a network the method returns and nothing is queued for later.
void KelmoraConference::uploadVOIPCallStatistics()
{
    if (!NetworkInterface::getInstance()->isNetworkAvailable()) {
        KC_LOG(INFO, "Network is not available hence call statistics cannot be uploaded");
        return;
    }
    const VOIPCallStatistics &s = m_lastCallStatistics;
    AudioCallStatistics record;
    record.ConferenceParticipantID = s.conferenceParticipantID;
    copyText(record.SwitchID, s.switchID);
    record.Received_Packets = countTextToInt(s.rxPackets);
    record.Received_Bytes = countTextToInt(s.rxBytes);
    record.Sent_Packets = countTextToInt(s.txPackets);
    record.Sent_Bytes = countTextToInt(s.txBytes);
    record.RX_Packet_Loss = static_cast<int32_t>(s.rxLoss);
    record.TX_Packet_Loss = static_cast<int32_t>(s.txLoss);
    record.RX_Jitter_Max = s.rxJitterMax;
    record.RX_Jitter_Avg = s.rxJitterMean;
    record.TX_Jitter_Max = s.txJitterMax;
    record.TX_Jitter_Avg = s.txJitterMean;
    record.RTT_Max = s.rttMax;
    record.RTT_Avg = s.rttMean;
    // Both ends share one field as local->remote. A pair that is too long loses its end first,
    // which is the remote side.
    copyText(record.Media_IPAddress_RTP, s.rtpLocal + "->" + s.rtpRemote);
    copyText(record.Media_IPAddress_RTCP, s.rtcpLocal + "->" + s.rtcpRemote);
    m_operations->uploadAudioCallStatistics(record);
}

// ---- The wrapper's signals ----

void KelmoraConference::on_callConnecting()
{
    m_audioCallState = 1;
    emit sig_updateAudioIcon(AudioConferencing::ComputerAudioConnecting);
}

void KelmoraConference::on_callConnected()
{
    m_audioCallState = 2;
    // This goes out on each connect while video runs, the first one included, since no earlier
    // call is remembered here.
    if (m_videoStarted)
        emit sig_audioCallReconnected();
}

void KelmoraConference::on_callDisConnected()
{
    m_audioCallState = 0;
    emit sig_callCleanup();
}

void KelmoraConference::on_callFailed(VOIPCALL::eAudioCallFailedErrorCode code)
{
    // A plain cast joins two separate enumerations, so their numeric values must stay equal;
    // change both together. The call state is left alone here and is set to 3 by
    // handleAudioCallFailure.
    emit sig_audioCallNetworkError(static_cast<AudioConferencing::eAudioCallFailedErrorCode>(code));
}

void KelmoraConference::on_playbackComplete() { emit sig_playbackComplete(); }

void KelmoraConference::on_voipCallHangup(bool done)
{
    KC_LOG(WARNING, "on_voipCallHangup : %d", done ? 1 : 0);
    m_audioCallState = done ? 0 : 4;
}

// Traced from zero: the first failure finds 0 and leaves 1, the second finds 1 and leaves 2, the
// third finds 2 and quits. A success in between sets the count back.
void KelmoraConference::on_initStatus(bool ok)
{
    if (ok) {
        m_voipInitRetries = 0;
        KC_LOG(INFO, "As the VOIP initialization Success...");
        return;
    }
    // Two retries: the third failure in a row ends the meeting.
    if (m_voipInitRetries > 1) {
        KC_LOG(INFO, "As the VOIP initialization failed... Qutting the application.");
        emit sig_quitMeeting();
        return;
    }
    if (m_pjsip)
        m_pjsip->audioApplicationInit();
    ++m_voipInitRetries;
}

// After this the forwarders fall back to their empty results, and the next wireAudio sees a
// pointer different from null and connects everything again.
void KelmoraConference::on_uninitComplete()
{
    KC_LOG(INFO, "Audio Uninit Complete");
    for (const QMetaObject::Connection &c : m_pjsipConnections)
        disconnect(c);
    m_pjsipConnections.clear();
    m_pjsip = nullptr;
}

// ---- Devices and levels ----

QList<AudioDeviceEntry> KelmoraConference::getAudioDevicesList(bool input)
{
    return m_pjsip ? m_pjsip->getAudioDevicesList(input) : QList<AudioDeviceEntry>();
}

int KelmoraConference::getAudioDevCount()
{
    if (!m_pjsip)
        return 0;
    // Refreshed first, so the count includes devices plugged in or removed since the last look.
    m_pjsip->refreshAudioDevices();
    return m_pjsip->getAudioDevCount();
}

void KelmoraConference::refreshAudioDevices()
{
    if (m_pjsip)
        m_pjsip->refreshAudioDevices();
}

int KelmoraConference::getDevIDOfDevice(QString name, bool input)
{
    return m_pjsip ? m_pjsip->getDevIDOfDevice(name, input) : 0;
}

QString KelmoraConference::getDeviceNameFromID(int id, bool input)
{
    return m_pjsip ? m_pjsip->getDeviceNameFromID(id, input) : QString();
}

void KelmoraConference::displayDeviceInformation(int id)
{
    if (m_pjsip)
        m_pjsip->displayDeviceInformation(id);
}

void KelmoraConference::setDefaultAudioDevice(int captureId, int playbackId, bool openNow)
{
    if (!m_pjsip)
        return;
    const int status = m_pjsip->setDefaultAudioDevice(captureId, playbackId, openNow);
    if (status != 0)
        KC_LOG(WARNING, "setDefaultAudioDevice failed : %d", status);
}

// Without a wrapper neither output is written, so the caller should give both variables a value
// beforehand.
void KelmoraConference::getDefaultAudioDevice(int *captureId, int *playbackId)
{
    if (!m_pjsip)
        return;
    const int status = m_pjsip->getDefaultAudioDevice(captureId, playbackId);
    if (status != 0)
        KC_LOG(WARNING, "getDefaultAudioDevice failed : %d", status);
}

unsigned KelmoraConference::getAudioInputLevel() { return m_pjsip ? m_pjsip->getAudioInputLevel() : 0; }
unsigned KelmoraConference::getAudioOutputLevel() { return m_pjsip ? m_pjsip->getAudioOutputLevel() : 0; }

void KelmoraConference::stopRecord()
{
    if (m_pjsip)
        m_pjsip->stopRecord();
}

// The first argument is ignored; only the path reaches the wrapper.
int KelmoraConference::playWaveFile(int, const char *path) { return m_pjsip ? m_pjsip->playWaveFile(path) : 0; }

void KelmoraConference::stopWavFilePlayback()
{
    if (m_pjsip)
        m_pjsip->stopWavFilePlayback();
}

// ---- Meeting flags the audio screens read ----

bool KelmoraConference::isConferenceCallActive() const
{
    const ConferenceInfo *info = getConferenceInfo();
    // The local flag, the conference record and a host participant ID other than 0 must all agree
    // before the call counts as active.
    if (!m_meetingRunning || !info || !info->IsRunning)
        return false;
    return getConferenceHostParticipantID() != 0;
}

bool KelmoraConference::isDialOutEnabled() const
{
    const ConferenceInfo *info = getConferenceInfo();
    return info && info->IsDialOutEnabled;
}

bool KelmoraConference::isCallContinuationEnabled() const
{
    const ConferenceInfo *info = getConferenceInfo();
    return info && info->CallContinuation;
}

// ---- Relays ----

void KelmoraConference::displayComputerAudioSettingsDialog(bool first, bool second)
{
    emit sig_displayComputerAudioSettingsDialog(first, second, false);
}

void KelmoraConference::emitDisplayComputerAudioConnected(bool first, bool second)
{
    emit sig_displayComputerAudioConnected(first, second);
}
