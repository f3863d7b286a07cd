/*
 * Both hot keys go to the home window if it is bound to the controller, otherwise to the
 * remote-presenter window if that one is, and to no window when neither is bound. The toggle is
 * process-wide, so it outlasts any handler object.
 */
#include "AppHotKeyHandler.h"

#include "AppStartup.h"
#include "LaunchWindows.h"
#include "SessionControllerLink.h"

namespace {

bool g_appHideState = true;

bool isBound(QWidget *window)
{
    LaunchWindows *windows = LaunchWindows::instance();
    return window && windows && windows->isBoundToController(window);
}

} // namespace

bool AppHotKeyHandler::appHideState()
{
    return g_appHideState;
}

void AppHotKeyHandler::resetAppHideState()
{
    g_appHideState = true;
}

void AppHotKeyHandler::onESCKeyPressed()
{
    SessionControllerLink *controller = SessionControllerLink::instance();
    if (!controller)
        return;
    const StartupState &state = startupState();
    if (isBound(state.homeDialog))
        controller->on_hotKeyPressed();
    else if (isBound(state.remotePresenterWindow))
        controller->on_hotKeyForRemotePresenter();
}

void AppHotKeyHandler::onCtrlShiftSKeyPressed()
{
    // Flipped before the windows are looked up, so a press that reaches no window still changes
    // what the next press sends.
    g_appHideState = !g_appHideState;
    const StartupState &state = startupState();
    LaunchWindows *windows = LaunchWindows::instance();
    if (isBound(state.homeDialog))
        windows->setAppHideState(state.homeDialog, g_appHideState);
    else if (isBound(state.remotePresenterWindow))
        windows->setAppHideState(state.remotePresenterWindow, g_appHideState);
}
