#pragma once

#include "tandrel/Chat.h"

#include <QFutureWatcher>
#include <QLibrary>
#include <QMetaType>
#include "EngineMetaTypes.h"

#include <QObject>
#include <QString>

#include <list>
#include <string>

typedef HistoryMessageList *pHistoryMessageList;
typedef HistoryStatusList *pHistoryStatusList;

Q_DECLARE_METATYPE(MeetingStatistics)
Q_DECLARE_METATYPE(ChatEventRecord *)
Q_DECLARE_METATYPE(FileShareStatus *)
Q_DECLARE_METATYPE(HistoryMessageList *)
Q_DECLARE_METATYPE(HistoryStatusList *)

// The main program's binding to the chat half of the engine library.
//
// Loads libtandrel from the executable's folder by itself and resolves the
// chat and remote-control exports into its own table. Starters (GUI thread)
// run the export on QThreadPool::globalInstance(), connect the new watcher's
// finished() to the receiver's "OnComplete_" slot and return the watcher (no
// parent; the caller deletes it). Direct calls run on the caller's thread
// and only post work inside the engine.
//
// A missing library or export is never called: the task completes with a
// failure result instead (a response with HTTP code 0 and a failure kind,
// an empty history with kind CHAT_STATUS_UPDATE_FAILED, false from ChatInit).
//
// Proxy authentication: a presence or message request answered 407 emits
// sig_ProxyRequired with the stored credentials (the ones the engine used)
// from the pool thread; the owner connects it blocking-queued to the session
// controller, which prompts and stores the credentials. Changed credentials go to the engine and the request is
// repeated with the same time stamp; unchanged ones mean the user cancelled
// and the 407 result completes the request. The GUI thread must therefore
// never wait for a task of this class.
//
// Result pointers point into the engine (or this object's failure records)
// and stay valid until the next request of the same kind.
class ChatInterface : public QObject {
    Q_OBJECT

public:
    using Text = std::string;
    using Recipients = std::list<std::string>;

#define KC_CHAT_ENTRY(name) decltype(&::name) name = nullptr
    struct Exports {
        KC_CHAT_ENTRY(ChatInit);
        KC_CHAT_ENTRY(ChatUnInit);
        KC_CHAT_ENTRY(ChatChangeProxySettings);
        KC_CHAT_ENTRY(ChatChangeAuthTokenSetting);
        KC_CHAT_ENTRY(ChatReconnectCallbacks);
        KC_CHAT_ENTRY(ChatSetPresenceStatus);
        KC_CHAT_ENTRY(ChatGetStatusHistory);
        KC_CHAT_ENTRY(ChatGetLimitedPublicMessageHistory);
        KC_CHAT_ENTRY(ChatGetPrivateMessageHistory);
        KC_CHAT_ENTRY(ChatFileShare);
        KC_CHAT_ENTRY(ChatSendMessage);
        KC_CHAT_ENTRY(ChatFileUnShare);
        KC_CHAT_ENTRY(ChatCurrentTimestamp);
        KC_CHAT_ENTRY(ChatFileDownload);
        KC_CHAT_ENTRY(ChatFileDownloadAbort);
        KC_CHAT_ENTRY(ChatFileShareAbort);
        KC_CHAT_ENTRY(RemoteCtrlInit);
        KC_CHAT_ENTRY(RemoteCtrlUnInit);
        KC_CHAT_ENTRY(RemoteCtrlSendKeyMousePressEvent);
        KC_CHAT_ENTRY(RemoteCtrlSendMouseMoveEvent);
    };
#undef KC_CHAT_ENTRY

    // Sets the library file name; loads nothing.
    ChatInterface();
    ~ChatInterface() override;

    // Loads the library and resolves the exports (GUI thread, once).
    void Init();
    // Tests replace the table (a fake engine) before any call.
    void setExports(const Exports &exports) { m_exports = exports; }
    const Exports &exports() const { return m_exports; }

    // Registers the chat record types for queued connections. Idempotent.
    static void registerMetaTypes();

    // Starters; completion slot named beside each.
    QFutureWatcher<bool> *ChatInit(ChatConfig config, QObject *receiver); // OnComplete_ChatInit()
    // OnComplete_ChatSetPresenceStatus(), connected only for "Online" (any case).
    QFutureWatcher<ChatAPIResponse *> *ChatSetPresenceStatus(QString status, QString recipient, QObject *receiver);
    QFutureWatcher<HistoryStatusList *> *ChatGetStatusHistory(QObject *receiver);
    QFutureWatcher<HistoryMessageList *> *ChatGetLimitedPublicMessageHistory(int count, QObject *receiver);
    QFutureWatcher<ChatAPIResponse *> *ChatSendMessage(Text message, Recipients recipients, QObject *receiver);
    QFutureWatcher<ChatAPIResponse> *ChatFileUnShare(Text fileId, Text fileName, Recipients recipients,
                                                     QObject *receiver);
    QFutureWatcher<void> *ChatUnInit(QObject *receiver); // OnComplete_ChatUnInit()

    // Direct calls.
    qint64 ChatCurrentTimestamp();
    void ChatChangeProxySettings(ChatProxySetting setting);
    void ChatChangeAuthTokenSetting(ChatAuthTokenSetting tokens);
    void ChatReconnectCallbacks();
    void ChatFileShare(Text fileId, Text filePath, Recipients recipients);
    void ChatFileShareAbort(Text fileId);
    void ChatFileDownload(Text fileId, qint64 fileSize, Text url, Text localPath);
    void ChatFileDownloadAbort(Text fileId);

    // A fresh record from the stored proxy configuration. Any thread.
    static ChatProxySetting GetProxySetting();

signals:
    void sig_ProxyRequired(QString userName, QString password);

private:
    // Runs `call` until its answer is not 407 or the user left the stored
    // credentials unchanged (cancelled the prompt).
    template <class Call>
    ChatAPIResponse *retryOnProxy(Call call);
    template <class R, class Task>
    QFutureWatcher<R> *startTask(QObject *receiver, const char *slot, Task task);

    QLibrary m_library;
    Exports m_exports;
    // Failure results of missing exports, one per request kind.
    ChatAPIResponse m_presenceFailure;
    ChatAPIResponse m_sendFailure;
    HistoryStatusList m_statusFailure;
    HistoryMessageList m_historyFailure;
};
