/*
 * Drives the chat engine through one ChatInterface and reports to the controller by signals. Each
 * request returns a future watcher, and the matching OnComplete slot takes its result, frees the
 * watcher and decides what follows. Start-up is a chain of such slots: init, presence, presence
 * history, message history; sig_chatInitComplete goes out only when the last of these delivers a
 * list. m_chatInitialised gates every link of the chain, so clearing it stops a chain under way.
 * m_busy and m_queued keep init and shutdown from overlapping.
 */
#include "ChatOperations.h"

#include "ChatCallbacks.h"
#include "Folders.h"
#include "MeetingInterface.h"

#include <QFile>

namespace {

const char *const kSourceName = "../chatoperations.cpp";

// A macro rather than a function, so that __func__ and __LINE__ name the place that logs. The
// first variable argument is the printf format.
#define OPS_LOG(severity, ...) MeetingInterface::LogMessage(severity, kSourceName, __func__, __LINE__, __VA_ARGS__)

const char *const kChatServerError = "Unable to connect to Chat Server";
const char *const kFileShareServerError = "Unable to connect to File Share Server";

bool isSuccess(int httpCode) { return httpCode == 200 || httpCode == 204; }

// The result of the watcher that finished (the slot's sender), which is then released.
template <class R>
R takeResult(QObject *sender)
{
    // Gives null when there is no sender or when the watcher holds another result type. The caller
    // then gets R{}: false, a null pointer or a default record, so pointer results need a null
    // check.
    auto *watcher = dynamic_cast<QFutureWatcher<R> *>(sender);
    if (!watcher)
        return R{};
    const R result = watcher->result();
    // Deferred deletion, because the watcher is still emitting the signal being handled. Its
    // address also stays valid, so a slot can still compare sender() with its member after this
    // call.
    watcher->deleteLater();
    return result;
}

} // namespace

ChatOperations::ChatOperations(QObject *controller, ChatInterface *chatInterface)
    : m_controller(controller), m_chatInterface(chatInterface)
{
    // Queued connections can carry a custom record only when its type is registered at run time,
    // so this comes before any connection or request.
    ChatInterface::registerMetaTypes();
    if (!m_chatInterface) {
        // Only an interface created here is initialised here; one passed in is used as it comes.
        m_chatInterface = new ChatInterface();
        m_chatInterface->Init();
    }
    // Ownership passes to this object even for an interface passed in: it is deleted with the
    // other children. It must therefore come from new, and its supplier must not delete it after
    // this object is gone.
    m_chatInterface->setParent(this);

    // The controller is known only as a QObject, so its slots are connected by text. A changed
    // slot name or parameter type still compiles and shows up only as a failed connect at run
    // time.
    if (m_controller) {
        // The emitting thread waits until on_ProxyError has returned. With a blocking-queued
        // connection, emitting on the receiver's own thread would deadlock, so the signal has to
        // come from another thread.
        connect(m_chatInterface, SIGNAL(sig_ProxyRequired(QString, QString)), m_controller,
                SLOT(on_ProxyError(QString, QString)), Qt::BlockingQueuedConnection);
        connect(this, SIGNAL(sig_chatInitComplete()), m_controller, SLOT(on_chatInitComplete()));
        connect(this, SIGNAL(sig_chatUnInitComplete()), m_controller, SLOT(on_chatUnInitComplete()));
        connect(this, SIGNAL(sig_historyStatusListChange(pHistoryStatusList)), m_controller,
                SLOT(on_historyStatusListChange(pHistoryStatusList)));
        connect(this, SIGNAL(sig_displayMessageHistory(pHistoryMessageList, bool)), m_controller,
                SLOT(on_displayMessageHistory(pHistoryMessageList, bool)));
        connect(this, SIGNAL(sig_displayReceivedMessages(pReceivedMessage)), m_controller,
                SLOT(on_displayReceivedMessages(pReceivedMessage)));
        connect(this, SIGNAL(sig_statusChangeReceived(pParticipantPresenceStatus)), m_controller,
                SLOT(on_statusChangeReceived(pParticipantPresenceStatus)));
        connect(this, SIGNAL(sig_fileUnShared(ChatAPIResponse)), m_controller,
                SLOT(on_chatFileUnShared(ChatAPIResponse)));
        connect(this, SIGNAL(sig_fileStatusReceived(pFileShareStatus)), m_controller,
                SLOT(on_chatFileStatusReceived(pFileShareStatus)));
    }
    // The engine thread waits in these until the GUI thread has read its record.
    connect(this, &ChatOperations::ChatAppStatsReceived, this, &ChatOperations::OnChatAppStatsReceived,
            Qt::BlockingQueuedConnection);
    connect(this, &ChatOperations::FileStatusReceived, this, &ChatOperations::OnFileStatusReceived,
            Qt::BlockingQueuedConnection);
    connect(this, &ChatOperations::ChatMessageReceived, this, &ChatOperations::OnChatMessageReceived,
            Qt::BlockingQueuedConnection);
    connect(this, &ChatOperations::StatusChangeReceived, this, &ChatOperations::OnStatusChangeReceived,
            Qt::BlockingQueuedConnection);
    connect(this, &ChatOperations::HTTPError, this, &ChatOperations::OnChatHTTPError, Qt::BlockingQueuedConnection);
}

