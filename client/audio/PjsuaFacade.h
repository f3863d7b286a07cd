#pragma once

#include "PjsuaTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The small pjsua-shaped layer the SIP wrapper stands on: one SIP user agent
// (belle-sip, TLS only, server certificate verified) with one audio call at
// a time (mediastreamer2/oRTP, SRTP through our own transport), a conference
// table of ports (slot 0 the sound device), wave players, a microphone level
// meter and the sound-device list.
// Threads: every method may be called from any thread; SIP work runs on the
// facade's "pjsua-sip" thread and is waited for. Callbacks run on that
// thread or on mediastreamer2's threads; they must not call back into
// destroy().
class PjsuaFacade {
public:
    PjsuaFacade();
    ~PjsuaFacade();
    PjsuaFacade(const PjsuaFacade &) = delete;
    PjsuaFacade &operator=(const PjsuaFacade &) = delete;

    int create();
    int init(const PjsuaConfig &config, const PjsuaCallbacks &callbacks);
    // The TLS transport: a local port and the address published in Contact.
    int transportCreateTls(int port, PjsuaTransportInfo *info);
    int start();
    int destroy();
    bool created() const;

    static int verifyUrl(const std::string &uri);

    int makeCall(const std::string &uri, const std::vector<std::pair<std::string, std::string>> &headers,
                 int *callId);
    int hangup(int callId);
    int callConfSlot(int callId) const;
    PjsuaCallStatistics callStatistics(int callId) const;

    // Conference table.
    int confConnect(int source, int sink);
    int confDisconnect(int source, int sink);
    int confGetSignalLevel(int slot, unsigned *txLevel, unsigned *rxLevel) const;
    int confAdjustTxLevel(int slot, float level);
    int confAdjustRxLevel(int slot, float level);
    int confAddTonePort(const std::string &name, int *slot);
    int confRemovePort(int slot);

    // Sound devices (mediastreamer2's cards, in its order).
    int audDevCount() const;
    int audDevGetInfo(int id, PjsuaAudioDeviceInfo *info) const;
    int audDevRefresh();
    int getSndDev(int *capture, int *playback) const;
    int setSndDev(int capture, int playback);

    // Wave players and the level-meter sink.
    int playerCreate(const std::string &path, bool loop, int *playerId);
    int playerGetConfPort(int playerId) const;
    int playerSetEofCallback(int playerId, std::function<void()> onEof);
    int playerDestroy(int playerId);
    int levelSinkCreate(int *sinkId);
    int levelSinkGetConfPort(int sinkId) const;
    int levelSinkDestroy(int sinkId);

    // Runs fn on the SIP thread and waits (for tests and the wrapper's lock).
    void runOnSipThread(const std::function<void()> &fn);

    // The private state (public only for the facade's own sources).
    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
