#pragma once

#include "AudioTypes.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PjsuaFacade;

// The computer-audio call: one SIP call over verified TLS to the meeting's
// conference bridge, media keyed by DTLS-SRTP, with the devices, levels, sound
// test and statistics of the settings screens. A process-wide singleton over
// PjsuaFacade. The session controller writes the call parameters, then asks
// for initialisation, call start, hang-up and teardown, which run on
// short-lived "pjsipWrapper" workers; results come back as the eight signals,
// emitted from worker, SIP and media threads (connect them queued).
// All operations are for the Qt main thread.
class PjsipWrapper : public QObject {
    Q_OBJECT

public:
    // PJSIPState values.
    enum State {
        InitRequested = 1,
        PjsuaInitialised = 2,
        InitFailed = 3,
        Initialising = 4,
        CreateFailed = 8,
        Created = 9,
        ModuleRegistered = 10,
        Ready = 11,
        CallFailed = 12,
        CallRequested = 13,
        CallPlaced = 14,
        Calling = 15,
        HangupRequested = 16,
        CallEnded = 17,
        HangingUp = 18,
        HangupFailed = 19,
        Destroying = 20,
        Destroyed = 21,
    };

    static PjsipWrapper *getInstance();
    ~PjsipWrapper() override;

    void createPJSIP();
    void audioApplicationInit();
    void audioCallStart();
    void endAudioCall();
    void audioApplicationDestroy();
    void muteAudioCall();
    void unmuteAudioCall();

    // Devices, levels, sound test, statistics.
    QList<AudioDeviceEntry> getAudioDevicesList(bool input);
    int getDevIDOfDevice(const QString &name, bool input);
    QString getDeviceNameFromID(int id, bool input);
    int getAudioDevCount();
    int refreshAudioDevices();
    int setDefaultAudioDevice(int capture, int playback, bool openNow);
    int getDefaultAudioDevice(int *capture, int *playback);
    void displayDeviceInformation(int id);
    unsigned getAudioInputLevel();
    unsigned getAudioOutputLevel();
    void stopRecord();
    int playWaveFile(const char *path);
    int stopWavFilePlayback();
    void setConferenceVolume(float mic, float speaker);
    VOIPCallStatistics callStatistics();

    int state() const { return m_state.load(); }

    // Call parameters, written by the session controller.
    std::string AttendeePin, VOIPServerTandrel, VOIPCallID, VOIPPassword, VOIPSecretKey;
    std::string StunServer, TurnServer, TurnUsername, TurnPassword;
    std::string SessionID, ConferenceCode, HostCode;
    std::string billingCode;
    bool billingCodeEnabled = false;

    // The "X-Conference-Info" value for the current parameters.
    std::string conferenceInfoHeader() const;
    // The call URI ("sip:<id>:<password>@<server>;transport=tls").
    std::string callUri() const;
    // A stack log line with the call's secrets masked.
    std::string maskSecrets(const std::string &text) const;

signals:
    void sig_initStatus(bool ok);
    void sig_callConnecting();
    void sig_callConnected();
    void sig_callDisConnected();
    void sig_callFailed(VOIPCALL::eAudioCallFailedErrorCode failReason);
    void sig_playbackComplete();
    void sig_callHangup(bool hangupState);
    void sig_uninitComplete();

private:
    PjsipWrapper();
    void startWorker();
    void workerProc();
    int audioInit();
    int startAudioCall();
    int hangupAudioCall();
    int PJSIPAppDestroy();
    void pjsipLog(int level, const std::string &text);
    void onCallState(int callId, int state, int confSlot);
    void onMediaState(int callId, int status);
    void failCall(VOIPCALL::eAudioCallFailedErrorCode reason);
    bool notInitialised(const char *line) const;

    std::unique_ptr<PjsuaFacade> m_facade;
    std::atomic<int> m_state{0};
    std::atomic<int> m_keyNotReady{0};
    std::atomic<int> m_callSlot{0};
    std::atomic<int> m_callId{-1};
    std::atomic<bool> m_callPending{false};
    int m_recorderId = -1;
    int m_recorderSlot = -1;
    int m_playerId = -1;
    float m_micLevel = 1.0f;
    float m_speakerLevel = 1.0f;
    int m_ringbackSlot = -1;
    int m_ringSlot = -1;
    std::mutex m_hangupOrder; // sig_callHangup before sig_callDisConnected
    bool m_hangupSignalled = false;
    bool m_disconnectPending = false;
    std::mutex m_workerLock;
    std::vector<std::thread> m_workers;
};
