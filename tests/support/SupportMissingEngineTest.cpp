// The support program in a folder without libtandrel.so: it still starts, a
// sign-in ends as "Login Failed", an upload as not sent, and the silent mode
// shows its one error and ends.
#include "SupportTestSupport.h"

#include "KelmoraConference.h"
#include "MainWindow.h"

#include <QSignalSpy>

namespace support_test {
namespace {

TEST(SupportMissingEngineTest, RequestsFailAndTheSilentModeEndsAfterItsError)
{
    ASSERT_FALSE(QFile::exists(QCoreApplication::applicationDirPath() + "/libtandrel.so"));
    writeConfiguration("https://127.0.0.1:9", MainWindow::Show);
    saveLogin(kEmail, kPassword);
    auto *conference = Support::KelmoraConference::getInstance();

    QSignalSpy failed(conference, &Support::KelmoraConference::sig_loginError);
    conference->getAccountDetails(kEmail, "hash");
    ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }, 5000));
    EXPECT_EQ(failed.at(0).at(0).toString(), "Login Failed");

    const QString zip = QDir::homePath() + "/report.zip";
    writeFile(zip, "PK not really a zip");
    QSignalSpy sent(conference, &Support::KelmoraConference::sig_crashLogSent);
    conference->uploadCrashLog(zip, "text");
    ASSERT_TRUE(waitUntil([&] { return sent.count() == 1; }, 5000));
    const auto *response = sent.at(0).at(0).value<pServerResponse>();
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->HttpResponseCode, 0u);

    ModalAnswerer answerer;
    leaveCrashBehind(Folders::defaultLogFolder());
    ConfigFileParser::getInstance()->setConfigElementsValue("TandrelSupportSettings", "DisplayCrashDialog", "2");
    MainWindow window;
    ASSERT_TRUE(waitUntil([&] { return window.hasClosed(); }, 5000));
    ASSERT_EQ(answerer.alerts.size(), 1);
    EXPECT_EQ(answerer.alerts[0].description, "Unable to connect to meeting server");
    EXPECT_FALSE(QFileInfo::exists(window.crashFolder()));
}

} // namespace
} // namespace support_test