ChatOperations::~ChatOperations() = default;

MeetingServer ChatOperations::chatServer(const ConferenceInfo &info)
{
    MeetingServer server;
    if (!info.MeetingServerList.empty())
        server = info.MeetingServerList.front();
    // No break, so a later primary entry replaces an earlier one: for A, B (primary), C (primary)
    // the result is C. With no primary entry the first one, set above, remains, and an empty list
    // leaves the default record.
    for (const MeetingServer &entry : info.MeetingServerList)
        if (entry.IsPrimary)
            server = entry;
    return server;
}

ChatConfig ChatOperations::buildConfig(const ConferenceInfo &info, int meetingParticipantId, void *userData)
{
    ChatConfig config;
    config.participantName = info.FirstName + " " + info.LastName;
    // The engine takes both identifiers as decimal text: 42 becomes "42".
    config.participantID = QString::number(meetingParticipantId, 10).toStdString();
    config.sessionID = info.SessionID;
    config.meetingID = QString::number(info.Meeting.MeetingUID, 10).toStdString();
    const MeetingServer server = chatServer(info);
    config.serverType = server.ServerName;
    config.serverBaseURL = server.BaseUrl;
    config.pubNubPubKey = server.HeaderKey1;
    config.pubNubSubKey = server.HeaderKey2;
    config.firebaseAuthKey = server.SecurityToken1;
    config.fileShareAuthKey = info.Meeting.FileShareSecurityToken;
    config.fileShareBaseURL = info.Meeting.FileShareURL;
    // The bundle's CA file, as for the REST requests: TLS stays verified against
    // the program's own trust list when it ships one.
    const QString bundle = Folders::resourceFolder() + QStringLiteral("/cacert.pem");
    config.sslCertificate = QFile::exists(bundle) ? bundle.toStdString() : std::string();
    config.userData = userData;
    const int limit = info.FileTransferBWLimitkbps;
    // A limit outside 4 to 4096 is replaced by the default, not clamped to the nearest bound: 4
    // and 4096 are kept, while 0, 3 and 5000 all become 512.
    config.fileBandwidthLimit = (limit >= 4 && limit <= 4096) ? limit : 512;
    const int trigger = info.FileTransferBWLimitTriggerKB;
    // Only a lower bound here: 1024 and above is kept, 1023 or less becomes 10240.
    config.fileBWTriggerSize = trigger >= 1024 ? trigger : 10240;
    config.statusCallback = chatStatusChangeCallback;
    config.messageCallback = chatMessageCallback;
    config.httpErrorCallback = chatHTTPErrorCallback;
    config.fileStatusCallback = chatFileStatusCallback;
    config.statsCallback = chatAppStatsCallback;
    return config;
}

