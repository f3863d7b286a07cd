/*
 * Chooses and opens the first window of the process. runStartPath() sends a launch with a URL
 * argument to launchFromUrlArgument() and one without to resumeAfterUpdate(), which may find
 * nothing to resume. A window that cannot be created leads to a delayed exit with code 1. The
 * routes share g_state: parseSsoLaunchUrl() or the resume path fills in the sign-on fields and
 * launchHomeDialog(true) hands them to the window, so they must be set before that call.
 */
#include "AppStartup.h"

#include "LaunchWindows.h"
#include "SettingsStores.h"
#include "Utilities.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {

StartupState g_state;

// Quitting on the last window is off, so a launch that opened nothing would
// leave an invisible process that never ends.
void endWithoutWindow(const char *what)
{
    qWarning().noquote() << QStringLiteral("%1 could not be opened; no window is open, so KelmoraConference ends")
                                .arg(QLatin1String(what));
    // exit() has no effect until the event loop runs, and the start path may run before that, so
    // the call waits in a zero timer until the loop picks it up.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(1); });
}

QUrlQuery launchQuery(const QStringList &arguments)
{
    // value(1) yields an empty string when there is no second argument, so the query is empty and
    // each lookup returns an empty value.
    const QString url = arguments.value(1);
    return QUrlQuery(QUrl(url, QUrl::TolerantMode).query(QUrl::PrettyDecoded));
}

QString queryValue(const QUrlQuery &query, const char *name)
{
    return query.queryItemValue(QString::fromLatin1(name), QUrl::PrettyDecoded);
}

void startRemotePresenterWindow(const QString &sessionId, const QString &meetingId, const QString &viewerId,
                                const QString &applicationId, const QString &token)
{
    LaunchWindows *windows = LaunchWindows::instance();
    QWidget *window = windows ? windows->createRemotePresenterWindow() : nullptr;
    g_state.remotePresenterWindow = window;
    if (!window) {
        endWithoutWindow("The remote presenter window");
        return;
    }
    window->hide();
    windows->startRemotePresenter(window, sessionId, meetingId, viewerId, applicationId, token);
}

} // namespace

StartupState &startupState()
{
    return g_state;
}

void resetStartupState()
{
    g_state = StartupState();
}

void disableHighDpiScaling()
{
    QCoreApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
    auto store = SettingsStores::open(SettingsStores::Store::StartUp);
    store->setValue(QStringLiteral("EnableHighDpiScaling"), false);
}

QString maskedLaunchUrl(const QString &url)
{
    QUrl parsed(url, QUrl::TolerantMode);
    QUrlQuery query(parsed.query(QUrl::PrettyDecoded));
    bool masked = false;
    for (const char *secret : {"token", "idptoken"}) {
        const QString name = QString::fromLatin1(secret);
        if (!query.hasQueryItem(name))
            continue;
        // Every occurrence is masked and the count is kept, but the masked items move to the end:
        // "?token=a&x=1&token=b" becomes "?x=1&token=*****&token=*****".
        const QList<QString> values = query.allQueryItemValues(name);
        query.removeAllQueryItems(name);
        for (int i = 0; i < values.size(); ++i)
            query.addQueryItem(name, QStringLiteral("*****"));
        masked = true;
    }
    // Without a secret item the caller gets its own text back, not one rebuilt by QUrl.
    if (!masked)
        return url;
    parsed.setQuery(query);
    return parsed.toString();
}

void launchHomeDialog(bool sso)
{
    // Set before the window is created, so a failed attempt counts as a launch too and
    // runStartPath() does not ask for the timer.
    g_state.appLaunched = true;
    LaunchWindows *windows = LaunchWindows::instance();
    QWidget *home = windows ? windows->createHomeDialog() : nullptr;
    g_state.homeDialog = home;
    if (!home) {
        endWithoutWindow("The home window");
        return;
    }
    home->show();
    if (sso)
        windows->setSSOLoginCredentials(home, g_state.ssoIdpToken, g_state.ssoUserEmail, g_state.ssoIdpId);
    else
        windows->setSSOLoginCredentials(home, QString(), QString(), QString());
    // The window is known here only as a QWidget, which has no onQuitApp(), so the slot is given
    // by name and looked up at run time.
    QObject::connect(qApp, SIGNAL(aboutToQuit()), home, SLOT(onQuitApp()));
}

