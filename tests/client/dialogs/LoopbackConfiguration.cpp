#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "ConfigFileParser.h"

namespace {
// The network monitor's address check must stay on loopback in tests: a
// configuration naming 127.0.0.1 (port 9, nothing listens) before first use.
class LoopbackConfiguration : public ::testing::Environment {
public:
    void SetUp() override
    {
        const QString path = ConfigFileParser::configFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("<root><TandrelSettings><AddressCheckHost>127.0.0.1</AddressCheckHost>"
                   "<AddressCheckPort>9</AddressCheckPort><LogSeverity>0</LogSeverity></TandrelSettings></root>\n");
    }
};
const auto *const kEnvironment = ::testing::AddGlobalTestEnvironment(new LoopbackConfiguration);
}  // namespace