// The kind is used directly as the index, so the table must keep the order of the enumeration's
// values, and a new kind needs its entry at the same position. Kind 8 gives "CHAT_FILE_NOT_FOUND";
// the 17 entries cover 0 to 16, and -1 or 17 falls back to the unknown-error name.
const char *ChatOperations::kindName(int kind)
{
    static const char *const names[] = {
        "CHAT_MESSAGE_SENT",           "CHAT_MESSAGE_FAILED",       "CHAT_MESSAGE_RECEPTION_SUCCESS",
        "CHAT_MESSAGE_RECEPTION_FAILED", "CHAT_STATUS_UPDATE_SUCCESS", "CHAT_STATUS_UPDATE_FAILED",
        "CHAT_STATUS_MESSAGE_SENT",    "CHAT_STATUS_SENDING_FAILED", "CHAT_FILE_NOT_FOUND",
        "CHAT_FILE_UPLOAD_SUCCESS",    "CHAT_FILE_UPLOAD_FAILED",   "CHAT_FILE_DELETE_SUCCESS",
        "CHAT_FILE_DELETE_FAILED",     "CHAT_FILE_ABORT_FAILED",    "CHAT_API_UNKNOWN_ERROR",
        "CHAT_FILE_DOWNLOAD_SUCCESS",  "CHAT_FILE_DOWNLOAD_FAILED",
    };
    if (kind < 0 || kind >= int(sizeof(names) / sizeof(names[0])))
        return "CHAT_API_UNKNOWN_ERROR";
    return names[kind];
}

QString ChatOperations::errorTextForKind(int kind)
{
    switch (kind) {
    case CHAT_FILE_UPLOAD_FAILED:
    case CHAT_FILE_DELETE_FAILED:
    case CHAT_FILE_ABORT_FAILED:
    case CHAT_FILE_DOWNLOAD_FAILED:
        return QString::fromLatin1(kFileShareServerError);
    case CHAT_FILE_NOT_FOUND:
        return QStringLiteral("Error in Opening file");
    // Message and presence failures, as well as unknown kinds, get the chat server text.
    default:
        return QString::fromLatin1(kChatServerError);
    }
}

template <class W>
void ChatOperations::release(W *&watcher)
{
    // A finished watcher of the same kind is no longer needed; a running one
    // releases itself in its completion slot.
    if (watcher && watcher->isFinished())
        watcher->deleteLater();
    // Cleared in both cases. When a running watcher finishes later, its slot finds that sender()
    // is not the member and leaves the newer watcher's pointer alone.
    watcher = nullptr;
}

// --- initialisation and shutdown ---------------------------------------------------

void ChatOperations::runSerialised(std::function<void()> operation)
{
    if (m_busy) {
        OPS_LOG(INFO, "Chat init or uninit in progress, request queued");
        m_queued.append(std::move(operation));
        return;
    }
    // Set before the call, so a request made from inside the operation is queued instead of
    // starting a second one.
    m_busy = true;
    operation();
}

// Starts the oldest waiting request, one per completion. With an init running and an uninit and
// another init queued, the first completion starts the uninit, and the uninit's completion starts
// the second init.
void ChatOperations::finishSerialised()
{
    m_busy = false;
    if (m_queued.isEmpty())
        return;
    // Taken off the list before it runs, so a request it adds goes behind the remaining ones.
    std::function<void()> next = m_queued.takeFirst();
    m_busy = true;
    next();
}

void ChatOperations::chatInit(ConferenceInfo *info, int meetingParticipantId, const QMap<QString, QString> &)
{
    // Built now and captured by value: the operation may start much later, when `info` has changed
    // or is gone. A null `info` yields a default configuration.
    const ChatConfig config = info ? buildConfig(*info, meetingParticipantId, this) : ChatConfig();
    runSerialised([this, config] { startInit(config); });
}

void ChatOperations::startInit(ChatConfig config)
{
    // Reset for each session, so that its first message history announces sig_chatInitComplete
    // again.
    m_historyDelivered = false;
    m_chatConfig = config;
    m_initWatcher = m_chatInterface->ChatInit(m_chatConfig, this);
}

void ChatOperations::OnComplete_ChatInit()
{
    const bool called = takeResult<bool>(sender());
    m_initWatcher = nullptr;
    if (!called) {
        OPS_LOG(ERROR, "Chat engine not available, chat not initialised");
        // A failed init must also finish, or the requests queued behind it would never start.
        finishSerialised();
        return;
    }
    // The proxy settings go in ahead of the presence request, the first one sent after init.
    m_chatInterface->ChatChangeProxySettings(ChatInterface::GetProxySetting());
    // Must precede the presence call, which returns at once while this flag is false.
    m_chatInitialised = true;
    chatSetPresenceStatus(QStringLiteral("Online"), QString());
    // This may start a queued shutdown right away. The presence request just sent then completes
    // with m_chatInitialised false, and its slot ends the chain.
    finishSerialised();
}

