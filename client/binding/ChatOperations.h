#pragma once

#include "ChatInterface.h"
#include "tandrel/RestTypes.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <list>
#include <string>

// The chat driver: builds the engine's chat configuration from the meeting
// details, runs the chat requests through its ChatInterface, chains the
// start-up requests (presence "Online", presence history, the last 25 public
// messages) and turns results and engine callbacks into signals for the
// session controller. GUI thread only, except the six engine-thread signals
// (ProxyRequired .. StatusChangeReceived), which the bridge emits on engine
// threads and which are connected blocking-queued.
//
// Initialisation and shutdown are serialised without blocking the GUI
// thread: a chatInit or chatUnInit issued while one of them runs is queued
// and started when the running one has completed.
class ChatOperations : public QObject {
    Q_OBJECT

public:
    using Recipients = std::list<std::string>;

    // `controller` receives the completion relays by name (on_chatInitComplete ...)
    // and the proxy prompt (on_ProxyError). Null in tests that listen themselves.
    explicit ChatOperations(QObject *controller, ChatInterface *chatInterface = nullptr);
    ~ChatOperations() override;

    ChatInterface *chatInterface() const { return m_chatInterface; }
    const ChatConfig &config() const { return m_chatConfig; }
    bool isInitialised() const { return m_chatInitialised; }
    bool isBusy() const { return m_busy; }

    // The configuration chatInit builds from `info` (tests read it).
    static ChatConfig buildConfig(const ConferenceInfo &info, int meetingParticipantId, void *userData);
    // The chat server: the last entry marked primary, else the first; empty when none.
    static MeetingServer chatServer(const ConferenceInfo &info);
    // The user text for an engine-reported error kind.
    static QString errorTextForKind(int kind);
    static const char *kindName(int kind);

    void chatInit(ConferenceInfo *info, int meetingParticipantId, const QMap<QString, QString> &settings = {});
    void chatSetPresenceStatus(QString status, QString recipient);
    void chatGetLimitedPublicMessageHistory(int count);
    void chatSendMessage(QString message, Recipients recipients);
    void chatFileShare(QString fileId, QString filePath, Recipients recipients);
    void chatFileShareAbort(QString fileId);
    void chatFileUnShare(QString fileId, QString fileName, Recipients recipients);
    void chatFileDownload(QString fileId, qint64 size, QString url, QString localPath);
    void chatFileDownloadAbort(QString fileId);
    qint64 chatCurrentTimestamp();
    void chatChangeProxySettings();
    void chatChangeAuthTokenSetting(ConferenceInfo *info, const QMap<QString, QString> &tokens);
    void chatReconnectCallbacks();
    void chatUnInit();

signals:
    void ProxyRequired(QString userName, QString password);
    void HTTPError(ChatAPIResponse chatResponse);
    void ChatAppStatsReceived(MeetingStatistics statistics);
    void FileStatusReceived(pFileShareStatus pStatus);
    void ChatMessageReceived(pReceivedMessage message);
    void StatusChangeReceived(pParticipantPresenceStatus status);

    void sig_uploadMeetingStat(MeetingStatistics statistics);
    void sig_chatInitComplete();
    void sig_chatUnInitComplete();
    void sig_displayReceivedMessages(pReceivedMessage message);
    void sig_statusChangeReceived(pParticipantPresenceStatus status);
    void sig_displayMessageHistory(pHistoryMessageList list, bool isHistoryMessage);
    void sig_historyStatusListChange(pHistoryStatusList list);
    void sig_fileUnShared(ChatAPIResponse response);
    void sig_fileStatusReceived(pFileShareStatus status);
    void sig_chatHTTPError(QString message);
    void sig_authHTTPError();

public slots:
    virtual void OnComplete_ChatInit();
    virtual void OnComplete_ChatSetPresenceStatus();
    virtual void OnComplete_ChatGetStatusHistory();
    virtual void OnComplete_ChatGetLimitedPublicMessageHistory();
    virtual void OnComplete_ChatGetPrivateMessageHistory() {}
    virtual void OnComplete_ChatSendMessage();
    virtual void OnComplete_ChatFileUnShare();
    virtual void OnComplete_ChatUnInit();

    void OnChatHTTPError(ChatAPIResponse response);
    void OnChatAppStatsReceived(MeetingStatistics statistics);
    void OnFileStatusReceived(pFileShareStatus status);
    void OnChatMessageReceived(pReceivedMessage message);
    void OnStatusChangeReceived(pParticipantPresenceStatus status);

private:
    // Starts `operation` now, or after the running init or uninit completes.
    void runSerialised(std::function<void()> operation);
    void finishSerialised();
    void startInit(ChatConfig config);
    void startUnInit();
    template <class W>
    static void release(W *&watcher);

    QObject *m_controller = nullptr;
    ChatInterface *m_chatInterface = nullptr;
    ChatConfig m_chatConfig;
    bool m_historyDelivered = false;
    bool m_chatInitialised = false;
    bool m_busy = false; // an init or uninit is running
    QList<std::function<void()>> m_queued;

    QFutureWatcher<bool> *m_initWatcher = nullptr;
    QFutureWatcher<void> *m_unInitWatcher = nullptr;
    QFutureWatcher<ChatAPIResponse *> *m_presenceWatcher = nullptr;
    QFutureWatcher<HistoryStatusList *> *m_statusHistoryWatcher = nullptr;
    QFutureWatcher<HistoryMessageList *> *m_historyWatcher = nullptr;
    QFutureWatcher<ChatAPIResponse *> *m_sendWatcher = nullptr;
    QFutureWatcher<ChatAPIResponse> *m_unShareWatcher = nullptr;
};
