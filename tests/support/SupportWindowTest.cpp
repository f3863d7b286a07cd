// The crash-report window and its facade against the real libtandrel.so and
// the conference-service double: every display mode, the submit road, the
// failures the user can meet, the proxy prompt and a close while the upload
// runs. One facade (and one REST handle) serves the whole program, as in the
// real program.
#include "SupportTestSupport.h"

#include "KelmoraConference.h"
#include "MainWindow.h"
#include "NetworkInterface.h"
#include "PrivacyPolicy.h"
#include "SettingsStores.h"
#include "TestProxy.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace support_test {
namespace {

using kc::testing::AccountData;
using kc::testing::ConferenceService;
using kc::testing::ScriptedAnswer;

// Created on first use and kept for the whole run. service() asks for it while building its own
// static, so this folder is finished first and therefore destroyed after the service that was
// given its path.
QTemporaryDir &stateDir()
{
    static QTemporaryDir dir;
    return dir;
}

// One instance answers all tests in this program, so what it records carries over from test to
// test unless SetUp clears it or counts from a starting value.
ConferenceService &service()
{
    static ConferenceService instance([] {
        ConferenceService::Options options;
        options.stateDir = stateDir().path().toStdString();
        return options;
    }());
    return instance;
}

// GoogleTest runs this once around the whole program, not around each test. The resource folder
// must be in the environment before a test first touches the facade, and the service must run
// before a fixture writes its baseUrl() into the configuration.
class SupportEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        qputenv("KC_RESOURCE_DIR", resourceFolderWithTestCa().toUtf8());
        ASSERT_TRUE(service().start());
        AccountData account;
        account.email = kEmail;
        account.password = kPassword;
        service().addAccount(account);
    }
    void TearDown() override { service().stop(); }
};
// The initializer runs before main, so the environment is registered in time for RUN_ALL_TESTS.
// GoogleTest owns the object; nothing here may delete it.
const auto *const kEnvironment = ::testing::AddGlobalTestEnvironment(new SupportEnvironment);

class SupportWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeConfiguration(service().baseUrl(), MainWindow::Show);
        saveLogin(kEmail, kPassword);
        service().clearScripts();
        service().clearRequests();
        logFolder = Folders::defaultLogFolder();
        leaveCrashBehind(logFolder);
        // Stored crash logs are not reset between tests, so uploads are measured as a difference:
        // with 2 logs here and 3 later, newUploads() gives 1.
        uploadsBefore = service().crashLogs().size();
    }
    void TearDown() override
    {
        // A test can end with the window still open. It is closed and destroyed here while
        // answerer still runs, so a dialog opened on the way out would be answered. Left to the
        // destructors, answerer would go first, since it is declared after window.
        if (window && !window->hasClosed())
            window->close();
        window.reset();
    }

    // Replaces the Show mode that SetUp wrote. The setting comes before the construction because
    // the window acts on the mode from the start: tests check its visibility right after this
    // call.
    std::unique_ptr<MainWindow> open(int mode)
    {
        ConfigFileParser::getInstance()->setConfigElementsValue("TandrelSupportSettings", "DisplayCrashDialog",
                                                                QString::number(mode));
        return std::make_unique<MainWindow>();
    }
    bool closed(int timeoutMs = 20000)
    {
        return waitUntil([&] { return window->hasClosed(); }, timeoutMs);
    }
    QStringList dumpsInLogFolder() const { return QDir(logFolder).entryList({"*.dmp"}, QDir::Files); }
    QStringList zipsInLogFolder() const { return QDir(logFolder).entryList({"*.zip"}, QDir::Files); }
    size_t newUploads() const { return service().crashLogs().size() - uploadsBefore; }

    QString logFolder;
    size_t uploadsBefore = 0;
    std::unique_ptr<MainWindow> window;
    ModalAnswerer answerer;
};