void ChatOperations::chatUnInit()
{
    OPS_LOG(INFO, "chatUnInit initiated");
    runSerialised([this] { startUnInit(); });
}

void ChatOperations::startUnInit()
{
    m_historyDelivered = false;
    // Cleared before the engine call, so start-up requests still in flight go no further when they
    // complete.
    m_chatInitialised = false;
    m_unInitWatcher = m_chatInterface->ChatUnInit(this);
}

void ChatOperations::OnComplete_ChatUnInit()
{
    if (QObject *watcher = sender())
        watcher->deleteLater();
    m_unInitWatcher = nullptr;
    OPS_LOG(INFO, "chatUnInit finished");
    // Emitted while m_busy is still set: a receiver that calls chatInit directly from its slot
    // only queues it, and finishSerialised below picks up the queue.
    emit sig_chatUnInitComplete();
    finishSerialised();
}

// --- start-up chain -------------------------------------------------------------------

void ChatOperations::chatSetPresenceStatus(QString status, QString recipient)
{
    if (!m_chatInitialised)
        return;
    release(m_presenceWatcher);
    m_presenceWatcher = m_chatInterface->ChatSetPresenceStatus(status, recipient, this);
}

void ChatOperations::OnComplete_ChatSetPresenceStatus()
{
    ChatAPIResponse *response = takeResult<ChatAPIResponse *>(sender());
    if (sender() == m_presenceWatcher)
        m_presenceWatcher = nullptr;
    // Only a status that was really sent continues the chain. A shutdown in the meantime, a
    // missing response or any other kind ends it here.
    if (!m_chatInitialised || !response || response->responseKind != CHAT_STATUS_MESSAGE_SENT)
        return;
    release(m_statusHistoryWatcher);
    m_statusHistoryWatcher = m_chatInterface->ChatGetStatusHistory(this);
}

void ChatOperations::OnComplete_ChatGetStatusHistory()
{
    HistoryStatusList *list = takeResult<HistoryStatusList *>(sender());
    if (sender() == m_statusHistoryWatcher)
        m_statusHistoryWatcher = nullptr;
    if (!m_chatInitialised || !list)
        return;
    emit sig_historyStatusListChange(list);
    // The list is passed on whatever its response kind, but only a successful one leads to the
    // message history. The flag is tested again because a receiver of the signal above may have
    // called chatUnInit.
    if (list->response.responseKind == CHAT_STATUS_UPDATE_SUCCESS && m_chatInitialised)
        chatGetLimitedPublicMessageHistory(25);
}

void ChatOperations::chatGetLimitedPublicMessageHistory(int count)
{
    if (!m_chatInitialised)
        return;
    release(m_historyWatcher);
    m_historyWatcher = m_chatInterface->ChatGetLimitedPublicMessageHistory(count, this);
}

void ChatOperations::OnComplete_ChatGetLimitedPublicMessageHistory()
{
    HistoryMessageList *list = takeResult<HistoryMessageList *>(sender());
    if (sender() == m_historyWatcher)
        m_historyWatcher = nullptr;
    if (!m_chatInitialised || !list)
        return;
    // Only the first history of a session completes the start-up, and the controller hears of that
    // before it gets the list. Later calls of chatGetLimitedPublicMessageHistory just deliver
    // their messages.
    if (!m_historyDelivered)
        emit sig_chatInitComplete();
    emit sig_displayMessageHistory(list, true);
    m_historyDelivered = true;
}

// --- requests -------------------------------------------------------------------------

void ChatOperations::chatSendMessage(QString message, Recipients recipients)
{
    // Sends may overlap. Each watcher frees itself in its completion slot, and the member follows
    // only the latest one.
    m_sendWatcher = m_chatInterface->ChatSendMessage(message.toUtf8().toStdString(), recipients, this);
}

void ChatOperations::OnComplete_ChatSendMessage()
{
    ChatAPIResponse *response = takeResult<ChatAPIResponse *>(sender());
    if (sender() == m_sendWatcher)
        m_sendWatcher = nullptr;
    // A missing response counts as code 0, which ends up as the connection error below.
    const int code = response ? response->httpCode : 0;
    if (isSuccess(code))
        return;
    // Refused credentials have their own signal, so that receivers can tell them from an
    // unreachable server.
    if (code == 401 || code == 403) {
        OPS_LOG(ERROR, "SERVER_PERMISSION_DENIED");
        emit sig_authHTTPError();
        return;
    }
    OPS_LOG(ERROR, "%s", kChatServerError);
    emit sig_chatHTTPError(QString::fromLatin1(kChatServerError));
}