bool parseSsoLaunchUrl(const QStringList &arguments)
{
    const QUrlQuery query = launchQuery(arguments);
    // Stored even when empty: a URL without a token clears an earlier token but leaves the stored
    // email and provider as they were.
    g_state.ssoIdpToken = queryValue(query, "idptoken");
    if (g_state.ssoIdpToken.isEmpty())
        return false;
    qDebug() << "SSO Application Launch";
    g_state.ssoUserEmail = queryValue(query, "useremail");
    qDebug().noquote() << "User email: " + g_state.ssoUserEmail;
    g_state.ssoIdpId = queryValue(query, "idp");
    qDebug().noquote() << "Identity Provider ID: " + g_state.ssoIdpId;
    return true;
}

void launchRemotePresenter(const QStringList &arguments)
{
    g_state.appLaunched = true;
    qDebug() << "Remote Presenter Application Launch";
    qDebug().noquote() << "Input Argument: " + maskedLaunchUrl(arguments.value(1));
    const QUrlQuery query = launchQuery(arguments);
    const QString sessionId = queryValue(query, "sessionid");
    qDebug().noquote() << "Session ID: " + sessionId;
    const QString meetingId = queryValue(query, "meetingid");
    qDebug().noquote() << "Meeting ID: " + meetingId;
    const QString token = queryValue(query, "token");
    const QString viewerId = queryValue(query, "viewerid");
    qDebug().noquote() << "Viewer ID : " + viewerId;
    const QString applicationId = queryValue(query, "applicationid");
    qDebug().noquote() << "Application ID : " + applicationId;
    startRemotePresenterWindow(sessionId, meetingId, viewerId, applicationId, token);
}

void resumeAfterUpdate()
{
    auto handOver = SettingsStores::open(SettingsStores::Store::HandOver);
    // Has to come before the first read below, so that migrated values are seen in this same
    // start.
    SettingsStores::migrateLegacyHandOver(*handOver);
    if (!handOver->value(QStringLiteral("AutoUpdateComplete")).toBool())
        return;
    qDebug() << "Application Update Status:  " << "true";

    const QString sessionId = handOver->value(QStringLiteral("SessionID")).toString();
    if (sessionId.isEmpty()) {
        const QString token = Utilities::getInstance()->decryptWithMachineKey(handOver->value(QStringLiteral("IDPToken")).toString());
        // Returning here leaves appLaunched false, so runStartPath() returns true and the launch
        // timer takes over.
        if (token.isEmpty())
            return;
        qDebug() << "Kelmora Conference Application Launch - Chicklet";
        // The stored token is the decoded one; the home window decodes Base64 again.
        g_state.ssoIdpToken = QString::fromLatin1(token.toUtf8().toBase64());
        g_state.ssoUserEmail = handOver->value(QStringLiteral("IDPEmail")).toString();
        g_state.ssoIdpId = handOver->value(QStringLiteral("IDPID")).toString();
        // Removed and synced before the window opens, so a later start does not resume the same
        // sign-on again.
        for (const char *key : {"IDPToken", "IDPEmail", "IDPID"})
            handOver->remove(QString::fromLatin1(key));
        handOver->sync();
        launchHomeDialog(true);
        return;
    }

    qDebug() << "Remote Presenter Application Launch";
    qDebug().noquote() << "Meeting Session ID: " + sessionId;
    const QString meetingId = handOver->value(QStringLiteral("MeetingID")).toString();
    const QString viewerId = handOver->value(QStringLiteral("RemotePresenterViewerID")).toString();
    const QString authToken = Utilities::getInstance()->decryptWithMachineKey(handOver->value(QStringLiteral("AuthToken")).toString());
    const QString applicationId = handOver->value(QStringLiteral("ApplicationID")).toString();
    // The values are already in locals, so the stored copies can go before the session starts and
    // are not resumed a second time.
    for (const char *key : {"SessionID", "MeetingID", "RemotePresenterViewerID", "AuthToken", "ApplicationID"})
        handOver->remove(QString::fromLatin1(key));
    handOver->sync();
    // startRemotePresenterWindow() does not touch this flag, so each of its callers sets it first.
    g_state.appLaunched = true;
    startRemotePresenterWindow(sessionId, meetingId, viewerId, applicationId, authToken);
}

void launchFromUrlArgument(const QStringList &arguments)
{
    if (parseSsoLaunchUrl(arguments))
        launchHomeDialog(true);
    else
        launchRemotePresenter(arguments);
}

bool runStartPath(const QStringList &arguments)
{
    if (arguments.size() < 2)
        resumeAfterUpdate();
    else
        launchFromUrlArgument(arguments);
    // True for a single argument when nothing was resumed; with a URL argument it is false, since
    // that route has set appLaunched.
    return !g_state.appLaunched && arguments.size() < 2;
}
