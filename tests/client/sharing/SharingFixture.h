#pragma once

// What the sharing tests share: a signed-in controller whose meeting's
// realtime-database server is the realtime-db double, the configuration they
// write (short frame interval so a share produces frames quickly) and the
// stream read back from the double's nodes.

#include "RealtimeDb.h"
#include "SessionFixture.h"
#include "ShareTestSupport.h"

#include "SettingsStores.h"

#include <QWidget>

namespace sharing_test {

using namespace session_test;
using kc::testing::MeetingServerEntry;
using kc::testing::RealtimeDb;

// The TandrelSettings group: the service, the loopback address check, the
// log level and `extra` elements (already formatted).
inline void writeSharingConfiguration(const std::string &serviceUrl, const std::string &extra)
{
    const QString path = ConfigFileParser::configFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(("<root><TandrelSettings><WebConferenceURL>" + serviceUrl
                + "</WebConferenceURL><AddressCheckHost>127.0.0.1</AddressCheckHost>"
                  "<AddressCheckPort>9</AddressCheckPort><LogSeverity>3</LogSeverity>"
                + extra + "</TandrelSettings></root>\n")
                   .c_str());
}

inline void setPreference(const char *key, const QVariant &value)
{
    SettingsStores::open(SettingsStores::Store::Default)->setValue(key, value);
}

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
        writeSharingConfiguration(service.baseUrl(), "<ScreenShareFramerate>10</ScreenShareFramerate>");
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
