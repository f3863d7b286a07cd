/*
 * Checks how a published version number is compared, where the downloaded version file is stored,
 * how its XML is read, and how a whole update check ends. The first tests call static functions or
 * parse a file written to a temporary folder. The last fixture runs the full path: the address
 * goes into the configuration, checkForUpdate asks the session controller fake for a download, the
 * fake's hook fetches the file from a loopback HTTP server, and the reported status leads to one
 * of two signals. The fake must be installed before a check starts and uninstalled before it is
 * destroyed.
 */
#include "../fakes/FakeSessionControllerLink.h"
#include "ConfigFileParser.h"
#include "SessionControllerLink.h"
#include "Utilities.h"
#include "VersionController.h"

#include "ServerThread.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(VersionComparison, PublishedAgainstOwnVersion)
{
    struct Case {
        const char *latest;
        bool newer;
    };
    const Case cases[] = {
        {"10.0.128", true},    {"10.1", true},   {"10.0", false},     {"10.0.127.5", false},
        {"9.9.999", false},    {"11.x.0", true}, {"10.x.200", true},  {"10.0.127", false},
        {"", false},           {"10.0.126", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VersionController::isNewerVersion(QString::fromLatin1(c.latest), QStringLiteral("10.0.127")), c.newer)
            << c.latest;
}

TEST(VersionFileTarget, UrlCannotChooseAnotherFolder)
{
    const QString folder = Utilities::getInstance()->getApplicationDataFolderPath();
    // The name is what follows the last slash of the decoded address: ..%2F..%2F.bashrc becomes
    // ../../.bashrc and leaves .bashrc. When nothing is left, as with ..%2F or an empty address,
    // the name falls back to versioninfo.xml.
    const struct {
        const char *url;
        const char *name;
    } cases[] = {
        {"https://h.example/a/versioninfo.xml", "versioninfo.xml"},
        {"https://h.example/a/version%20info.xml", "version info.xml"},
        {"https://h.example/a/..%2F..%2F.bashrc", ".bashrc"},
        {"https://h.example/a/..%2F", "versioninfo.xml"},
        {"https://h.example/", "versioninfo.xml"},
        {"", "versioninfo.xml"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VersionController::versionFileTargetPath(QString::fromLatin1(c.url)),
                  QDir(folder).filePath(QString::fromUtf8(c.name)))
            << c.url;
}

class VersionFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // Overwrites the same file and reuses the fixture's controller, so a second call in one test
    // shows what a parse keeps or replaces from the one before.
    bool parse(const char *xml)
    {
        const QString path = m_dir.filePath(QStringLiteral("versioninfo.xml"));
        QFile file(path);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function returning bool.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(xml);
        file.close();
        return m_controller.parseVersionXMLFile(path);
    }
    QTemporaryDir m_dir;
    VersionController m_controller;
};

TEST_F(VersionFileTest, OnlyTheMacSectionCounts)
{
    ASSERT_TRUE(parse("<root><version name=\"99.0\" mandatory=\"true\"/>"
                      "<mac></mac><version name=\"10.0.128\" mandatory=\"True\"/>"
                      "<updateurl name=\"https://h.example/KelmoraConference.pkg\"/>"
                      "<version name=\"50.0\"/></root>"));
    // Before "mac": ignored; after its closing tag but before "updateurl": counts;
    // after "updateurl": the section is closed.
    EXPECT_EQ(m_controller.latestVersion(), QStringLiteral("10.0.128"));
    EXPECT_FALSE(m_controller.isUpdateMandatory()) << "\"True\" is not \"true\"";
    EXPECT_EQ(m_controller.latestVersionLink(), QStringLiteral("https://h.example/KelmoraConference.pkg"));

    ASSERT_TRUE(parse("<r><mac><version name=\"11.0\" mandatory=\"true\"/></mac></r>"));
    EXPECT_TRUE(m_controller.isUpdateMandatory());
    // This document has no updateurl, so the link from the first parse must be cleared, not
    // carried over.
    EXPECT_TRUE(m_controller.latestVersionLink().isEmpty());

    // Malformed XML keeps what was there.
    EXPECT_FALSE(parse("<r><mac><version name=\"12.0\"/>"));
    // 12.0 stands before the point where the end tags are missing, so values may be taken over
    // only once the whole document has been read.
    EXPECT_EQ(m_controller.latestVersion(), QStringLiteral("11.0"));
    EXPECT_FALSE(m_controller.parseVersionXMLFile(m_dir.filePath(QStringLiteral("missing.xml"))));
}

// The controller's file download, done here over HTTP from the test's
// loopback server; answers with the status like the engine's download.
void downloadFromLoopback(QNetworkAccessManager &network, SessionControllerLink &controller, const QString &url,
                          const QString &targetPath)
{
    // Only the test's own server is ever contacted.
    if (QUrl(url).host() != QLatin1String("127.0.0.1")) {
        // Status 0 stands for no HTTP answer; it is emitted at once, inside the call that asked
        // for the download.
        emit controller.sig_versionFileDownloaded(0);
        return;
    }
    QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url)));
    // The controller is the connection's context, so its destruction drops the handler that holds
    // a reference to it. The reply and the path are captured by value because this function
    // returns before the request finishes.
    QObject::connect(reply, &QNetworkReply::finished, &controller, [&controller, reply, targetPath] {
        // Without an HTTP response the attribute is an invalid QVariant and toInt gives 0, the
        // same value as for a refused host.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QFile file(targetPath);
        // The target is opened only after a 200, so an error answer neither creates nor empties
        // it.
        if (status == 200 && file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(reply->readAll());
            file.close();
        }
        // Deleted later because this handler runs inside a signal of the reply itself.
        reply->deleteLater();
        emit controller.sig_versionFileDownloaded(status);
    });
}

class VersionCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs on a server thread and reads m_status and m_body at request time, so check must set
        // both before it starts the request.
        m_server.Get("/versioninfo.xml", [this](const httplib::Request &, httplib::Response &response) {
            response.status = m_status;
            if (m_status == 200)
                response.set_content(m_body, "text/xml");
        });
        ASSERT_GT(m_thread.start(), 0);
        QDir().mkpath(Utilities::getInstance()->getApplicationDataFolderPath());
        // The program reads its configuration before it writes it; the first
        // read installs the default file that the writes below change.
        ConfigFileParser::getInstance()->getConfigElementsValue(QStringLiteral("TandrelSettings"),
                                                                QStringLiteral("XMLURL"));
        m_controller.onFileDownload = [this](const QString &url, const QString &targetPath) {
            downloadFromLoopback(m_network, m_controller, url, targetPath);
        };
        SessionControllerLink::setInstance(&m_controller);
    }
    // Takes the pointer back while m_controller still exists; the fixture's members are destroyed
    // only after TearDown.
    void TearDown() override { SessionControllerLink::setInstance(nullptr); }

    // Runs one check against the loopback server, named by "XMLURL" as in the
    // program; returns the arguments of the one signal that answered.
    QVariantList check(int status, const std::string &body, bool *failed)
    {
        m_status = status;
        m_body = body;
        const QString url = QStringLiteral("http://127.0.0.1:%1/versioninfo.xml").arg(m_thread.port());
        ConfigFileParser::getInstance()->setConfigElementsValue(QStringLiteral("TandrelSettings"),
                                                                QStringLiteral("XMLURL"), url);
        EXPECT_EQ(ConfigFileParser::getInstance()->getConfigElementsValue(QStringLiteral("TandrelSettings"),
                                                                          QStringLiteral("XMLURL")),
                  url);
        // Removes the file of an earlier check, so that a parse can succeed only on what this
        // check downloads.
        QFile::remove(VersionController::versionFileTargetPath(url));
        VersionController controller;
        // Both spies must exist before checkForUpdate, since a spy misses signals sent before it
        // was created.
        QSignalSpy result(&controller, &VersionController::sig_VersionCheck);
        QSignalSpy failure(&controller, &VersionController::sig_VersionCheckFailed);
        controller.checkForUpdate();
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.count() + failure.count() > 0; }, 5000));
        // value(0) gives a default pair when no download was asked for, so the comparison fails
        // instead of indexing an empty list.
        EXPECT_EQ(m_controller.downloads.value(0), qMakePair(url, VersionController::versionFileTargetPath(url)));
        m_controller.downloads.clear();
        *failed = failure.count() > 0;
        EXPECT_EQ(result.count() + failure.count(), 1);
        return *failed ? failure.value(0) : result.value(0);
    }

    httplib::Server m_server;
    // Holds a reference to m_server, so it is declared after it and destroyed before it.
    kc::testing::ServerThread m_thread{m_server};
    QNetworkAccessManager m_network;
    FakeSessionControllerLink m_controller;
    int m_status = 200;
    std::string m_body;
};

TEST_F(VersionCheckTest, ServedVersionFileDecidesTheUpdate)
{
    bool failed = false;
    const QVariantList newer = check(200,
                                     "<v><mac><version name=\"10.0.128\" mandatory=\"true\"/>"
                                     "<updateurl name=\"https://h.example/KelmoraConference.pkg\"/></mac></v>",
                                     &failed);
    ASSERT_FALSE(failed);
    EXPECT_EQ(newer, QVariantList({QStringLiteral("https://h.example/KelmoraConference.pkg"), true}));

    const QVariantList same = check(200,
                                    "<v><mac><version name=\"10.0.127.5\" mandatory=\"true\"/>"
                                    "<updateurl name=\"https://h.example/p.pkg\"/></mac></v>",
                                    &failed);
    ASSERT_FALSE(failed);
    // Although the file says mandatory, a version that is not newer yields an empty link and
    // false.
    EXPECT_EQ(same, QVariantList({QString(), false}));

    const QVariantList notFound = check(404, "", &failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(notFound, QVariantList({404}));
}

} // namespace