TEST_F(SupportWindowTest, SubmitSignsInZipsUploadsAndEnds)
{
    window = open(MainWindow::Show);
    Ui_MainWindow *ui = window->form();
    ASSERT_TRUE(window->isVisible());
    EXPECT_TRUE(ui->option1Lbl->isChecked());
    EXPECT_EQ(window->size(), QSize(517, 574));
    // Copied now because the path is checked again after the window has closed. The three files
    // match the entries of expectedZipEntries(): log, configuration and dump.
    const QString crash = window->crashFolder();
    EXPECT_EQ(QDir(crash).entryList(QDir::Files).size(), 3);
    EXPECT_TRUE(dumpsInLogFolder().isEmpty()) << "the dump moved into the crash folder";
    saveScreenshot(window.get(), "SupportWindow_form");

    // Never send, chosen now, applies to later starts: this report still goes.
    ui->option3Lbl->click();
    EXPECT_TRUE(ui->option3Lbl->isChecked());
    EXPECT_FALSE(ui->option1Lbl->isChecked());
    ui->option3Lbl->click();
    EXPECT_TRUE(ui->option3Lbl->isChecked()) << "clicking the selected option keeps it";
    // The dash and the accented letters lie outside ASCII, so comparing the stored description
    // later also shows that the text survives its encoding.
    ui->plainTextEdit->setPlainText("It crashed while sharing — ünïcode");
    answerer.beforeAnswer = [](QWidget *alert) { saveScreenshot(alert, "SupportWindow_uploaded"); };
    // The checks below run without waiting, so the switch to the busy view has to happen inside
    // the click itself, not after a first network answer.
    ui->submitButton->click();
    EXPECT_TRUE(ui->preloaderAnimation->isVisible());
    EXPECT_FALSE(ui->plainTextEdit->isVisible());
    EXPECT_FALSE(ui->submitButton->isVisible());
    EXPECT_TRUE(ui->title->isVisible());
    saveScreenshot(window.get(), "SupportWindow_busy");

    ASSERT_TRUE(closed());
    ASSERT_EQ(answerer.alerts.size(), 1);
    EXPECT_EQ(answerer.alerts[0].title, "Info");
    EXPECT_EQ(answerer.alerts[0].description, "Crash data uploaded on server successfully");
    // This has to be an ASSERT: back() on an empty list is undefined, so the test must stop if
    // nothing arrived.
    ASSERT_EQ(newUploads(), 1u);
    const auto upload = service().crashLogs().back();
    EXPECT_EQ(upload.emailAddress, kEmail);
    EXPECT_EQ(upload.description, "It crashed while sharing — ünïcode");
    EXPECT_EQ(zipEntries(QString::fromStdString(upload.storedPath)), expectedZipEntries());
    EXPECT_EQ(displayModeSetting(), "3");
    EXPECT_FALSE(QFileInfo::exists(crash));
    EXPECT_TRUE(zipsInLogFolder().isEmpty());
}

// One way for a report to fail. arrange runs after SetUp and before the window opens, so it can
// replace the saved login or script an answer.
struct FailureCase {
    const char *name;
    std::function<void()> arrange;
    const char *title;
    const char *description;
    bool formReturns; // a failed sign-in brings the form back
};

class SupportFailureTest : public SupportWindowTest, public ::testing::WithParamInterface<FailureCase> {};

// Two outcomes are covered. After a failed sign-in nothing has been sent and the form returns for
// another try; after a failed upload the window ends, and the crash folder and the archive are
// gone.
TEST_P(SupportFailureTest, UserSeesTheFailureAndNothingIsKeptThatWasSent)
{
    const FailureCase &c = GetParam();
    c.arrange();
    window = open(MainWindow::Show);
    Ui_MainWindow *ui = window->form();
    ui->plainTextEdit->setPlainText("typed before the failure");
    // A retry raises a second alert through the same hook. answerer records an alert only after
    // the hook returns, so an empty list marks the first one and keeps the success alert from
    // overwriting the picture.
    if (std::string(c.name) == "WrongSavedPassword")
        answerer.beforeAnswer = [this](QWidget *alert) {
            if (answerer.alerts.isEmpty())
                saveScreenshot(alert, "SupportWindow_signInFailed");
        };
    ui->submitButton->click();
    // The alert is recorded just before its button is pressed, so the window may not have reacted
    // yet when this wait ends. Closing and the return of the form are therefore waited for
    // separately.
    ASSERT_TRUE(waitUntil([&] { return !answerer.alerts.isEmpty(); }));
    EXPECT_EQ(answerer.alerts[0].title, c.title);
    EXPECT_EQ(answerer.alerts[0].description, c.description);

    if (!c.formReturns) {
        ASSERT_TRUE(closed());
        EXPECT_FALSE(QFileInfo::exists(window->crashFolder()));
        EXPECT_TRUE(zipsInLogFolder().isEmpty());
        return;
    }
    // The form is back with the description; the crash folder waits for a retry.
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    EXPECT_FALSE(window->hasClosed());
    EXPECT_FALSE(ui->preloaderAnimation->isVisible());
    EXPECT_TRUE(ui->plainTextEdit->isVisible());
    EXPECT_EQ(ui->plainTextEdit->toPlainText(), "typed before the failure");
    EXPECT_EQ(QDir(window->crashFolder()).entryList(QDir::Files).size(), 3);
    EXPECT_EQ(newUploads(), 0u);

    // Once the cause is gone a second Submit sends the report.
    service().clearScripts();
    saveLogin(kEmail, kPassword);
    ui->submitButton->click();
    EXPECT_TRUE(ui->preloaderAnimation->isVisible());
    ASSERT_TRUE(closed());
    ASSERT_EQ(answerer.alerts.size(), 2);
    EXPECT_EQ(answerer.alerts[1].description, "Crash data uploaded on server successfully");
    EXPECT_EQ(newUploads(), 1u);
}

