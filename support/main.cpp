// KelmoraConferenceSupport: started by the main program's crash hook, it
// gathers the crash report, asks the user or sends it silently, and ends when
// its window closes.
#include "MainWindow.h"
#include "RunGuard.h"
#include "SettingsStores.h"

#include <QApplication>

#include <unistd.h>

int main(int argc, char *argv[])
{
    QApplication::setAttribute(Qt::AA_DisableHighDpiScaling);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QString::fromLatin1(SettingsStores::kOrganizationName));
    QApplication::setOrganizationDomain(QString::fromLatin1(SettingsStores::kOrganizationDomain));
    QApplication::setApplicationName(QStringLiteral("KelmoraConferenceSupport"));
    QApplication::setApplicationVersion(QStringLiteral(KC_SUPPORT_VERSION));
    QApplication::setApplicationDisplayName(QStringLiteral("KelmoraConferenceSupport"));

    // Checked before the window gathers anything: a second instance must not
    // move the dumps of the report the first one is sending. The user's id is
    // part of the key, so another user's instance cannot block this one.
    RunGuard guard(QStringLiteral("KelmoraConferenceSupport_") + QString::number(getuid()));
    if (!guard.tryToRun())
        return 0;

    MainWindow window;
    return app.exec();
}
