#pragma once

#include "WaitUntil.h"

// What the session controller's tests share: the account, bounded waits, the
// log record, the configuration they write and the fixture that signs in
// against the conference-service double over HTTPS, with the real
// libtandrel.so beside the test executable.

#include "ConferenceService.h"
#include "ConfigFileParser.h"
#include "KelmoraConference.h"
#include "MeetingInterface.h"
#include "TestCertificates.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace session_test {

using kc::testing::AccountData;
using kc::testing::ConferenceService;
using kc::testing::ScriptedAnswer;
using kc::testing::TestCertificates;

inline const char kEmail[] = "ada@example.test";
inline const char kPassword[] = "correct horse";

// The sign-in dialog hands the controller the password's hash.
inline QString passwordHash()
{
    return QString::fromStdString(ConferenceService::passwordHash(kEmail, kPassword));
}

using kc::testing::waitUntil;

// The log lines of MeetingInterface::LogMessage, from any thread.
struct LogLines {
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string> &lines()
    {
        static std::vector<std::string> all;
        return all;
    }
    static void record(int, const char *, const char *, int, const char *text)
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().emplace_back(text);
    }
    static bool contains(const std::string &text)
    {
        std::lock_guard<std::mutex> lock(mutex());
        for (const std::string &line : lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    static int count(const std::string &prefix)
    {
        std::lock_guard<std::mutex> lock(mutex());
        int n = 0;
        for (const std::string &line : lines())
            n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};

// Writes the configuration (service URL, loopback address check).
inline void writeConfiguration(const std::string &serviceUrl, const std::string &moreSettings = {})
{
    const QString path = ConfigFileParser::configFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(("<root><TandrelSettings><WebConferenceURL>" + serviceUrl
                + "</WebConferenceURL><AddressCheckHost>127.0.0.1</AddressCheckHost>"
                  "<AddressCheckPort>9</AddressCheckPort><LogSeverity>3</LogSeverity>" + moreSettings
                + "</TandrelSettings></root>\n")
                   .c_str());
}

// Ends a controller's session the way the home window does at quit and waits
// until its listener has stopped (and, with a channel, its handles are released).
inline void closeSession(KelmoraConference &who)
{
    QSignalSpy stopped(&who, &KelmoraConference::sig_listenNodeStopped);
    who.stopMeetingTimer();
    who.listenNodeStop();
    waitUntil([&] { return stopped.count() > 0; }, 5000);
}

class SessionTest : public ::testing::Test {
protected:
    SessionTest() = default;
    // A fixture whose service needs other options (meeting servers) passes them.
    explicit SessionTest(ConferenceService::Options options) : service(std::move(options)) {}

    // Points the resource folder's CA bundle at the test CA.
    static void SetUpTestSuite()
    {
        const QString resources = QDir::homePath() + "/resources";
        QDir().mkpath(resources);
        QFile::remove(resources + "/cacert.pem");
        QFile::copy(QString::fromStdString(TestCertificates::instance().caFile()), resources + "/cacert.pem");
        qputenv("KC_RESOURCE_DIR", resources.toUtf8());
        writeConfiguration("https://127.0.0.1:9");
        MeetingInterface::setScreenShareLog(&LogLines::record);
    }

    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        AccountData account;
        account.email = kEmail;
        account.password = kPassword;
        stored = service.addAccount(account);
        writeConfiguration(service.baseUrl());
        controller = newController();
    }

    void TearDown() override
    {
        closeSession(*controller);
        controller.reset();
        service.stop();
    }

    // A controller with the shortened poll; tests make a second one to play
    // the other client of the account.
    static std::unique_ptr<KelmoraConference> newController()
    {
        auto made = std::make_unique<KelmoraConference>();
        made->setPollInterval(100);
        return made;
    }

    // Signs in and waits for the first poll result.
    void signIn(KelmoraConference &who)
    {
        QSignalSpy complete(&who, &KelmoraConference::sig_loginComplete);
        who.getAccountDetails(kEmail, passwordHash(), QString(), 0);
        ASSERT_TRUE(waitUntil([&] { return complete.count() == 1; })) << "no sign-in";
    }

    // Grace Hopper at 10.1.2.3 joins the account's meeting (in the browser
    // viewer when `viewer`); her participant id.
    int addGuest(bool viewer = false)
    {
        kc::testing::MeetingParticipantData guest;
        guest.firstName = "Grace";
        guest.lastName = "Hopper";
        guest.ipAddress = "10.1.2.3";
        guest.viewer = viewer;
        return service.addMeetingParticipant(stored.sessionId, guest);
    }

    ConferenceService service;
    AccountData stored;
    std::unique_ptr<KelmoraConference> controller;
};

} // namespace session_test