// Starts the transfer without a completion slot; file status comes in as engine events through
// OnFileStatusReceived.
void ChatOperations::chatFileShare(QString fileId, QString filePath, Recipients recipients)
{
    m_chatInterface->ChatFileShare(fileId.toStdString(), filePath.toUtf8().toStdString(), recipients);
}

void ChatOperations::chatFileShareAbort(QString fileId) { m_chatInterface->ChatFileShareAbort(fileId.toStdString()); }

void ChatOperations::chatFileUnShare(QString fileId, QString fileName, Recipients recipients)
{
    m_unShareWatcher =
        m_chatInterface->ChatFileUnShare(fileId.toStdString(), fileName.toUtf8().toStdString(), recipients, this);
}

void ChatOperations::OnComplete_ChatFileUnShare()
{
    const ChatAPIResponse response = takeResult<ChatAPIResponse>(sender());
    if (sender() == m_unShareWatcher)
        m_unShareWatcher = nullptr;
    if (isSuccess(response.httpCode)) {
        emit sig_fileUnShared(response);
        return;
    }
    OPS_LOG(ERROR, "%s", kFileShareServerError);
    emit sig_chatHTTPError(QString::fromLatin1(kFileShareServerError));
}

void ChatOperations::chatFileDownload(QString fileId, qint64 size, QString url, QString localPath)
{
    m_chatInterface->ChatFileDownload(fileId.toStdString(), size, url.toStdString(), localPath.toUtf8().toStdString());
}

void ChatOperations::chatFileDownloadAbort(QString fileId)
{
    m_chatInterface->ChatFileDownloadAbort(fileId.toStdString());
}

qint64 ChatOperations::chatCurrentTimestamp() { return m_chatInterface->ChatCurrentTimestamp(); }

void ChatOperations::chatChangeProxySettings()
{
    m_chatInterface->ChatChangeProxySettings(ChatInterface::GetProxySetting());
}

void ChatOperations::chatChangeAuthTokenSetting(ConferenceInfo *info, const QMap<QString, QString> &tokens)
{
    const MeetingServer server = info ? chatServer(*info) : MeetingServer();
    // JWToken serves as the key into `tokens`, not as the token itself. The value found goes into
    // all three fields of the record; a key that is absent gives an empty string.
    const std::string token = tokens.value(QString::fromStdString(server.JWToken)).toStdString();
    ChatAuthTokenSetting record;
    record.chatToken = token;
    record.remoteCtrlToken = token;
    record.fileShareToken = token;
    m_chatInterface->ChatChangeAuthTokenSetting(record);
}

void ChatOperations::chatReconnectCallbacks() { m_chatInterface->ChatReconnectCallbacks(); }

// --- engine events ---------------------------------------------------------------------

void ChatOperations::OnChatHTTPError(ChatAPIResponse response)
{
    OPS_LOG(ERROR, "OnChatHTTPError - %d", response.httpCode);
    if (response.httpCode == 401 || response.httpCode == 403) {
        OPS_LOG(ERROR, "SERVER_PERMISSION_DENIED");
        emit sig_authHTTPError();
        return;
    }
    OPS_LOG(INFO, "%s", kindName(response.responseKind));
    emit sig_chatHTTPError(errorTextForKind(response.responseKind));
}

void ChatOperations::OnChatAppStatsReceived(MeetingStatistics statistics) { emit sig_uploadMeetingStat(statistics); }

// Runs on the GUI thread while the engine thread waits, so a directly connected receiver reads the
// record in time. Receivers must copy what they need, as the pointer is only assured until this
// slot returns.
void ChatOperations::OnFileStatusReceived(pFileShareStatus status) { emit sig_fileStatusReceived(status); }

void ChatOperations::OnChatMessageReceived(pReceivedMessage message) { emit sig_displayReceivedMessages(message); }

void ChatOperations::OnStatusChangeReceived(pParticipantPresenceStatus status)
{
    emit sig_statusChangeReceived(status);
}
