/*
 * Passes requests down to the operation layer and its results back up as signals. Construction
 * connects the network monitor, creates the operation layer, starts the log and then initialises
 * the engine. Changed proxy settings take the same way down, and a demand for a proxy login opens
 * a dialog.
 */
#include "KelmoraConference.h"

#include "NetworkInterface.h"
#include "Proxyscreen.h"
#include "Utilities.h"

#include <QApplication>
#include <QDir>

namespace Support {

int KelmoraConference::logLevel = INFO;
QString KelmoraConference::logFileName;

KelmoraConference *KelmoraConference::getInstance()
{
    static KelmoraConference *instance = new KelmoraConference();
    return instance;
}

QString KelmoraConference::supportLogFileName(const QDate &day)
{
    return QStringLiteral("KelmoraConferenceSupport_%1_%2_%3.log").arg(day.month()).arg(day.day()).arg(day.year());
}

KelmoraConference::KelmoraConference() : QObject(nullptr), utilities(Utilities::getInstance())
{
    // Queued connections look the argument type up by this name at run time.
    qRegisterMetaType<pServerResponse>("pServerResponse");
    NetworkInterface *monitor = NetworkInterface::getInstance();
    connect(monitor, &NetworkInterface::sig_ProxyChanged, this, &KelmoraConference::on_ProxyChanged);
    connect(monitor, &NetworkInterface::sig_NetworkChanged, this, &KelmoraConference::on_NetworkChanged);

    // The object is passed as a pointer because getInstance() must not be called again until this
    // constructor has returned.
    operations = new KelmoraConferenceOperations(this);

    const QString logFolder = utilities->getLogFilePath();
    QDir().mkpath(logFolder);
    logFileName = logFolder + QLatin1Char('/') + supportLogFileName(QDate::currentDate());
    // Logging starts before Init, which may already have a missing CA bundle to report.
    operations->ScreenShareLoggingStart(static_cast<eLogSeverity>(logLevel), logFileName);
    operations->Init();
}

void KelmoraConference::getAccountDetails(const QString &userName, const QString &password)
{
    operations->getAccountDetails(userName, password);
}

void KelmoraConference::uploadCrashLog(const QString &zipFilePath, const QString &description)
{
    operations->uploadCrashLog(zipFilePath, description);
}

void KelmoraConference::OnComplete_GetAccountDetails(pConferenceInfo)
{
    // The account data stops here; the signal reports success alone.
    emit sig_getAccountDetailsCompleted();
}

void KelmoraConference::OnComplete_UploadCrashLog(pServerResponse response)
{
    // The pointer may refer to the operation layer's own not-sent record, so a receiver must not
    // delete it.
    emit sig_crashLogSent(response);
}

void KelmoraConference::on_ProxyChanged()
{
    operations->changeProxySettings();
}

void KelmoraConference::on_NetworkChanged(bool) {}

void KelmoraConference::on_ProxyError()
{
    Proxyscreen dialog(QApplication::activeWindow());
    // Otherwise closing the dialog as the last visible window could end the program.
    dialog.setAttribute(Qt::WA_QuitOnClose, false);
    dialog.setModal(true);
    dialog.exec();
}

void KelmoraConference::OnLoginFailed(QString errorString)
{
    emit sig_loginError(errorString);
}

} // namespace Support
