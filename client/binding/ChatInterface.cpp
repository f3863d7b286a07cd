/*
 * Runs chat requests of the engine library on pool threads and reports their end through future
 * watchers. Init fills the export table, startTask ties a task to its watcher, and retryOnProxy
 * wraps the presence and message requests so that a 407 leads to a prompt and a repeat. Tasks that
 * need no retry work on a copy of the table, while those with a retry use the object itself, which
 * must stay alive until they end. Stored failure records stand in for a null engine answer, so a
 * task that returns a pointer never completes with null.
 */
#include "ChatInterface.h"

#include "MeetingInterface.h"
#include "NetworkInterface.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent>

namespace {

const char *const kSourceName = "../chatinterface.cpp";

// A macro rather than a function, so that __func__ and __LINE__ name the place that logs.
#define CHAT_LOG(severity, ...) MeetingInterface::LogMessage(severity, kSourceName, __func__, __LINE__, __VA_ARGS__)

// Compares all four fields, so a new proxy address or a switched enable flag counts as a change
// just as a new password does.
bool sameCredentials(const ChatProxySetting &a, const ChatProxySetting &b)
{
    return a.proxyUserName == b.proxyUserName && a.proxyPassword == b.proxyPassword && a.proxyURL == b.proxyURL &&
           a.enableProxy == b.enableProxy;
}

} // namespace

ChatInterface::ChatInterface()
{
    m_library.setFileName(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                          QLatin1String(MeetingInterface::kEngineLibraryFile));
    // The failure kinds are set once here. Pool tasks later hand out the addresses of these
    // members, so receivers must not delete them.
    m_presenceFailure.responseKind = CHAT_STATUS_SENDING_FAILED;
    m_sendFailure.responseKind = CHAT_MESSAGE_FAILED;
    m_statusFailure.response.responseKind = CHAT_STATUS_UPDATE_FAILED;
    m_historyFailure.response.responseKind = CHAT_MESSAGE_RECEPTION_FAILED;
}

ChatInterface::~ChatInterface()
{
    // Qt unmaps the file only when each QLibrary instance that loaded it has called unload(), so
    // another binding on the same engine file keeps it mapped.
    if (m_library.isLoaded())
        m_library.unload();
}

void ChatInterface::registerMetaTypes()
{
    qRegisterMetaType<ChatAPIResponse>("ChatAPIResponse");
    qRegisterMetaType<MeetingStatistics>("MeetingStatistics");
    // The typedef spelling is registered, not the pointer type's own name, because Qt looks up
    // queued arguments by the text in the signal's signature. Two names may therefore share one
    // type, as here and on the next line.
    qRegisterMetaType<ChatEventRecord *>("pReceivedMessage");
    qRegisterMetaType<ChatEventRecord *>("pParticipantPresenceStatus");
    qRegisterMetaType<FileShareStatus *>("pFileShareStatus");
    qRegisterMetaType<HistoryMessageList *>("pHistoryMessageList");
    qRegisterMetaType<HistoryStatusList *>("pHistoryStatusList");
}

void ChatInterface::Init()
{
    if (!m_library.load()) {
        CHAT_LOG(INFO, "Screen share library failed to load - %s", qPrintable(m_library.errorString()));
        return;
    }
    CHAT_LOG(INFO, "Screen share library loaded successfully");
// One name serves as both table member and export symbol, so the two must be spelled alike. The
// cast takes its type from the member, and a symbol that isn't found leaves null, which the
// callers test for.
#define KC_RESOLVE(name) m_exports.name = reinterpret_cast<decltype(m_exports.name)>(m_library.resolve(#name))
    KC_RESOLVE(ChatInit);
    KC_RESOLVE(ChatCurrentTimestamp);
    KC_RESOLVE(ChatSetPresenceStatus);
    KC_RESOLVE(ChatChangeProxySettings);
    KC_RESOLVE(ChatChangeAuthTokenSetting);
    KC_RESOLVE(ChatReconnectCallbacks);
    KC_RESOLVE(ChatGetStatusHistory);
    KC_RESOLVE(ChatGetLimitedPublicMessageHistory);
    KC_RESOLVE(ChatGetPrivateMessageHistory);
    KC_RESOLVE(ChatSendMessage);
    KC_RESOLVE(ChatFileShare);
    KC_RESOLVE(ChatFileDownload);
    KC_RESOLVE(ChatFileShareAbort);
    KC_RESOLVE(ChatFileDownloadAbort);
    KC_RESOLVE(ChatFileUnShare);
    KC_RESOLVE(ChatUnInit);
    KC_RESOLVE(RemoteCtrlInit);
    KC_RESOLVE(RemoteCtrlUnInit);
    KC_RESOLVE(RemoteCtrlSendKeyMousePressEvent);
    KC_RESOLVE(RemoteCtrlSendMouseMoveEvent);
#undef KC_RESOLVE
}

