// How a share fails, as the user sees it: each fault of the service, the
// database or the network ends in the controller signal that shows its toast.

#include "SharingFixture.h"

#include "NetworkInterface.h"
#include "ProxyPrompt.h"
#include "ScreenShareOperations.h"
#include "TestProxy.h"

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
        saveProxy(QString(), 0);
        NetworkInterface::setProxyAuthentication(QString(), QString());
    }

    // Picture messages of the stream (the connection test's are not).
    size_t videoMessages() const
    {
        size_t n = 0;
        for (const Json::Value &m : nodeMessages("cluster"))
            n += m["PT"].asInt() == 2 || m["PT"].asInt() == 3;
        return n;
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

TEST_F(ShareFailures, ProxySwitchedOnMidShareAsksOnceAndUploadsResumeThroughIt)
{
    kc::testing::TestProxyOptions options;
    options.user = "share-proxy-user";
    options.password = "Share-Proxy-Secret-4";
    kc::testing::TestProxy proxy(options);
    ASSERT_GT(proxy.start(), 0);
    // The program's own windows are left out of a screen share: the test
    // shares its window.
    SharedWindow window;
    window.keepChanging();
    setPreference("WindowID", qulonglong(window.label.winId()));
    signIn(*controller);
    startSharing();
    ASSERT_TRUE(waitUntil([&] { return videoMessages() >= 3; }, 10000));
    EXPECT_EQ(proxy.requestCount(), 0) << "the share starts direct";

    // The user switches the proxy on in the preferences while sharing.
    // The meeting poll meets the proxy as well and may open the prompt first;
    // the user takes a second to answer, so the share's own 407 comes while
    // that prompt is open and is answered by it.
    ProxyPromptAnswerer user(QString::fromStdString(options.user), QString::fromStdString(options.password), 1000);
    saveProxy(QStringLiteral("127.0.0.1"), proxy.port());
    controller->changeProxySettings();

    // The upload meets the proxy's 407, the prompt is answered, and the
    // stream goes on through the proxy with the new credentials.
    ASSERT_TRUE(waitUntil([&] { return user.shown() >= 1; }, 15000)) << "no proxy prompt";
    EXPECT_GE(proxy.authRefusals(), 1);
    ASSERT_TRUE(waitUntil([&] { return proxy.authAttempts() >= 1; }, 10000));
    const size_t afterAnswer = videoMessages();
    const int tunnels = proxy.connectCount();
    EXPECT_TRUE(waitUntil([&] { return videoMessages() >= afterAnswer + 2; }, 15000))
        << "uploads resume after the answer";
    EXPECT_GE(proxy.connectCount(), tunnels);
    const std::vector<std::string> targets = proxy.targets();
    EXPECT_NE(std::find(targets.begin(), targets.end(), "CONNECT 127.0.0.1:" + std::to_string(port)), targets.end())
        << "the stream goes through the proxy";
    EXPECT_TRUE(LogLines::contains("PROXY_AUTH_INFO")) << "the pipeline itself met the 407";
    EXPECT_EQ(user.shown(), 1) << "one prompt for the share";
    EXPECT_TRUE(controller->isScreenShareActive());
}
