#pragma once

// What the tests of MeetingInterface against the real engine share: the
// conference-service double over HTTPS with the test's account, and the
// REST configuration and password hash that reach it.

#include "BindingTestSupport.h"
#include "ConferenceService.h"
#include "MeetingInterface.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>

#include <string>

namespace binding_test {

class BindingServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        kc::testing::AccountData account;
        account.email = kEmail;
        account.password = kPassword;
        describeAccount(account);
        stored = service.addAccount(account);
        config.serverURL = service.baseUrl();
        // The doubles' certificates come from the test CA, not the system store.
        config.sslCertificate = kc::testing::TestCertificates::instance().caFile();
        hash = kc::testing::ConferenceService::passwordHash(kEmail, kPassword);
    }

    // A fixture whose account needs more than the sign-in fills it in here.
    virtual void describeAccount(kc::testing::AccountData &) {}

    kc::testing::ConferenceService service;
    kc::testing::AccountData stored;
    RestAPIConfig config;
    std::string hash;
};

} // namespace binding_test
