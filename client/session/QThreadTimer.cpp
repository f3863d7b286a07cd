/*
 * Polls the meeting details at a fixed period and ends the polling by a handshake: the destructor
 * sets m_stopRequested, and the next tick stops the timer, clears the flag and wakes the
 * destructor.
 */
#include "QThreadTimer.h"

#include "KelmoraConference.h"

#include <QTimer>

QThreadTimer::QThreadTimer(KelmoraConference *controller, int intervalMs)
    : m_controller(controller), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &QThreadTimer::tick);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->start(intervalMs);
}

QThreadTimer::~QThreadTimer()
{
    QMutexLocker locker(&m_lock);
    m_stopRequested = true;
    while (m_stopRequested)
        m_stopped.wait(&m_lock);
}

void QThreadTimer::tick()
{
    QMutexLocker locker(&m_lock);
    if (m_stopRequested) {
        m_stopRequested = false;
        disconnect(m_timer, &QTimer::timeout, this, &QThreadTimer::tick);
        // A QTimer can be stopped only from its own thread, so the destructor leaves this step to
        // the tick.
        m_timer->stop();
        m_stopped.wakeAll();
        return;
    }
    if (m_controller->isPollingEnabled())
        m_controller->operations()->getConferenceMeetingDetailsTimer(m_controller->isMeetingRunning());
}
