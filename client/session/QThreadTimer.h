#pragma once

#include <QMutex>
#include <QObject>
#include <QWaitCondition>

class KelmoraConference;
class QTimer;

// The meeting-details poll timer: a precise timer that runs on the poll
// thread once the owner has moved this object there. Constructed on the GUI
// thread; every tick (poll thread) asks the controller's operation layer for
// the details while polling is enabled. The destructor (GUI thread, with the
// poll thread still running) waits until the next tick has stopped the timer:
// at most one period plus one tick.
class QThreadTimer : public QObject {
    Q_OBJECT

public:
    // intervalMs: 2000 in the program.
    QThreadTimer(KelmoraConference *controller, int intervalMs);
    ~QThreadTimer() override;

public slots:
    void tick();

private:
    KelmoraConference *m_controller;
    bool m_stopRequested = false;
    QTimer *m_timer;
    QMutex m_lock;
    QWaitCondition m_stopped;
};
