/*
 * Creates the home and presenter windows for the start-up code and passes its calls on to them.
 * Windows travel as plain QWidget pointers, so each call first casts to the type it needs and does
 * nothing when the cast fails. A static object registers the single instance during static
 * initialization.
 */
#include "HomeLaunchWindows.h"

#include "KelmoraConferenceHomeDialog.h"
#include "RemotePresenterWindow.h"

extern "C" {
int kcHomeLaunchWindowsAnchor = 0;
}

namespace {

KelmoraConferenceHomeDialog *asHome(QWidget *window)
{
    // Gives null for a null pointer or another kind of window, which callers test before use.
    return qobject_cast<KelmoraConferenceHomeDialog *>(window);
}

// Registers the home window with the start-up before main() runs.
struct Registration {
    // Members are built before the constructor body runs, so the address passed on belongs to a
    // finished object.
    Registration() { LaunchWindows::setInstance(&windows); }
    HomeLaunchWindows windows;
};
Registration g_registration;

}  // namespace

QWidget *HomeLaunchWindows::createHomeDialog()
{
    return new KelmoraConferenceHomeDialog(nullptr);
}

void HomeLaunchWindows::setSSOLoginCredentials(QWidget *homeDialog, const QString &token, const QString &email,
                                               const QString &idpId)
{
    if (KelmoraConferenceHomeDialog *home = asHome(homeDialog))
        home->setSSOLoginCredentials(token, email, idpId);
}

QWidget *HomeLaunchWindows::createRemotePresenterWindow()
{
    return new MainWindow(nullptr);
}

void HomeLaunchWindows::startRemotePresenter(QWidget *window, const QString &sessionId, const QString &meetingId,
                                             const QString &viewerId, const QString &applicationId,
                                             const QString &authToken)
{
    if (auto *presenter = qobject_cast<MainWindow *>(window))
        presenter->startRemotePresenter(sessionId, meetingId, viewerId, applicationId, authToken);
}

bool HomeLaunchWindows::isBoundToController(QWidget *window)
{
    return asHome(window) != nullptr || qobject_cast<MainWindow *>(window) != nullptr;
}

void HomeLaunchWindows::setAppHideState(QWidget *window, bool hide)
{
    if (KelmoraConferenceHomeDialog *home = asHome(window))
        home->setAppHideState(hide);
    else if (auto *presenter = qobject_cast<MainWindow *>(window))
        presenter->setAppHideState(hide);
}
