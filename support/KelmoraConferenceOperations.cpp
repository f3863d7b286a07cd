/*
 * Runs the account check and the crash-log upload through the engine and turns each outcome into a
 * signal to the receiver. Each request puts a watcher into the pending list; once it has finished,
 * the matching completion slot takes it out, reads the result and emits. Init gathers the server
 * address, proxy data and CA bundle into the configuration the engine is given.
 */
#include "KelmoraConferenceOperations.h"

#include "ConfigFileParser.h"
#include "KelmoraConference.h"
#include "NetworkInterface.h"
#include "Utilities.h"

#include <QFileInfo>
#include <QtConcurrent>

namespace Support {

namespace {

constexpr const char *kSourceName = "../kelmoraconferenceoperations";
constexpr uint32_t kHttpOk = 200;
constexpr uint32_t kHttpUnauthorized = 401;
constexpr int32_t kServiceSuccess = 1;

} // namespace

// The proxy signal has to come from a worker thread: a blocking queued connection deadlocks when
// sender and receiver share a thread.
KelmoraConferenceOperations::KelmoraConferenceOperations(KelmoraConference *receiver)
    : QObject(nullptr), receiver(receiver), meeting(new MeetingInterface()),
      parser(ConfigFileParser::getInstance())
{
    // Stands in for a null upload answer. As a member it outlives the slot that emits its address.
    notSent.ResponseStatus = 0;
    notSent.StatusCode = 0;
    notSent.HttpResponseCode = 0;
    notSent.Description = "Crash log not sent";

    connect(this, &KelmoraConferenceOperations::sig_AccountDetailFailed, receiver, &KelmoraConference::OnLoginFailed);
    connect(this, &KelmoraConferenceOperations::sig_AccountDetailReceived, receiver,
            &KelmoraConference::OnComplete_GetAccountDetails);
    connect(this, &KelmoraConferenceOperations::sig_UploadCrashLog, receiver,
            &KelmoraConference::OnComplete_UploadCrashLog);
    // The task waits until the proxy-login dialog has run on the GUI thread.
    connect(meeting, &MeetingInterface::sig_ProxyRequired, receiver, &KelmoraConference::on_ProxyError,
            Qt::BlockingQueuedConnection);
}

void KelmoraConferenceOperations::Init()
{
    const QString url =
        parser->getConfigElementsValue(QStringLiteral("TandrelSettings"), QStringLiteral("WebConferenceURL"));
    const ProxyConfiguration proxy = NetworkInterface::getInstance()->getProxyConfiguration();
    const QString caBundle = Utilities::getInstance()->getResourceFolderPath() + QStringLiteral("/cacert.pem");
    // A missing bundle is only logged; initialisation goes on with the same path.
    if (!QFileInfo::exists(caBundle))
        MeetingInterface::LogMessage(ERROR, kSourceName, __func__, __LINE__,
                                     "CA bundle missing - %s: no request can succeed", qUtf8Printable(caBundle));

    configuration.serverURL = url.toUtf8().toStdString();
    configuration.enableProxy = proxy.enabled;
    configuration.proxyURL = proxy.proxyURL.toStdString();
    configuration.proxyUserName = proxy.userName.toStdString();
    configuration.proxyPassword = proxy.password.toStdString();
    configuration.sslCertificate = caBundle.toUtf8().toStdString();
    meeting->Init(configuration);
}

void KelmoraConferenceOperations::ScreenShareLoggingStart(eLogSeverity severity, const QString &logFile)
{
    meeting->ScreenShareLoggingStart(severity, logFile.toUtf8().constData());
}

void KelmoraConferenceOperations::changeProxySettings()
{
    // The settings come from the engine itself; the configuration filled by Init is not changed
    // here.
    meeting->changeProxySettings(meeting->GetProxySetting());
}

void KelmoraConferenceOperations::getAccountDetails(const QString &userName, const QString &password)
{
    pending.append(meeting->GetAccountDetails(userName.toUtf8().toStdString(), password.toUtf8().toStdString(),
                                              std::string(), CallbackInfo_s{}, this));
}

void KelmoraConferenceOperations::uploadCrashLog(const QString &zipFilePath, const QString &description)
{
    const QFileInfo zip(zipFilePath);
    // Also catches a path that names a folder and an archive of zero bytes.
    if (!zip.isFile() || zip.size() == 0) {
        // The engine would send an empty archive for a missing file; the
        // report is lost either way, so it is reported as not sent.
        MeetingInterface::LogMessage(ERROR, kSourceName, __func__, __LINE__, "No crash log archive to upload");
        auto *watcher = new QFutureWatcher<ServerResponse *>();
        // Connected before setFuture, since a task this short could finish before a later
        // connection is made.
        connect(watcher, &QFutureWatcherBase::finished, this, &KelmoraConferenceOperations::OnComplete_UploadCrashLog);
        // The null result sends this failure down the normal path: the completion slot swaps it
        // for the not-sent record, and the signal comes after this call has returned, not during
        // it.
        watcher->setFuture(QtConcurrent::run([]() -> ServerResponse * { return nullptr; }));
        pending.append(watcher);
        return;
    }
    // The path uses the file system's encoding, the description UTF-8.
    pending.append(meeting->UploadCrashLog(QFile::encodeName(zipFilePath).toStdString(),
                                           description.toUtf8().toStdString(), CallbackInfo_s{}, this));
}

// Works only inside a slot called by the watcher's own signal, because sender() is null otherwise.
// R must be the watcher's result type; the static_cast does not check it.
template <class R>
R KelmoraConferenceOperations::takeResult()
{
    auto *watcher = static_cast<QFutureWatcher<R> *>(sender());
    pending.removeOne(watcher);
    // The watcher is still emitting its signal, so it must not be deleted at once; the delay also
    // keeps it alive for the result read below.
    watcher->deleteLater();
    return watcher->result();
}

// An empty string means success. HTTP 401 gives the credentials message; HTTP 200 with status code
// 1 succeeds, but HTTP 200 with status code 0 is "Login Failed", as is a null answer.
QString KelmoraConferenceOperations::accountError(const ConferenceInfo *answer)
{
    if (!answer)
        return QStringLiteral("Login Failed");
    if (answer->Response.HttpResponseCode == kHttpUnauthorized)
        return QStringLiteral("Invalid Username and/or Password");
    if (answer->Response.HttpResponseCode == kHttpOk && answer->Response.StatusCode == kServiceSuccess)
        return QString();
    return QStringLiteral("Login Failed");
}

void KelmoraConferenceOperations::OnComplete_GetAccountDetails()
{
    ConferenceInfo *answer = takeResult<ConferenceInfo *>();
    const QString error = accountError(answer);
    if (!error.isEmpty()) {
        // HTTP 0 in the log means that there was no answer at all.
        MeetingInterface::LogMessage(ERROR, kSourceName, __func__, __LINE__, "Account details failed - HTTP %u",
                                     answer ? answer->Response.HttpResponseCode : 0u);
        emit sig_AccountDetailFailed(error);
        return;
    }
    emit sig_AccountDetailReceived(answer);
}

void KelmoraConferenceOperations::OnComplete_UploadCrashLog()
{
    ServerResponse *answer = takeResult<ServerResponse *>();
    // The receiver always gets a record, never null.
    emit sig_UploadCrashLog(answer ? answer : &notSent);
}

} // namespace Support
