// Devices, levels, the sound test and the call statistics of PjsipWrapper.

#include "PjsipWrapper.h"

#include "MeetingInterface.h"
#include "PjsuaFacade.h"

#include <cctype>

// Has to stay a macro: __func__ and __LINE__ are filled in where it is used, so each entry names
// the calling method and line.
#define WLOG(severity, ...) \
    MeetingInterface::LogMessage(severity, "pjsipwrapper", __func__, __LINE__, __VA_ARGS__)

namespace {

// Device name rules: compared without regard to case.
bool nameEquals(const QString &name, const char *other)
{
    return name.compare(QLatin1String(other), Qt::CaseInsensitive) == 0;
}

bool nameContains(const QString &name, const char *part)
{
    return name.contains(QLatin1String(part), Qt::CaseInsensitive);
}

// The first name must match as a whole, the second may have text around it: "WAVE MAPPER" is
// dropped, "Wave mapper 2" is kept.
bool excluded(const QString &name)
{
    return nameEquals(name, "Wave mapper") || nameContains(name, "VPAUAggregateAudioDevice");
}

// Input channels after the rules: none for "Built-in Output" and, in the
// device list only, for names with "Speakers".
int inputsAfterRules(const PjsuaAudioDeviceInfo &info, bool speakersRule)
{
    const QString name = QString::fromStdString(info.name);
    if (nameEquals(name, "Built-in Output") || (speakersRule && nameContains(name, "Speakers")))
        return 0;
    return info.inputCount;
}

} // namespace

// Guard used at the top of most methods here: true means stop, and the given line has already been
// logged as an error. The entry carries this method's name, so only the text passed in hints at
// the caller.
bool PjsipWrapper::notInitialised(const char *line) const
{
    // Read once, so that both comparisons see the same state even if another thread changes it in
    // between.
    const int state = m_state.load();
    if (state == InitFailed || state == Destroyed || !m_facade) {
        WLOG(ERROR, "%s", line);
        return true;
    }
    return false;
}

// A position in the returned list is not a device id: failed lookups, devices without channels in
// the wanted direction and excluded names are left out. To get from a name back to an id, use
// getDevIDOfDevice.
QList<AudioDeviceEntry> PjsipWrapper::getAudioDevicesList(bool input)
{
    QList<AudioDeviceEntry> list;
    if (notInitialised("PJSIP is not initialized"))
        return list;
    const int count = m_facade->audDevCount();
    if (count <= 0) {
        WLOG(WARNING, "No sound devices found!!!");
        return list;
    }
    for (int id = 0; id < count; ++id) {
        PjsuaAudioDeviceInfo info;
        if (m_facade->audDevGetInfo(id, &info) != 0)
            continue;
        AudioDeviceEntry entry;
        entry.name = QString::fromStdString(info.name);
        // The rule touches the input side only. A device "Speakers (USB)" with 2 inputs and 2
        // outputs becomes 0/2, so it is missing from the input list but stays in the output list.
        entry.inputCount = inputsAfterRules(info, true);
        entry.outputCount = info.outputCount;
        entry.defaultSampleRate = info.defaultSampleRate;
        WLOG(DEBUG, "%2d: %s [%s] (%d/%d) %d", id, info.driver.c_str(), info.name.c_str(),
             entry.inputCount, entry.outputCount, entry.defaultSampleRate);
        const bool wanted = input ? entry.inputCount > 0 : entry.outputCount > 0;
        if (wanted && !excluded(entry.name))
            list.append(entry);
    }
    return list;
}

