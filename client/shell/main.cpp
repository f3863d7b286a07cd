#include "AppHotKeyHandler.h"
#include "AppLaunchEventFilter.h"
#include "AppLaunchTimer.h"
#include "AppStartup.h"
#include "CrashHandler.h"
#include "KelmoraConference.h"
#include "LogMessageHandler.h"
#include "PlatformUtilities.h"
#include "QHotkey.h"
#include "QKelmoraConferenceApplication.h"
#include "SessionControllerLink.h"
#include "applicationEvents.h"
#include "SettingsStores.h"
#include "SingleInstance.h"
#include "Utilities.h"

#include <QDebug>
#include <QDir>
#include <QKeySequence>

#include <cstdio>
#include <memory>

namespace {

// Esc follows the session controller's requests (registered only while this
// computer is remote controlled). Ctrl+Shift+S stays registered for the whole
// run: it only matters while sharing, and must still work after a
// remote-control session has ended.
void connectHotKeysToController(QHotkey *escape)
{
    if (SessionControllerLink *controller = SessionControllerLink::obtain())
        QObject::connect(controller, &SessionControllerLink::sig_registerHotKey, escape,
                         &QHotkey::on_registerHotKey);
    else
        qWarning() << "Session controller not available: Esc hot key stays unregistered";
}

} // namespace

int main(int argc, char *argv[])
{
    AppHotKeyHandler *hotKeyHandler = new AppHotKeyHandler();

    disableHighDpiScaling();

    const OSVersion version = getOSVersion();
    qDebug().noquote() << QStringLiteral("OS Version - %1 %2 %3").arg(version.major).arg(version.minor).arg(version.patch);

    QKelmoraConferenceApplication app(argc, argv);

    // The dock icon has no counterpart on a Linux desktop.
    qDebug() << "Dock click handler not available on this platform";

    qInstallMessageHandler(logMessageHandler);
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setOrganizationName(QString::fromLatin1(SettingsStores::kOrganizationName));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(SettingsStores::kOrganizationDomain));
    QCoreApplication::setApplicationName(QString::fromLatin1(SettingsStores::kApplicationName));
    QCoreApplication::setApplicationVersion(QStringLiteral("10.0.127"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("KelmoraConference"));

    // The session controller is created on first use, by the first window or
    // shell service that asks for it.
    SessionControllerLink::setFactory(&KelmoraConference::getInstanceLink);

    CrashHandler::instance()->init(QDir(Utilities::getInstance()->getLogFilePath()).absolutePath());

    const QStringList arguments = QCoreApplication::arguments();
    app.installEventFilter(new AppLaunchEventFilter());
    qDebug().noquote() << "KelmoraConference Application Input Arguments Count: " + QString::number(arguments.size());

    // One program per user: a later start hands its arguments over and ends.
    auto *singleInstance = new SingleInstance(&app);
    if (SingleInstance::handToRunningInstance(arguments) ||
        (!singleInstance->listen() && SingleInstance::handToRunningInstance(arguments))) {
        const char text[] = "KelmoraConference is already running: the arguments were handed to it, this start ends";
        qInfo() << text;
        std::fprintf(stderr, "%s\n", text);
        return 0;
    }

    if (runStartPath(arguments)) {
        new AppLaunchTimer();
        qDebug() << "Application Argument Check Timer start";
    }

    applicationEvents sessionEvents;

    auto escape = std::make_unique<QHotkey>(QKeySequence(QStringLiteral("esc")), false);
    QObject::connect(escape.get(), &QHotkey::activated, hotKeyHandler, &AppHotKeyHandler::onESCKeyPressed);
    connectHotKeysToController(escape.get());
    auto ctrlShiftS = std::make_unique<QHotkey>(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), true);
    QObject::connect(ctrlShiftS.get(), &QHotkey::activated, hotKeyHandler,
                     &AppHotKeyHandler::onCtrlShiftSKeyPressed);

    return app.exec();
}
