/*
 * Passes desktop session events on to two audiences. A LogindSessionWatcher signal reaches one of
 * the slots, which first calls the matching operation on the session controller, if there is one,
 * and then emits the class's own signal. Directly connected listeners therefore run after the
 * controller's operation has returned. The slots keep no state, so repeated events are passed on
 * each time.
 */
#include "applicationEvents.h"

#include "LogindSessionWatcher.h"
#include "MeetingInterface.h"
#include "SessionControllerLink.h"

namespace {
constexpr const char *kSource = "../applicationEvents";

// Hands an event to the session controller when one exists.
void tellController(void (SessionControllerLink::*operation)())
{
    // Uses instance() and not obtain(), so a lock or sleep event does not bring a controller into
    // being. Without one the event is dropped here, while the caller's signal still goes out.
    if (SessionControllerLink *controller = SessionControllerLink::instance())
        (controller->*operation)();
}
} // namespace

applicationEvents::applicationEvents(LogindSessionWatcher *watcher, QObject *parent) : QObject(parent)
{
    // A watcher made here is a child of this object and is deleted with it; one passed in stays
    // with its owner.
    if (!watcher)
        watcher = new LogindSessionWatcher(QDBusConnection::systemBus(), this);
    connect(watcher, &LogindSessionWatcher::locked, this, &applicationEvents::screenIsLocked);
    connect(watcher, &LogindSessionWatcher::unlocked, this, &applicationEvents::screenIsUnLocked);
    connect(watcher, &LogindSessionWatcher::sleeping, this, &applicationEvents::applicationWillSleep);
    connect(watcher, &LogindSessionWatcher::wokeUp, this, &applicationEvents::applicationWillWakeup);
    connect(watcher, &LogindSessionWatcher::switchedAway, this, &applicationEvents::switchHandler);
    connect(watcher, &LogindSessionWatcher::switchedBack, this, &applicationEvents::switchHandlerRecover);
    // Being unable to watch is logged and not treated as an error: the object stays usable, and
    // its public slots can still be called directly.
    if (!watcher->isWatching())
        MeetingInterface::LogMessage(INFO, kSource, "applicationEvents", __LINE__,
                                     "login manager not reachable: no session events");
}

void applicationEvents::screenIsLocked()
{
    MeetingInterface::LogMessage(INFO, kSource, "-[applicationEvents screenIsLocked]", __LINE__, "screen locked");
    tellController(&SessionControllerLink::emitHandleLockScreen);
    emit sig_screenLocked();
}

void applicationEvents::screenIsUnLocked()
{
    MeetingInterface::LogMessage(INFO, kSource, "-[applicationEvents screenIsUnLocked]", __LINE__,
                                 "screen unlocked");
    tellController(&SessionControllerLink::handleUnlockScreen);
    emit sig_screenUnlocked();
}

void applicationEvents::applicationWillSleep()
{
    MeetingInterface::LogMessage(INFO, kSource, "-[applicationEvents applicationWillSleep]", __LINE__,
                                 "screen applicationWillSleep");
    tellController(&SessionControllerLink::emitHandleSleepMode);
    emit sig_willSleep();
}

void applicationEvents::applicationWillWakeup()
{
    MeetingInterface::LogMessage(INFO, kSource, "-[applicationEvents applicationWillWakeup]", __LINE__,
                                 "screen applicationWillWakeup");
    tellController(&SessionControllerLink::emitHandleWakeupMode);
    emit sig_wokeUp();
}

void applicationEvents::switchHandler()
{
    // The two user-switch slots differ from the others in writing no log line.
    tellController(&SessionControllerLink::emitSwitchUser);
    emit sig_switchedUser();
}

void applicationEvents::switchHandlerRecover()
{
    tellController(&SessionControllerLink::emitSwitchUserRecovered);
    emit sig_switchedUserBack();
}
