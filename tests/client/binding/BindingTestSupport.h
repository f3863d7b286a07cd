#pragma once

#include "WaitUntil.h"

#include "ConfigFileParser.h"
#include "MeetingInterface.h"
#include "NetworkInterface.h"
#include "SettingsStores.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace binding_test {

using kc::testing::waitUntil;

// The account the tests sign in with at the conference-service double.
inline const char kEmail[] = "ada@example.test";
inline const char kPassword[] = "correct horse";

// Records the lines of MeetingInterface::LogMessage from any thread.
class LogLines {
public:
    LogLines() { MeetingInterface::setScreenShareLog(&record); }
    ~LogLines() { MeetingInterface::setScreenShareLog(nullptr); }

    static bool contains(int level, const std::string &prefix)
    {
        std::lock_guard<std::mutex> lock(mutex());
        for (const auto &line : lines())
            if (line.first == level && line.second.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    static std::vector<std::string> texts()
    {
        std::lock_guard<std::mutex> lock(mutex());
        std::vector<std::string> all;
        for (const auto &line : lines())
            all.push_back(line.second);
        return all;
    }
    static void clear()
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
    }

private:
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::pair<int, std::string>> &lines()
    {
        static std::vector<std::pair<int, std::string>> all;
        return all;
    }
    static void record(int level, const char *, const char *, int, const char *text)
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().emplace_back(level, text);
    }
};

// A manual HTTP proxy in the settings store with the given credentials, for
// the life of the object. The network monitor is created here, on the GUI
// thread, before any engine thread reads it.
class ManualProxy {
public:
    ManualProxy(int port, const QString &user, const QString &password)
    {
        NetworkInterface::getInstance();
        auto store = SettingsStores::open(SettingsStores::Store::Default);
        store->setValue("ProxyType", 1);
        store->setValue("ProxyHost", "127.0.0.1");
        store->setValue("ProxyPort", port);
        store->sync();
        NetworkInterface::setProxyAuthentication(user, password);
    }
    ~ManualProxy()
    {
        auto store = SettingsStores::open(SettingsStores::Store::Default);
        store->setValue("ProxyType", 0);
        store->remove("ProxyHost");
        store->remove("ProxyPort");
        store->sync();
        NetworkInterface::setProxyAuthentication("", "");
    }
};

// Writes the user's configuration file: the network monitor's address check
// on 127.0.0.1 port 9 (nothing listens) and `moreSettings`, elements of
// "TandrelSettings".
inline void writeConfiguration(const QByteArray &moreSettings = {})
{
    const QString path = ConfigFileParser::configFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("<root><TandrelSettings><AddressCheckHost>127.0.0.1</AddressCheckHost>"
               "<AddressCheckPort>9</AddressCheckPort>" +
               moreSettings + "</TandrelSettings></root>\n");
}

// Keeps every test on loopback: the configuration above before first use.
class LoopbackConfiguration : public ::testing::Environment {
public:
    void SetUp() override { writeConfiguration(); }
};

// Registered once in every test program that includes this file.
inline const auto *const kLoopbackEnvironment = ::testing::AddGlobalTestEnvironment(new LoopbackConfiguration);

} // namespace binding_test