ChatProxySetting ChatInterface::GetProxySetting()
{
    // Reads the stored configuration anew on each call. retryOnProxy depends on this: a cached
    // record would make the values before and after the prompt look equal.
    const ProxySetting stored = MeetingInterface::toProxySetting(NetworkInterface::getInstance()->getProxyConfiguration());
    ChatProxySetting setting;
    setting.proxyURL = stored.proxyURL;
    setting.proxyUserName = stored.proxyUserName;
    setting.proxyPassword = stored.proxyPassword;
    setting.enableProxy = stored.enableProxy;
    return setting;
}

// R is named by the caller and must match the task's return type, while Task is deduced. A null
// receiver skips the connection, but the task still runs and the watcher is still returned.
template <class R, class Task>
QFutureWatcher<R> *ChatInterface::startTask(QObject *receiver, const char *slot, Task task)
{
    // Connected before the task runs, so a task that ends at once is still reported.
    auto *watcher = new QFutureWatcher<R>();
    // SLOT() puts a digit in front of the signature, so `slot + 1` logs the readable name. A
    // failed connection is only logged, and the task starts anyway.
    if (receiver && slot && !QObject::connect(watcher, SIGNAL(finished()), receiver, slot))
        CHAT_LOG(ERROR, "No completion slot %s", slot + 1);
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), std::move(task)));
    return watcher;
}

// Calls once, then repeats while the answer is 407 and the stored settings keep changing. For
// example, 407, new password stored, 407, another password stored, 200 makes three calls and
// returns the last answer. A null answer ends the loop and is passed back for the caller to
// replace.
template <class Call>
ChatAPIResponse *ChatInterface::retryOnProxy(Call call)
{
    ChatAPIResponse *response = call();
    while (response && response->httpCode == 407) {
        // The credentials in use, so the controller sees they failed and prompts.
        const ChatProxySetting before = GetProxySetting();
        // The emit must not return before the user has answered, because the settings are read
        // again right after it. With a plain queued connection both reads would give the same
        // values and the request would end with 407.
        emit sig_ProxyRequired(QString::fromStdString(before.proxyUserName),
                               QString::fromStdString(before.proxyPassword));
        const ChatProxySetting after = GetProxySetting();
        if (sameCredentials(before, after)) {
            CHAT_LOG(INFO, "Proxy credentials unchanged, request ends with 407");
            break;
        }
        // The engine gets the new settings before the request is repeated; otherwise the repeat
        // would go out with the refused ones.
        if (m_exports.ChatChangeProxySettings)
            m_exports.ChatChangeProxySettings(&after);
        response = call();
    }
    return response;
}

QFutureWatcher<bool> *ChatInterface::ChatInit(ChatConfig config, QObject *receiver)
{
    // Proxy settings and export table are copied on the calling thread, so the task uses the
    // values from the moment of the call and doesn't touch this object.
    const ChatProxySetting proxy = GetProxySetting();
    const Exports e = m_exports;
    return startTask<bool>(receiver, SLOT(OnComplete_ChatInit()), [e, config, proxy] {
        if (!e.ChatInit)
            return false;
        e.ChatInit(&config, &proxy);
        // True says that the export was there and was called; the engine's own outcome isn't part
        // of the result.
        return true;
    });
}

QFutureWatcher<ChatAPIResponse *> *ChatInterface::ChatSetPresenceStatus(QString status, QString recipient,
                                                                       QObject *receiver)
{
    const bool online = status.compare(QLatin1String("Online"), Qt::CaseInsensitive) == 0;
    const Text statusText = status.toStdString();
    const Text recipientText = recipient.toStdString();
    // For a status such as "Away" the request is sent just the same, but no slot hears of its end;
    // the caller still gets the watcher.
    return startTask<ChatAPIResponse *>(online ? receiver : nullptr, SLOT(OnComplete_ChatSetPresenceStatus()),
                                        [this, statusText, recipientText]() -> ChatAPIResponse * {
                                            if (!m_exports.ChatSetPresenceStatus || !m_exports.ChatCurrentTimestamp)
                                                return &m_presenceFailure;
                                            // Taken once outside the retried call, so a repeat
                                            // after a proxy prompt carries the same stamp. Moving
                                            // it into the lambda would give each attempt its own.
                                            const int64_t stamp = m_exports.ChatCurrentTimestamp();
                                            ChatAPIResponse *r = retryOnProxy([&] {
                                                return m_exports.ChatSetPresenceStatus(statusText, stamp,
                                                                                       recipientText);
                                            });
                                            return r ? r : &m_presenceFailure;
                                        });
}

QFutureWatcher<HistoryStatusList *> *ChatInterface::ChatGetStatusHistory(QObject *receiver)
{
    const Exports e = m_exports;
    // This points into the object, so although the task copies the table, a failure result is
    // valid only while the object lives.
    HistoryStatusList *failure = &m_statusFailure;
    return startTask<HistoryStatusList *>(receiver, SLOT(OnComplete_ChatGetStatusHistory()),
                                          [e, failure]() -> HistoryStatusList * {
                                              HistoryStatusList *list =
                                                  e.ChatGetStatusHistory ? e.ChatGetStatusHistory() : nullptr;
                                              return list ? list : failure;
                                          });
}

