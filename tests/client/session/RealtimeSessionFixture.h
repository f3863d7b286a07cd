#pragma once

// A session fixture whose meeting channels live on one realtime-database
// double (Firebase face), started once for the suite.

#include "RealtimeDb.h"
#include "SessionFixture.h"

#include <string>
#include <utility>

namespace session_test {

class RealtimeSessionTest : public SessionTest {
protected:
    explicit RealtimeSessionTest(ConferenceService::Options options) : SessionTest(std::move(options)) {}

    static void SetUpTestSuite()
    {
        SessionTest::SetUpTestSuite();
        channels = new kc::testing::RealtimeDb;
        ASSERT_GT(channels->start(), 0);
    }

    static void TearDownTestSuite()
    {
        delete channels;
        channels = nullptr;
    }

    // One meeting server on the double, its first security token `token`.
    static ConferenceService::Options channelOptions(const std::string &token = "channel-token")
    {
        ConferenceService::Options options;
        kc::testing::MeetingServerEntry server;
        server.baseUrl = channels->baseUrl();
        server.securityToken1 = token;
        options.meetingServers = {server};
        return options;
    }

    static inline kc::testing::RealtimeDb *channels = nullptr;
};

} // namespace session_test
