#pragma once

#include "base/RefCounted.h"
#include "base/Thread.h"
#include "base/WaitableEvent.h"
#include "chat/ChatCurlHandler.h"
#include "chat/ChatJsonParser.h"

#include <atomic>
#include <mutex>
#include <string>

namespace tandrel::chat {

// One end of the remote-control path on its own "RemoteControlThread": a
// sender publishes key, button or mouse-move events; a receiver follows one
// stream (events or mouse moves) and hands every event to the event
// callback, on this thread, while `deliveryAllowed` holds.
class RemoteCtrl : public base::Thread, public base::RefCountedThreadSafe<RemoteCtrl> {
public:
    RemoteCtrl(const RemoteCtrlConfig& config, const ChatProxySetting& proxy, bool receive,
               const std::atomic<bool>* deliveryAllowed = nullptr);
    ~RemoteCtrl();

    void GetRemoteEvents();
    void GetRemoteEventsMouseMove();
    void StopRemoteEvents(bool keepRunning) { m_streamContext.keepRunning = keepRunning; }

    ChatAPIResponse* SendKeyMousePressEvent(RemoteCtrlEvents event);
    ChatAPIResponse* SendMouseMoveEvent(RemoteCtrlEvents event);

    void ChangeProxySettings(const ChatProxySetting& proxy);
    void ChangeAuthTokenSetting(const ChatAuthTokenSetting& tokens);

    RemoteCtrlStatistics statistics() const;
    base::WaitableEvent& stopEvent() { return m_stopEvent; }
    std::atomic<bool> eventsLoopEnded{true}, mouseMoveLoopEnded{true}, busy{false};

private:
    void subscribe(bool mouseMove);
    ChatAPIResponse* send(RemoteCtrlEvents event, bool mouseMove);
    std::string node(bool mouseMove) const;
    std::string channel(bool mouseMove) const;

    ChatJsonParser m_parser;
    RemoteCtrlConfig m_config;
    mutable std::mutex m_settingsMutex;
    ChatProxySetting m_proxySetting;
    ChatAuthTokenSetting m_authTokenSetting;
    RemoteCtrlStreamContext m_streamContext;
    ChatAPIResponse m_response;
    ChatCurlHandler m_receiveHandle;
    ChatCurlHandler m_sendHandle;
    mutable std::mutex m_statisticsMutex;
    RemoteCtrlStatistics m_statistics;
    int64_t m_channelStartTime = 0;
    base::WaitableEvent m_stopEvent;
};

} // namespace tandrel::chat