QFutureWatcher<HistoryMessageList *> *ChatInterface::ChatGetLimitedPublicMessageHistory(int count,
                                                                                       QObject *receiver)
{
    const Exports e = m_exports;
    HistoryMessageList *failure = &m_historyFailure;
    return startTask<HistoryMessageList *>(receiver, SLOT(OnComplete_ChatGetLimitedPublicMessageHistory()),
                                           [e, count, failure]() -> HistoryMessageList * {
                                               HistoryMessageList *list = e.ChatGetLimitedPublicMessageHistory
                                                                              ? e.ChatGetLimitedPublicMessageHistory(count)
                                                                              : nullptr;
                                               // A missing export and a null engine answer end
                                               // alike: the receiver gets the failure record and
                                               // can read it without a null check.
                                               return list ? list : failure;
                                           });
}

QFutureWatcher<ChatAPIResponse *> *ChatInterface::ChatSendMessage(Text message, Recipients recipients,
                                                                 QObject *receiver)
{
    // Captures `this`, not a copied table, because retryOnProxy emits this object's signal and
    // updates the proxy through its table. Message and recipients are copied, so they stay
    // unchanged through any repeats.
    return startTask<ChatAPIResponse *>(receiver, SLOT(OnComplete_ChatSendMessage()),
                                        [this, message, recipients]() -> ChatAPIResponse * {
                                            if (!m_exports.ChatSendMessage || !m_exports.ChatCurrentTimestamp)
                                                return &m_sendFailure;
                                            const int64_t stamp = m_exports.ChatCurrentTimestamp();
                                            ChatAPIResponse *r = retryOnProxy([&] {
                                                return m_exports.ChatSendMessage(message, recipients, stamp);
                                            });
                                            return r ? r : &m_sendFailure;
                                        });
}

QFutureWatcher<ChatAPIResponse> *ChatInterface::ChatFileUnShare(Text fileId, Text fileName, Recipients recipients,
                                                               QObject *receiver)
{
    const Exports e = m_exports;
    return startTask<ChatAPIResponse>(receiver, SLOT(OnComplete_ChatFileUnShare()), [e, fileId, fileName, recipients] {
        // The failure is built inside the task and returned by value, unlike the shared failure
        // members, so the result depends neither on this object nor on the engine's record. This
        // request doesn't pass through retryOnProxy: a 407 is handed to the receiver as it is.
        ChatAPIResponse failure;
        failure.responseKind = CHAT_FILE_DELETE_FAILED;
        if (!e.ChatFileUnShare || !e.ChatCurrentTimestamp)
            return failure;
        ChatAPIResponse *r = e.ChatFileUnShare(fileId, fileName, recipients, e.ChatCurrentTimestamp());
        return r ? *r : failure;
    });
}

QFutureWatcher<void> *ChatInterface::ChatUnInit(QObject *receiver)
{
    // The export table is copied: shutdown may outlive this object.
    const Exports e = m_exports;
    return startTask<void>(receiver, SLOT(OnComplete_ChatUnInit()), [e] {
        if (e.ChatUnInit)
            e.ChatUnInit();
    });
}

qint64 ChatInterface::ChatCurrentTimestamp()
{
    // -1 marks a missing export, so callers must check for it before using the value as a time.
    return m_exports.ChatCurrentTimestamp ? m_exports.ChatCurrentTimestamp() : -1;
}

void ChatInterface::ChatChangeProxySettings(ChatProxySetting setting)
{
    if (m_exports.ChatChangeProxySettings)
        m_exports.ChatChangeProxySettings(&setting);
}

void ChatInterface::ChatChangeAuthTokenSetting(ChatAuthTokenSetting tokens)
{
    if (m_exports.ChatChangeAuthTokenSetting)
        m_exports.ChatChangeAuthTokenSetting(&tokens);
}

void ChatInterface::ChatReconnectCallbacks()
{
    if (m_exports.ChatReconnectCallbacks)
        m_exports.ChatReconnectCallbacks();
}

void ChatInterface::ChatFileShare(Text fileId, Text filePath, Recipients recipients)
{
    // Needs both exports, since the stamp is an argument of the share call. If either is missing,
    // nothing is sent and the caller isn't told.
    if (!m_exports.ChatFileShare || !m_exports.ChatCurrentTimestamp)
        return;
    m_exports.ChatFileShare(fileId, filePath, recipients, m_exports.ChatCurrentTimestamp());
}

void ChatInterface::ChatFileShareAbort(Text fileId)
{
    if (m_exports.ChatFileShareAbort)
        m_exports.ChatFileShareAbort(fileId);
}

void ChatInterface::ChatFileDownload(Text fileId, qint64 fileSize, Text url, Text localPath)
{
    if (m_exports.ChatFileDownload)
        m_exports.ChatFileDownload(fileId, fileSize, url, localPath);
}

void ChatInterface::ChatFileDownloadAbort(Text fileId)
{
    if (m_exports.ChatFileDownloadAbort)
        m_exports.ChatFileDownloadAbort(fileId);
}
