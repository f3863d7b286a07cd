#include "HomeLaunchWindows.h"

#include "KelmoraConferenceHomeDialog.h"

#include <QDebug>

extern "C" {
int kcHomeLaunchWindowsAnchor = 0;
}

namespace {

KelmoraConferenceHomeDialog *asHome(QWidget *window)
{
    return qobject_cast<KelmoraConferenceHomeDialog *>(window);
}

// Registers the home window with the start-up before main() runs.
struct Registration {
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
    qWarning() << "Remote presenter window not available";
    return nullptr;
}

void HomeLaunchWindows::startRemotePresenter(QWidget *, const QString &, const QString &, const QString &,
                                             const QString &, const QString &)
{
}

bool HomeLaunchWindows::isBoundToController(QWidget *window)
{
    return asHome(window) != nullptr;
}

void HomeLaunchWindows::setAppHideState(QWidget *window, bool hide)
{
    if (KelmoraConferenceHomeDialog *home = asHome(window))
        home->setAppHideState(hide);
}
