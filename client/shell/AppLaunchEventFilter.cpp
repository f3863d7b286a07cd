/*
 * Keeps the launch address for later use until a window has been launched; after that, each
 * file-open event raises a modal alert instead.
 */
#include "AppLaunchEventFilter.h"

#include "AlertDialog.h"
#include "AppStartup.h"

#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QScreen>

namespace {

void showAlreadyRunningAlert()
{
    AlertDialog alert(nullptr, 0, 0);
    alert.setTitle(QStringLiteral("Error"));
    alert.setImage(static_cast<AlertType>(2));
    alert.setDescription(QStringLiteral("Another Instance of application is already running"));
    alert.isCenterButton(true);
    // Without a primary screen the alert keeps its default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        alert.move(area.width() / 2 - alert.width() / 2, area.height() / 2 - alert.height() / 2);
    }
    alert.exec();
}

} // namespace

bool AppLaunchEventFilter::eventFilter(QObject *, QEvent *event)
{
    if (event->type() != QEvent::FileOpen)
        return false;
    const auto *fileOpen = static_cast<QFileOpenEvent *>(event);
    StartupState &state = startupState();
    if (state.appLaunched) {
        showAlreadyRunningAlert();
        return false;
    }
    // The URL wins over the file path, and an event carrying neither keeps the earlier value. A
    // second event before launch replaces the first.
    if (!fileOpen->url().isEmpty())
        state.launchUrl = fileOpen->url().toString();
    else if (!fileOpen->file().isEmpty())
        state.launchUrl = fileOpen->file();
    return false;
}