// Returns the lowest matching id, or -3 when nothing matches or the stack is not ready.
// setDefaultAudioDevice reads -3 as "keep the current device", so the result can be passed on
// unchecked. The channel counts are the raw ones: the name rules of the device list are not
// applied.
int PjsipWrapper::getDevIDOfDevice(const QString &name, bool input)
{
    if (notInitialised("PJSIP is not initialized..."))
        return -3;
    WLOG(DEBUG, "getDevIDOfDevice[ device %s]", name.toUtf8().constData());
    int result = -3;
    const int count = m_facade->audDevCount();
    for (int id = 0; id < count && result == -3; ++id) {
        PjsuaAudioDeviceInfo info;
        if (m_facade->audDevGetInfo(id, &info) != 0)
            continue;
        if ((input ? info.inputCount : info.outputCount) <= 0)
            continue;
        // The given text contains the device's name (case-sensitive).
        if (name.contains(QString::fromStdString(info.name)))
            result = id;
    }
    WLOG(DEBUG, "getDevIDOfDevice[%d]", result);
    return result;
}

// Names the device with this id if it has channels in the wanted direction and is not excluded;
// otherwise the first device that qualifies, or an empty string when none does.
QString PjsipWrapper::getDeviceNameFromID(int id, bool input)
{
    if (notInitialised("PJSIP is not initialized..."))
        return QString();
    const int count = m_facade->audDevCount();
    if (count <= 0) {
        WLOG(ERROR, "getDefaultMicDeviceNameNo devices Found.");
        return QString();
    }
    auto qualifies = [&](int candidate, QString *name) {
        PjsuaAudioDeviceInfo info;
        if (m_facade->audDevGetInfo(candidate, &info) != 0)
            return false;
        *name = QString::fromStdString(info.name);
        // The "Speakers" rule is off here, so a device of that name with input channels can be
        // returned although getAudioDevicesList leaves it out of the inputs.
        const int channels = input ? inputsAfterRules(info, false) : info.outputCount;
        return channels > 0 && !excluded(*name);
    };
    QString result;
    if (!qualifies(id, &result)) {
        // qualifies fills in the name before it checks the channels, so a rejected device has left
        // its name behind. Without the clear, that name would be returned when no other device
        // qualifies.
        result.clear();
        for (int candidate = 0; candidate < count; ++candidate) {
            QString name;
            if (qualifies(candidate, &name)) {
                result = name;
                break;
            }
        }
    }
    WLOG(DEBUG, "getDefaultMicDeviceName [%s]", result.toUtf8().constData());
    return result;
}

// The result is a count or a code: the number of devices when both directions exist, -2 when there
// are only inputs, -1 when there are only outputs, 0 when there is neither. Three devices of which
// two record and one plays give 3; three that only record give -2.
int PjsipWrapper::getAudioDevCount()
{
    if (notInitialised("PJSIP is not initialized..."))
        return 0;
    const int count = m_facade->audDevCount();
    if (count <= 0) {
        WLOG(WARNING, "getAudioDevCount No devices Found.");
        return 0;
    }
    int inputs = 0, outputs = 0;
    for (int id = 0; id < count; ++id) {
        PjsuaAudioDeviceInfo info;
        if (m_facade->audDevGetInfo(id, &info) != 0)
            continue;
        // The comparison adds 1 or 0. A device with both directions counts in both sums, so the
        // two can add up to more than the device count.
        inputs += info.inputCount > 0;
        outputs += info.outputCount > 0;
    }
    WLOG(DEBUG, "getAudioDevCount[input dev %d output dev %d]", inputs, outputs);
    if (inputs && outputs)
        return count;
    if (!inputs && !outputs)
        return 0;
    return inputs ? -2 : -1;
}

// Checks only that the facade exists, not the state, and logs nothing; -1 means there is no
// facade.
int PjsipWrapper::refreshAudioDevices()
{
    return m_facade ? m_facade->audDevRefresh() : -1;
}

int PjsipWrapper::setDefaultAudioDevice(int capture, int playback, bool openNow)
{
    if (notInitialised("PJSIP is not initialized...."))
        return 0;
    WLOG(INFO, "setDefaultAudioDevice [Capture %d Playback %d]", capture, playback);
    // These values are what goes on to setSndDev for a -3 argument if getSndDev leaves them
    // unchanged.
    int currentCapture = -1, currentPlayback = -2;
    m_facade->getSndDev(&currentCapture, &currentPlayback);
    // -3 keeps that side as it is: with devices 1 and 2 in use, the arguments -3 and 4 set 1 and
    // 4.
    if (capture == -3)
        capture = currentCapture;
    if (playback == -3)
        playback = currentPlayback;
    // The facade opens devices with the next stream either way, so openNow
    // changes nothing here.
    (void)openNow;
    m_facade->setSndDev(capture, playback);
    return 0;
}

