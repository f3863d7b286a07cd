// How a share fails, as the user sees it: each fault of the service, the
// database or the network ends in the controller signal that shows its toast.

#include "SharingFixture.h"

#include "ScreenShareOperations.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

using namespace sharing_test;
using kc::testing::RealtimeDbFault;
using std::chrono::milliseconds;

namespace {

// Limits only: each wait ends at its event. Under the sanitizers capture and
// encoding run several times slower, and the lost network shows at the first
// 30 s connectivity check whose period holds mostly failed uploads, which can
// be the second one after the loss.
constexpr int kStartLimitMs = 30000;
constexpr int kToastLimitMs = 100000;

class ShareFailures : public SharingTest {
protected:
    void TearDown() override
    {
        stopSharing();
        SharingTest::TearDown();
    }

    std::string streamPrefix() const
    {
        return "/meetings/" + stored.sessionId + "/"
            + std::to_string(controller->getConferenceInfo()->Meeting.MeetingUID) + "/ScreenShare/1/";
    }
};

// A pipeline fault after the start and the controller signal it must raise.
struct PipelineFault {
    const char *name;
    RealtimeDbFault fault; // pathPrefix relative to the stream's folder
    bool afterStart;       // the fault comes once the stream runs
    void (KelmoraConference::*toast)();
};

} // namespace

TEST_F(ShareFailures, RefusedShareSessionStartsNoPipeline)
{
    signIn(*controller);
    kc::testing::ScriptedAnswer refused;
    refused.httpStatus = 500;
    service.script("POST", "/api/meeting/screensharing/ext/.*/start", refused);
    QSignalSpy started(controller.get(), &KelmoraConference::sig_sessionStarted);
    controller->screenShareStart();
    ASSERT_TRUE(waitUntil([&] { return started.count() == 1; }, kStartLimitMs));
    EXPECT_FALSE(started.at(0).at(0).toBool());
    // Whatever the refusal queued has run before the look.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller->isScreenShareActive());
    EXPECT_FALSE(controller->screenShareOperations()->isShareRunning());
    EXPECT_TRUE(nodeMessages("header").empty());
}

TEST_F(ShareFailures, PipelineFaultsRaiseTheirToasts)
{
    // The upload's connectivity check runs every 30 s: a lost network shows
    // at the first check after the loss.
    const PipelineFault faults[] = {
        {"upload denied", {"PUT", "header", RealtimeDbFault::Kind::Status, 401, "{\"error\":\"Permission denied\"}"},
         false, &KelmoraConference::sig_displayHeaderError},
        {"network lost", {"PUT", "cluster", RealtimeDbFault::Kind::Drop}, true,
         &KelmoraConference::sig_displayAlertServerError},
    };
    signIn(*controller);
    for (const PipelineFault &entry : faults) {
        SCOPED_TRACE(entry.name);
        QSignalSpy toast(controller.get(), entry.toast);
        RealtimeDbFault fault = entry.fault;
        if (!entry.afterStart) {
            fault.pathPrefix = "/meetings/" + stored.sessionId + "/"
                + std::to_string(controller->getConferenceInfo()->Meeting.MeetingUID) + "/ScreenShare/1/"
                + fault.pathPrefix;
            db.addFault(fault);
        }
        startSharing();
        if (entry.afterStart) {
            ASSERT_TRUE(waitUntil([&] { return nodeMessages("cluster").size() >= 3; }, kStartLimitMs));
            fault.pathPrefix = streamPrefix() + fault.pathPrefix;
            db.addFault(fault);
        }
        EXPECT_TRUE(waitUntil([&] { return toast.count() == 1; }, kToastLimitMs));
        // The share is not ended by a fault: the user decides.
        EXPECT_TRUE(controller->isScreenShareActive());
        db.clearFaults();
        stopSharing();
    }
}