// http is the status of the HTTP response, while status is the StatusCode inside the JSON body.
// answerWith(200, 0) thus arrives as a good response that reports failure, a different path from
// answerWith(500).
ScriptedAnswer answerWith(int http, std::optional<int> status = std::nullopt,
                          ScriptedAnswer::Fault fault = ScriptedAnswer::Fault::None)
{
    ScriptedAnswer answer;
    answer.httpStatus = http;
    answer.statusCode = status;
    answer.fault = fault;
    return answer;
}

// The last argument turns name into the test's suffix, so names must be unique and made of letters
// and digits. The cases up to AccountNotSuccessful fail while signing in; the upload cases get
// past that and fail at the POST.
INSTANTIATE_TEST_SUITE_P(
    Cases, SupportFailureTest,
    ::testing::Values(
        FailureCase{"WrongSavedPassword", [] { saveLogin(kEmail, "not the password"); }, "Error",
                    "Unable to connect to meeting server", true},
        FailureCase{"NoSavedLogin", [] { Utilities::getInstance()->writeLoginInfoToSetting("", ""); }, "Error",
                    "Unable to connect to meeting server", true},
        FailureCase{"NoAnswer",
                    [] {
                        service().script("GET", "/api/account/detail",
                                         answerWith(200, std::nullopt, ScriptedAnswer::Fault::DropAfterHeaders));
                    },
                    "Error", "Unable to connect to meeting server", true},
        FailureCase{"AccountNotSuccessful", [] { service().script("GET", "/api/account/detail", answerWith(200, 0)); },
                    "Error", "Unable to connect to meeting server", true},
        FailureCase{"UploadRefused", [] { service().script("POST", "/api/crashlog/upload", answerWith(500)); },
                    "Info", "Crash data upload on server failed", false},
        FailureCase{"UploadNotSuccessful",
                    [] { service().script("POST", "/api/crashlog/upload", answerWith(200, 0)); }, "Info",
                    "Crash data upload on server failed", false}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// Nothing is clicked here: in this mode the window signs in and uploads by itself. Without a form
// there is no typed text, hence the empty description.
TEST_F(SupportWindowTest, SilentModeSendsWithoutShowingAnything)
{
    window = open(MainWindow::SendSilently);
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(closed());
    EXPECT_TRUE(answerer.alerts.isEmpty());
    ASSERT_EQ(newUploads(), 1u);
    EXPECT_EQ(service().crashLogs().back().description, "");
    EXPECT_EQ(zipEntries(QString::fromStdString(service().crashLogs().back().storedPath)), expectedZipEntries());
    EXPECT_FALSE(QFileInfo::exists(window->crashFolder()));
    EXPECT_TRUE(dumpsInLogFolder().isEmpty());
    EXPECT_EQ(displayModeSetting(), "2");
}

// The same failure brings the form back in Show mode, but here there is no form to return to.
// After the error the window ends and discards the crash folder instead of keeping it for a retry.
TEST_F(SupportWindowTest, SilentModeWithWrongPasswordShowsOnlyTheErrorAndEnds)
{
    saveLogin(kEmail, "wrong");
    window = open(MainWindow::SendSilently);
    ASSERT_TRUE(closed());
    ASSERT_EQ(answerer.alerts.size(), 1);
    EXPECT_EQ(answerer.alerts[0].description, "Unable to connect to meeting server");
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(QFileInfo::exists(window->crashFolder()));
    EXPECT_EQ(newUploads(), 0u);
}

TEST_F(SupportWindowTest, QuitModeEndsAtOnceAndLeavesTheDumps)
{
    window = open(MainWindow::Quit);
    EXPECT_FALSE(window->hasClosed()) << "the close waits for the event loop";
    ASSERT_TRUE(closed(2000));
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->crashFolder().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(logFolder + "/KelmoraConferenceCrashLog"));
    EXPECT_EQ(dumpsInLogFolder(), QStringList{"crash_100_42.dmp"});
    EXPECT_EQ(service().requestCount(), 0u);
    QFile::remove(logFolder + "/crash_100_42.dmp");
}

TEST_F(SupportWindowTest, CancelAndEscapeSendNothing)
{
    window = open(7); // an unknown mode shows the form
    ASSERT_TRUE(window->isVisible());
    // sendEvent delivers the event before it returns and does not take ownership, so it can live
    // on the stack and the next check needs no wait.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &escape);
    EXPECT_FALSE(window->hasClosed());
    const QString crash = window->crashFolder();
    window->form()->cancelButton->click();
    ASSERT_TRUE(closed());
    EXPECT_FALSE(QFileInfo::exists(crash));
    EXPECT_EQ(displayModeSetting(), "7") << "cancel writes no choice";
    EXPECT_EQ(service().requestCount(), 0u);
}

TEST_F(SupportWindowTest, ClosingDuringTheUploadWaitsForItWithoutAnAlert)
{
    ScriptedAnswer slow;
    slow.delay = std::chrono::milliseconds(700);
    service().script("POST", "/api/crashlog/upload", slow);
    window = open(MainWindow::Show);
    const QString crash = window->crashFolder();
    window->form()->submitButton->click();
    // The crash folder goes right before the upload starts.
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(crash); }));
    // The wait above shows that the archive work is over, so this click falls into the upload,
    // which the 700 ms delay keeps unanswered. The checks below do not wait, because the click is
    // expected to return only once the upload has ended.
    window->form()->closeButton->click();
    EXPECT_TRUE(window->hasClosed());
    EXPECT_FALSE(Support::KelmoraConference::getInstance()->hasRequestsInFlight()) << "close returned after the upload";
    EXPECT_EQ(newUploads(), 1u);
    EXPECT_TRUE(answerer.alerts.isEmpty());
    EXPECT_TRUE(zipsInLogFolder().isEmpty());
}