int PjsipWrapper::getDefaultAudioDevice(int *capture, int *playback)
{
    if (notInitialised("PJSIP is not initialized...."))
        return 0;
    const int status = m_facade->getSndDev(capture, playback);
    if (status != 0)
        WLOG(ERROR, "getDefaultAudioDevice error %d", status);
    // The null checks cover only this log line; the facade has been given both pointers as they
    // came.
    WLOG(INFO, "getDefaultAudioDevice[ capture %d playback %d]", capture ? *capture : 0,
         playback ? *playback : 0);
    return 0;
}

void PjsipWrapper::displayDeviceInformation(int id)
{
    if (notInitialised("PJSIP is not initialized..."))
        return;
    if (m_facade->audDevCount() <= 0) {
        WLOG(ERROR, "getDefaultMicDeviceNameNo devices Found.");
        return;
    }
    PjsuaAudioDeviceInfo info;
    if (m_facade->audDevGetInfo(id, &info) != 0)
        return;
    WLOG(INFO, "Name:                  %s", info.name.c_str());
    WLOG(INFO, "Max. Input Channels:   %d", info.inputCount);
    WLOG(INFO, "Max. Output Channels:  %d", info.outputCount);
    WLOG(INFO, "Default Sample Rate:   %d", info.defaultSampleRate);
    WLOG(INFO, "Routes:                %d", info.routes);
    WLOG(INFO, "Capability bits:");
    static const char *const kCaps[] = {"capture", "playback", "built-in echo canceller",
                                        "slow to start"};
    // Bit n belongs to entry n of kCaps: caps 5 has bits 0 and 2 set and prints "capture" and
    // "built-in echo canceller". A further entry needs a higher loop limit too.
    for (int bit = 0; bit < 4; ++bit)
        if (info.caps & (1u << bit))
            WLOG(INFO, " %s", kCaps[bit]);
    // mediastreamer2 reports no extended formats.
    WLOG(INFO, "Extended Formats:");
}

// The first call creates the level sink, connects the sound device (slot 0) to it and reads it;
// later calls only read. The sink stays connected until stopRecord, and while it exists
// setConferenceVolume applies the mic gain to it.
unsigned PjsipWrapper::getAudioInputLevel()
{
    if (notInitialised("PJSIP is not initialized..."))
        return 0;
    unsigned level = 0;
    if (m_recorderId < 0) {
        // The meter reads the microphone into memory: no recording is
        // written into the log folder the crash reporter uploads.
        int status = m_facade->levelSinkCreate(&m_recorderId);
        if (status != 0) {
            WLOG(ERROR, "Recorder create failed[ status = %d]", status);
            m_recorderId = -1;
            return 0;
        }
        m_recorderSlot = m_facade->levelSinkGetConfPort(m_recorderId);
        status = m_facade->confConnect(0, m_recorderSlot);
        if (status != 0) {
            // Each failing step undoes the ones before it and puts both members back to -1, so the
            // next call starts from the beginning.
            WLOG(ERROR, "Recorder failed to connect[ status = %d]", status);
            m_facade->levelSinkDestroy(m_recorderId);
            m_recorderId = m_recorderSlot = -1;
            return 0;
        }
        status = m_facade->confGetSignalLevel(m_recorderSlot, &level, nullptr);
        if (status != 0) {
            WLOG(ERROR, "Failed to get the mic level[ status = %d]", status);
            m_facade->confDisconnect(0, m_recorderSlot);
            m_facade->levelSinkDestroy(m_recorderId);
            m_recorderId = m_recorderSlot = -1;
            return 0;
        }
        return level;
    }
    // A failed read here keeps the sink: this call reports 0 and the next one reads again.
    const int status = m_facade->confGetSignalLevel(m_recorderSlot, &level, nullptr);
    if (status != 0) {
        WLOG(ERROR, "Failed to connect [ status = %d]", status);
        return 0;
    }
    return level;
}

