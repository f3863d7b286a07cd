#pragma once

// What the sharing tests share: a signed-in controller whose meeting's
// realtime-database server is the realtime-db double, the configuration they
// write (short frame interval so a share produces frames quickly) and the
// stream read back from the double's nodes.

#include "RealtimeDb.h"
#include "SessionFixture.h"
#include "ShareTestSupport.h"

#include "SettingsStores.h"

#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace sharing_test {

using namespace session_test;
using kc::testing::MeetingServerEntry;
using kc::testing::RealtimeDb;

inline void setPreference(const char *key, const QVariant &value)
{
    SettingsStores::open(SettingsStores::Store::Default)->setValue(key, value);
}

// A window with a picture that changes, so the encoder has work.
struct SharedWindow {
    SharedWindow()
    {
        label.setWindowTitle("Shared test window");
        label.setAlignment(Qt::AlignCenter);
        label.setStyleSheet("background: rgb(30, 90, 200); color: white; font-size: 40px;");
        label.resize(480, 320);
        label.move(100, 80);
        label.show();
        QTest::qWaitForWindowExposed(&label);
    }
    void tick() { label.setText(QString::number(++n)); }
    // Changes the picture every 50 ms from now on.
    void keepChanging()
    {
        QObject::connect(&ticker, &QTimer::timeout, [this] { tick(); });
        ticker.start(50);
    }
    QLabel label;
    QTimer ticker;
    int n = 0;
};

// The realtime-db double, started before the service that names it.
struct ChannelServer {
    ChannelServer() { port = db.start(); }
    RealtimeDb db;
    int port = 0;
};

class SharingTest : public ChannelServer, public SessionTest {
protected:
    SharingTest() : SessionTest(serviceOptions(db)) {}

    static ConferenceService::Options serviceOptions(const RealtimeDb &db)
    {
        ConferenceService::Options options;
        MeetingServerEntry server;
        server.baseUrl = db.baseUrl();
        options.meetingServers = {server};
        return options;
    }

    void SetUp() override
    {
        ASSERT_GT(port, 0);
        SessionTest::SetUp();
        // Ten frames a second rather than the default profile's one.
        writeConfiguration(service.baseUrl(), "<ScreenShareFramerate>10</ScreenShareFramerate>");
        setPreference("MonitorID", 0);
        setPreference("WindowID", 0);
    }

    // The messages of one stream node of the account's meeting.
    std::vector<Json::Value> nodeMessages(const std::string &node) const
    {
        const ConferenceInfo *info = controller->getConferenceInfo();
        return db.uploadedMessages("/meetings/" + stored.sessionId + "/"
                                   + std::to_string(info ? info->Meeting.MeetingUID : 0) + "/ScreenShare/1/" + node
                                   + ".json");
    }

    // Waits for a request with the event loop running (the uploads start
    // from completion slots on this thread).
    std::optional<kc::testing::ConferenceRequest> awaitRequest(const std::string &method, const std::string &pattern,
                                                               int timeoutMs, size_t from = 0)
    {
        std::optional<kc::testing::ConferenceRequest> seen;
        waitUntil([&] { return (seen = service.waitForRequest(method, pattern, std::chrono::milliseconds(0), from)).has_value(); },
                  timeoutMs);
        return seen;
    }

    bool sawRequest(const std::string &method, const std::string &pattern)
    {
        for (const auto &request : service.requests())
            if (request.method == method && request.apiPath.find(pattern) != std::string::npos)
                return true;
        return false;
    }

    // Starts a share and waits until the pipeline runs.
    void startSharing()
    {
        QSignalSpy started(controller.get(), &KelmoraConference::sig_sessionStarted);
        controller->screenShareStart();
        ASSERT_TRUE(waitUntil([&] { return started.count() > 0; }, 30000)) << "no share start";
        ASSERT_TRUE(started.at(0).at(0).toBool());
    }

    void stopSharing()
    {
        if (!controller->isScreenShareActive())
            return;
        QSignalSpy ended(controller.get(), &KelmoraConference::sig_sessionEnded);
        controller->screenShareStop(true);
        ASSERT_TRUE(waitUntil([&] { return ended.count() > 0; }, 30000)) << "no share end";
    }
};

} // namespace sharing_test
