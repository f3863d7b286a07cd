#pragma once

#include <QObject>

class LogindSessionWatcher;

// Turns the desktop session's events (screen locked and unlocked, sleep and
// wake-up, switch to another user and back) into the session controller's
// operations, and re-emits each as a signal of its own for other listeners.
// The events come from the login manager (LogindSessionWatcher) when one is
// reachable. GUI thread.
class applicationEvents : public QObject {
    Q_OBJECT

public:
    // watcher: the event source; null watches the system's login manager.
    explicit applicationEvents(LogindSessionWatcher *watcher = nullptr, QObject *parent = nullptr);

public slots:
    void screenIsLocked();
    void screenIsUnLocked();
    void applicationWillSleep();
    void applicationWillWakeup();
    void switchHandler();
    void switchHandlerRecover();

signals:
    void sig_screenLocked();
    void sig_screenUnlocked();
    void sig_willSleep();
    void sig_wokeUp();
    void sig_switchedUser();
    void sig_switchedUserBack();
};