// --- the proxy prompt, through the facade ------------------------------------------

class SupportProxyTest : public SupportWindowTest {
protected:
    // Order matters: the proxy must be started before its port can be stored, and the settings and
    // credentials must be in place before on_ProxyChanged() tells the shared facade about them.
    void SetUp() override
    {
        SupportWindowTest::SetUp();
        kc::testing::TestProxyOptions options;
        options.user = "puser";
        options.password = "ppass";
        proxy = std::make_unique<kc::testing::TestProxy>(options);
        ASSERT_GT(proxy->start(), 0);
        auto store = SettingsStores::open(SettingsStores::Store::Default);
        store->setValue("ProxyType", 1);
        store->setValue("ProxyHost", "127.0.0.1");
        store->setValue("ProxyPort", proxy->port());
        store->sync();
        // A password the proxy refuses, which is what makes the prompt appear; it accepts only
        // puser with ppass.
        Support::NetworkInterface::setProxyAuthentication("puser", "stale");
        conference()->on_ProxyChanged();
    }
    // The facade outlives the test, so it is taken off the proxy before the proxy stops. Otherwise
    // later tests would send their requests to a stopped proxy.
    void TearDown() override
    {
        SettingsStores::open(SettingsStores::Store::Default)->setValue("ProxyType", 0);
        Support::NetworkInterface::setProxyAuthentication("", "");
        conference()->on_ProxyChanged();
        proxy->stop();
        SupportWindowTest::TearDown();
    }
    static Support::KelmoraConference *conference() { return Support::KelmoraConference::getInstance(); }

    std::unique_ptr<kc::testing::TestProxy> proxy;
};

// prompts counts the cancelled prompt as well. answerer cancels once its answers run out: with one
// wrong answer the first prompt uses it and the second is cancelled, giving 2.
struct PromptCase {
    const char *name;
    QList<QPair<QString, QString>> answers;
    int prompts;
    bool signedIn;
};

