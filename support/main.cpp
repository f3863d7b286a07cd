// KelmoraConferenceSupport: started by the main program's crash hook, it
// gathers the crash report, asks the user or sends it silently, and ends when
// its window closes.
#include "MainWindow.h"
#include "RunGuard.h"
#include "SettingsStores.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_terminationPipe[2] = {-1, -1};

void onTermination(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_terminationPipe[1], &byte, 1);
}

// SIGTERM and SIGINT (a logout, a session manager) end the event loop, so
// the guard is given up and no crash folder or zip is left behind.
void quitOnTermination(QApplication &app)
{
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_terminationPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_terminationPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const ssize_t read = ::read(g_terminationPipe[0], &byte, 1);
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->inherits("MainWindow"))
                window->close();
        QCoreApplication::quit();
    });
    struct sigaction action{};
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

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

    quitOnTermination(app);
    MainWindow window;
    return app.exec();
}
