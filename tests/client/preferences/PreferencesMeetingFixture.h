#pragma once

// The fixture of the tests that need a running meeting: the session
// controller signed in against the conference-service double over HTTPS,
// with the real libtandrel.so beside the test executable.

#include "FakePreferencesMediaLink.h"
#include "PreferencesTestSupport.h"
#include "SessionFixture.h"
#include "Utilities.h"

#include <QPointer>

#include <json/json.h>

#include <optional>
#include <sstream>

namespace preferences_test {

using session_test::ConferenceService;
using session_test::LogLines;

inline Json::Value parseJson(const std::string &text)
{
    Json::Value value;
    std::istringstream in(text);
    Json::parseFromStream(Json::CharReaderBuilder(), in, &value, nullptr);
    return value;
}

class PreferencesInMeeting : public ::testing::Test {
protected:
    // A fixture whose service needs other options (computer audio) passes them.
    explicit PreferencesInMeeting(ConferenceService::Options options = {}) : service(std::move(options)) {}

    static void SetUpTestSuite()
    {
        const QString resources = QDir::homePath() + "/resources";
        QDir().mkpath(resources);
        QFile::remove(resources + "/cacert.pem");
        QFile::copy(QString::fromStdString(session_test::TestCertificates::instance().caFile()), resources + "/cacert.pem");
        qputenv("KC_RESOURCE_DIR", resources.toUtf8());
        MeetingInterface::setScreenShareLog(&LogLines::record);
        KelmoraConference::getInstance()->setPollInterval(200);
        writeToneSoundCard();
    }

    // Starts the double with the test's account.
    void startService()
    {
        ASSERT_TRUE(service.start());
        session_test::AccountData data;
        data.email = session_test::kEmail;
        data.password = session_test::kPassword;
        data.videoCallEnabled = videoAccount;
        account = service.addAccount(data);
    }

    void SetUp() override
    {
        startService();
        session_test::writeConfiguration(service.baseUrl());
        Utilities::getInstance()->setDefaultPreferences();
        controller = KelmoraConference::getInstance();
        QSignalSpy complete(controller, &KelmoraConference::sig_loginComplete);
        controller->getAccountDetails(session_test::kEmail, session_test::passwordHash(), QString(), 0);
        ASSERT_TRUE(waitUntil([&] { return complete.count() == 1; })) << "no sign-in";
        ASSERT_TRUE(controller->isMeetingRunning());
    }

    void TearDown() override
    {
        delete dialog.data();
        controller->setVOIPEnabled(false);
        session_test::closeSession(*controller);
        service.stop();
    }

    void open()
    {
        delete dialog.data();
        dialog = new PreferencesDialog(nullptr, &media);
        dialog->show();
    }

    // The settings request the double saw after `from` requests.
    std::optional<Json::Value> settingsBody()
    {
        std::optional<Json::Value> body;
        waitUntil([&] {
            for (const auto &request : service.requests())
                if (request.apiPath.find("/settings/set") != std::string::npos)
                    body = parseJson(request.body);
            return body.has_value();
        });
        return body;
    }

    bool videoAccount = false; // the account's video-call flag
    ConferenceService service;
    session_test::AccountData account;
    KelmoraConference *controller = nullptr;
    FakePreferencesMediaLink media;
    QPointer<PreferencesDialog> dialog;
};


} // namespace preferences_test