// Measures the sound test's player, not a call: without a player from playWaveFile the level is 0.
unsigned PjsipWrapper::getAudioOutputLevel()
{
    if (notInitialised("PJSIP init is failed ...."))
        return 0;
    if (m_playerId < 0)
        return 0;
    unsigned level = 0;
    const int status =
        m_facade->confGetSignalLevel(m_facade->playerGetConfPort(m_playerId), nullptr, &level);
    if (status != 0) {
        WLOG(ERROR, "Failed to connect [ status = %d]", status);
        return 0;
    }
    return level;
}

// Looks at the facade pointer and not at the state, so the sink can still be released after a
// failed initialisation as long as the facade exists. A second call finds both members at -1 and
// releases nothing.
void PjsipWrapper::stopRecord()
{
    WLOG(INFO, "stopRecord");
    if (!m_facade)
        return;
    if (m_recorderSlot >= 0)
        m_facade->confDisconnect(0, m_recorderSlot);
    if (m_recorderId >= 0)
        m_facade->levelSinkDestroy(m_recorderId);
    m_recorderId = m_recorderSlot = -1;
}

int PjsipWrapper::playWaveFile(const char *path)
{
    if (notInitialised("PJSIP Init is not complete..."))
        return 0;
    // Only one player id is kept. The old player must go first, because overwriting m_playerId
    // would leave nobody able to destroy it.
    if (m_playerId >= 0)
        stopWavFilePlayback();
    int capture = -1, playback = -2;
    m_facade->getSndDev(&capture, &playback);
    int status = m_facade->setSndDev(capture, playback);
    if (status != 0)
        return status;
    int id = -1;
    status = m_facade->playerCreate(path ? path : "", true, &id);
    if (status != 0) {
        WLOG(ERROR, "pjsua_player_create failed [status %d]", status);
        return status;
    }
    const int slot = m_facade->playerGetConfPort(id);
    if (slot < 0) {
        WLOG(ERROR, "pjsua_player_get_port failed [status %d]", slot);
        m_facade->playerDestroy(id);
        return slot;
    }
    // Must be set before setConferenceVolume, which adjusts the speaker level only for a player it
    // finds in m_playerId. The mic half of that call takes effect only while a level sink exists.
    m_playerId = id;
    setConferenceVolume(0.5f, 1.0f);
    status = m_facade->confConnect(slot, 0);
    // The player stays in m_playerId after a failed connect, so stopWavFilePlayback or the next
    // playWaveFile destroys it.
    if (status != 0) {
        WLOG(ERROR, "pjsua_conf_connect failed [status %d]", status);
        return status;
    }
    // The player loops: every pass ends with one playback-complete signal.
    m_facade->playerSetEofCallback(id, [this] {
        WLOG(INFO, "on_pjsua_wav_file_end_callback");
        // Brings the mic gain back from the 0.5 set at the start, at the end of the first pass
        // already, while the player goes on looping.
        setConferenceVolume(1.0f, 1.0f);
        emit sig_playbackComplete();
    });
    return 0;
}

int PjsipWrapper::stopWavFilePlayback()
{
    if (notInitialised("PJSIP is not initialized ...."))
        return 0;
    WLOG(INFO, "stopWavFilePlayback");
    int status = 0;
    if (m_playerId >= 0) {
        status = m_facade->playerDestroy(m_playerId);
        // Forgotten whatever playerDestroy answered, so the same id is not destroyed twice; the
        // caller still gets that status.
        m_playerId = -1;
    }
    WLOG(INFO, "stopWavFilePlayback completely!");
    return status;
}

