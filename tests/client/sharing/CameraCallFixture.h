#pragma once

// Two clients of one account with the synthetic camera: A (the fixture's
// controller) starts its video, B (`watcher`) joins the running meeting.

#include "SharingFixture.h"

namespace sharing_test {

class CameraCallTest : public SharingTest {
protected:
    // What the controller logs when a click comes while its last request runs.
    static constexpr char kRefused[] = "Function already in progress or MeetingInterface is nullptr";

    void SetUp() override
    {
        SharingTest::SetUp();
        setPreference("StreamingCameraID", "synthetic:9");
    }

    void TearDown() override
    {
        if (watcher) {
            watcher->uninitAllRemoteVideoViewer();
            closeSession(*watcher);
            watcher.reset();
        }
        controller->stopCameraCapture(true);
        SharingTest::TearDown();
    }

    // Starts A's video and waits until its camera streams.
    void startVideo()
    {
        QSignalSpy started(controller.get(), &KelmoraConference::sig_videoCallStarted);
        QSignalSpy camera(controller.get(), &KelmoraConference::sig_cameraCaptureStartComplete);
        controller->startVideo();
        ASSERT_TRUE(waitUntil([&] { return started.count() == 1 && camera.count() >= 1; }, 15000))
            << "no video start";
        ASSERT_TRUE(camera.last().at(0).toBool());
    }

    // A second client of the account joins the running meeting (A accepts;
    // a click while the acknowledgement is still being sent is refused, so
    // A clicks again).
    void joinSecondClient()
    {
        ASSERT_TRUE(service.updateMeeting(stored.sessionId, [](auto &m) {
            m.started = true;
            m.runningElsewhere = true;
        }));
        watcher = newController();
        QSignalSpy signedIn(watcher.get(), &KelmoraConference::sig_loginComplete);
        QSignalSpy asked(controller.get(), &KelmoraConference::sig_meetingRequestReceived);
        watcher->getAccountDetails(kEmail, passwordHash(), QString(), 0);
        ASSERT_TRUE(waitUntil([&] { return asked.count() == 1; })) << "A is not asked";
        ASSERT_TRUE(waitUntil([&] {
            const int before = LogLines::count(kRefused);
            controller->meetingRequestStatus(true);
            return LogLines::count(kRefused) == before;
        }, 5000));
        ASSERT_TRUE(waitUntil([&] { return signedIn.count() == 1; })) << "B does not join";
    }

    std::unique_ptr<KelmoraConference> watcher;
};

} // namespace sharing_test