class SupportProxyPromptTest : public SupportProxyTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(SupportProxyPromptTest, PromptRunsUntilTheProxyAcceptsOrTheUserCancels)
{
    const PromptCase &c = GetParam();
    // Both spies are connected before the call so that no signal is missed. The wait ends on
    // either one, so a wrong outcome shows in the checks below and not as a timeout.
    QSignalSpy completed(conference(), &Support::KelmoraConference::sig_getAccountDetailsCompleted);
    QSignalSpy failed(conference(), &Support::KelmoraConference::sig_loginError);
    answerer.proxyAnswers = c.answers;
    conference()->getAccountDetails(kEmail, QString::fromStdString(ConferenceService::passwordHash(kEmail, kPassword)));
    ASSERT_TRUE(waitUntil([&] { return completed.count() + failed.count() > 0; }));
    EXPECT_EQ(answerer.proxyPrompts, c.prompts);
    EXPECT_EQ(completed.count(), c.signedIn ? 1 : 0);
    if (!c.signedIn) {
        EXPECT_EQ(failed.at(0).at(0).toString(), "Login Failed");
    }
    EXPECT_FALSE(conference()->hasRequestsInFlight());
    if (c.signedIn) {
        QString user, password;
        Utilities::getInstance()->readProxyInfoFromSetting(user, password);
        EXPECT_EQ(password, "ppass") << "stored for later starts";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SupportProxyPromptTest,
    ::testing::Values(PromptCase{"Accepted", {{"puser", "ppass"}}, 1, true},
                      PromptCase{"WrongThenAccepted", {{"puser", "bad"}, {"puser", "ppass"}}, 2, true},
                      PromptCase{"Cancelled", {}, 1, false},
                      PromptCase{"WrongThenCancelled", {{"puser", "bad"}}, 2, false}),
    [](const ::testing::TestParamInfo<PromptCase> &info) { return std::string(info.param.name); });

TEST_F(SupportWindowTest, MissingOrEmptyArchiveIsNeverSent)
{
    auto *conference = Support::KelmoraConference::getInstance();
    const QString empty = logFolder + "/KelmoraConference_Log_empty.zip";
    writeFile(empty, QByteArray());
    for (const QString &zip : {logFolder + "/KelmoraConference_Log_missing.zip", empty}) {
        // A new spy for each archive starts at zero, so a count of 1 is this archive's own signal.
        QSignalSpy sent(conference, &Support::KelmoraConference::sig_crashLogSent);
        conference->uploadCrashLog(zip, "text");
        ASSERT_TRUE(waitUntil([&] { return sent.count() == 1; }));
        EXPECT_EQ(sent.at(0).at(0).value<pServerResponse>()->HttpResponseCode, 0u) << zip.toStdString();
    }
    EXPECT_EQ(service().requestCount(), 0u);
    EXPECT_FALSE(QFile::exists(logFolder + "/KelmoraConference_Log_missing.zip")) << "no empty archive is made";
    // A leftover .zip would be found by zipsInLogFolder() in a later test that expects none.
    QFile::remove(empty);
}

TEST_F(SupportWindowTest, PrivacyPolicyReplacesTheWindowUntilItCloses)
{
    window = open(MainWindow::Show);
    window->form()->privacyPolicyButton->click();
    auto *policy = window->findChild<PrivacyPolicy *>();
    ASSERT_NE(policy, nullptr);
    EXPECT_TRUE(policy->isVisible());
    EXPECT_FALSE(window->isVisible());
    saveScreenshot(policy, "SupportWindow_privacyPolicy");
    // The dialog is deleted through a deferred event, which sendPostedEvents() below runs at once.
    // QPointer turns null when that happens, while the plain policy pointer would dangle.
    QPointer<PrivacyPolicy> closedPolicy(policy);
    policy->findChild<QPushButton *>("closeButton")->click();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->hasClosed());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closedPolicy.isNull()) << "a closed dialog is not reused";
    window->form()->privacyPolicyButton->click();
    ASSERT_EQ(window->findChildren<PrivacyPolicy *>().size(), 1);
    EXPECT_TRUE(window->findChild<PrivacyPolicy *>()->isVisible());
}

} // namespace
} // namespace support_test
