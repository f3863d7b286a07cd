// Ending a session while a request is still running on the REST handle: the
// GUI thread keeps serving events, and the handles go once the request is done.

#include "KelmoraConferenceOperations.h"
#include "SessionFixture.h"

#include <QTimer>

#include <algorithm>

using namespace session_test;

namespace {

const char kRefused[] = "Function already in progress or MeetingInterface is nullptr";

// The longest pause between two ticks of a 50 ms timer on the GUI thread.
class Heartbeat {
public:
    Heartbeat()
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longestGap = std::max(m_longestGap, now - m_last);
            m_last = now;
        });
        m_timer.start(50);
    }
    qint64 longestGap() const { return std::max(m_longestGap, m_clock.elapsed() - m_last); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longestGap = 0;
};

// Signed in, with a leave whose answer the service holds back for delay.
class SessionRelease : public SessionTest {
protected:
    void startSlowLeave(std::chrono::milliseconds delay, size_t &from)
    {
        signIn(*controller);
        controller->stopMeetingTimer();
        ASSERT_TRUE(controller->operations()->hasCtrlIntrpHandle());
        ScriptedAnswer slow;
        slow.delay = delay;
        service.script("", "/api/meeting/participant/.*/remove", slow);
        from = service.requestCount();
        controller->removeUser();
        ASSERT_TRUE(service.waitForRequest("", ".*/remove", std::chrono::milliseconds(5000), from));
    }
};

TEST_F(SessionRelease, StoppingWhileALeaveRunsKeepsTheWindowResponsiveAndReleasesAfterIt)
{
    const auto delay = std::chrono::milliseconds(1500);
    size_t from = 0;
    ASSERT_NO_FATAL_FAILURE(startSlowLeave(delay, from));

    QSignalSpy stopped(controller.get(), &KelmoraConference::sig_listenNodeStopped);
    Heartbeat heartbeat;
    QElapsedTimer clock;
    clock.start();
    controller->listenNodeStop();
    EXPECT_LT(clock.elapsed(), 200);

    // While the leave runs the session takes no new request and no second stop.
    ASSERT_TRUE(waitUntil([&] {
        return controller->isListenNodeStopping() && !controller->operations()->hasRestHandle();
    }, 2000));
    const int refusedBefore = LogLines::count(kRefused);
    controller->lockMeeting(true);
    controller->listenNodeStop();
    EXPECT_EQ(LogLines::count(kRefused), refusedBefore + 2);

    ASSERT_TRUE(waitUntil([&] { return stopped.count() == 1; }, 10000));
    const qint64 stoppedAfter = clock.elapsed();
    EXPECT_LT(heartbeat.longestGap(), 300) << "the GUI thread waited for the engine";
    // The release came after the slow answer, not before it.
    EXPECT_GE(stoppedAfter, delay.count() - 600);
    EXPECT_FALSE(controller->isListenNodeStopping());
    EXPECT_FALSE(controller->operations()->hasCtrlIntrpHandle());
    EXPECT_EQ(controller->getConferenceInfo(), nullptr);
    EXPECT_FALSE(service.waitForRequest("", ".*/lock", std::chrono::milliseconds(0), from));

    waitUntil([] { return false; }, 200);
    EXPECT_EQ(stopped.count(), 1);
}

// Releasing the handles ends a stop that still waits for a request: its end
// must not arrive later, inside the next session.
TEST_F(SessionRelease, ReleaseEndsAStopStillWaitingForARequest)
{
    const auto delay = std::chrono::milliseconds(1500);
    size_t from = 0;
    ASSERT_NO_FATAL_FAILURE(startSlowLeave(delay, from));

    QSignalSpy stopped(controller.get(), &KelmoraConference::sig_listenNodeStopped);
    controller->listenNodeStop();
    ASSERT_TRUE(waitUntil([&] {
        return controller->isListenNodeStopping() && !controller->operations()->hasRestHandle();
    }, 2000));
    controller->operations()->releaseRestApiHandle();
    EXPECT_FALSE(controller->isListenNodeStopping()) << "the stop still waits after the release";
    EXPECT_TRUE(waitUntil([&] { return stopped.count() == 1; }, 500));

    waitUntil([] { return false; }, int(delay.count()) + 500);
    EXPECT_EQ(stopped.count(), 1) << "the stop ended a second time, after the release";
}

} // namespace