void PjsipWrapper::setConferenceVolume(float mic, float speaker)
{
    if (!m_facade)
        return;
    if (m_recorderSlot >= 0) {
        // Old and new gain are logged before the member changes. Both members change only when
        // there is a slot to adjust, so they hold the last gain handed to the facade.
        WLOG(INFO, "Adjust mic level: [%4.1fx] -> [%4.1fx]\n", m_micLevel, mic);
        m_micLevel = mic;
        m_facade->confAdjustRxLevel(m_recorderSlot, mic);
    }
    if (m_playerId >= 0) {
        WLOG(INFO, "Adjust speaker level: [%4.1fx] -> [%4.1fx]\n", m_speakerLevel, speaker);
        m_speakerLevel = speaker;
        m_facade->confAdjustTxLevel(m_facade->playerGetConfPort(m_playerId), speaker);
    }
}

// Without a call, without a facade or while hanging up, the caller gets a freshly constructed
// result and not an error code.
VOIPCallStatistics PjsipWrapper::callStatistics()
{
    VOIPCallStatistics stats;
    if (m_callId.load() == -1) {
        WLOG(ERROR, "Invalid call ID in call statistics");
        return stats;
    }
    if (!m_facade) {
        WLOG(ERROR, "PJSIP is not initialized...");
        return stats;
    }
    if (m_state == HangingUp) {
        WLOG(ERROR, "VOIP Call is hanging up....");
        return stats;
    }
    // The facade compares the id with its own call under a lock, so a call that ended since the
    // check above comes back with valid unset.
    const PjsuaCallStatistics raw = m_facade->callStatistics(m_callId.load());
    if (!raw.valid || !raw.audio)
        return stats;
    if (!raw.ecStatistics.empty())
        WLOG(INFO, "AEC - %s", raw.ecStatistics.c_str());
    stats.rxPackets = formatCallCounter(raw.rx.packets);
    stats.rxBytes = formatCallCounter(raw.rx.bytes);
    stats.txPackets = formatCallCounter(raw.tx.packets);
    stats.txBytes = formatCallCounter(raw.tx.bytes);
    // The facade's callStatistics sets only packets and bytes for the sending side; loss, discard,
    // duplicate, reorder and jitter keep the initial values of PjsuaCallStatistics.
    stats.txLoss = raw.tx.loss;
    stats.txDiscard = raw.tx.discard;
    stats.txDuplicate = raw.tx.duplicate;
    stats.txReorder = raw.tx.reorder;
    stats.rxLoss = raw.rx.loss;
    stats.rxDiscard = raw.rx.discard;
    stats.rxDuplicate = raw.rx.duplicate;
    stats.rxReorder = raw.rx.reorder;
    // The facade reports microseconds and the result is in milliseconds: 45000 becomes 45.
    stats.rttMax = raw.rttMaxUs / 1000;
    stats.rttMean = raw.rttMeanUs / 1000;
    stats.txJitterMax = raw.tx.jitterMaxUs / 1000;
    stats.txJitterMean = raw.tx.jitterMeanUs / 1000;
    stats.rxJitterMax = raw.rx.jitterMaxUs / 1000;
    stats.rxJitterMean = raw.rx.jitterMeanUs / 1000;
    if (raw.iceRunning) {
        // Address and type are joined with nothing in between, so a separator has to be part of
        // one of them.
        stats.rtpLocal = raw.rtpLocal.address + raw.rtpLocal.type;
        stats.rtpRemote = raw.rtpRemote.address + raw.rtpRemote.type;
        // An empty RTCP address shows the RTP one instead. The test is made for each end on its
        // own.
        stats.rtcpLocal = raw.rtcpLocal.address.empty() ? stats.rtpLocal
                                                        : raw.rtcpLocal.address + raw.rtcpLocal.type;
        stats.rtcpRemote = raw.rtcpRemote.address.empty()
                               ? stats.rtpRemote
                               : raw.rtcpRemote.address + raw.rtcpRemote.type;
    }
    return stats;
}
