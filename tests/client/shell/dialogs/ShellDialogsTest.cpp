/*
 * Drives the proxy login, update, crash report and privacy policy dialogs with synthetic clicks
 * and keys, then checks what they show, store and request. The fixture installs a
 * FakeSessionControllerLink as the controller instance, so the dialogs' requests land in its lists
 * and a test answers by emitting the controller's signals. Proxy credentials persist in the
 * settings behind Utilities, which is why they are blanked before each fixture test. The crash
 * report tests first fill a log folder with known files, because a reporter has already made its
 * copies when its constructor returns.
 */
#include "../fakes/FakeSessionControllerLink.h"
#include "CrashLogReporter.h"
#include "PrivacyPolicy.h"
#include "Proxyscreen.h"
#include "SessionControllerLink.h"
#include "Utilities.h"
#include "VersionUpdateDialog.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {


// Renders the widget into an image and writes it under the given name, without extension,
// replacing an earlier picture of that name. The results of mkpath and save are ignored, so a
// screenshot that cannot be written does not fail a test.
void saveScreenshot(QWidget *widget, const QString &name)
{
    const QString folder = QStringLiteral(KC_TEST_BIN_DIR "/../screenshots");
    QDir().mkpath(folder);
    widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Finds a descendant by object name and type; both must match. A miss is recorded as a failure but
// null is still returned, because the ASSERT macros, which would leave the function, only work
// where the return type is void.
template <typename T>
T *child(QWidget *parent, const char *name)
{
    T *widget = parent->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// GoogleTest builds a new fixture for each test, so the controller's lists and counters start
// empty. The dialogs are locals of the test bodies and are therefore destroyed before TearDown
// clears the instance and before m_controller goes away.
class ShellDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SessionControllerLink::setInstance(&m_controller);
        // The settings outlive a test. Without this reset, credentials stored by one test would
        // break the checks for "|" in another.
        Utilities::getInstance()->writeProxyInfoToSetting(QString(), QString());
    }
    void TearDown() override { SessionControllerLink::setInstance(nullptr); }
    // Joins user and password with a bar, so empty settings read as "|" and a value that landed in
    // the wrong field shows up in the comparison.
    static QString storedProxyUser()
    {
        QString user, password;
        Utilities::getInstance()->readProxyInfoFromSetting(user, password);
        return user + QLatin1Char('|') + password;
    }
    FakeSessionControllerLink m_controller;
};

TEST_F(ShellDialogsTest, ProxyLoginValidatesTrimsAndStores)
{
    const QString user320(320, QLatin1Char('u'));
    const QString password20(20, QLatin1Char('p'));
    // The two length rows are one character over their limits, 321 for the user name and 21 for
    // the password. A user name of blanks only counts as empty. The space at the end of the last
    // message is part of the expected text.
    const struct {
        QString user, password, error;
    } invalid[] = {
        {QString(), QStringLiteral("pw"), QStringLiteral("Username and/or Password cannot be Empty")},
        // The first rule wins over the password length.
        {QString(), QString(25, QLatin1Char('p')), QStringLiteral("Username and/or Password cannot be Empty")},
        {QStringLiteral("   "), QStringLiteral("pw"), QStringLiteral("Username and/or Password cannot be Empty")},
        {user320 + QLatin1Char('u'), QStringLiteral("pw"),
         QStringLiteral("User Name maximum character limit exceeded [max 320 char].")},
        {QStringLiteral("bob"), password20 + QLatin1Char('p'),
         QStringLiteral("Password maximum character limit exceeded [max 20 char]. ")},
    };
    // One dialog goes through all the rows, so each refused login must replace the previous error
    // and leave the dialog usable.
    Proxyscreen dialog;
    dialog.show();
    for (const auto &c : invalid) {
        child<QLineEdit>(&dialog, "userNameEdit")->setText(c.user);
        child<QLineEdit>(&dialog, "passwordEdit")->setText(c.password);
        QTest::mouseClick(child<QPushButton>(&dialog, "loginButton"), Qt::LeftButton);
        EXPECT_EQ(dialog.errorText(), c.error) << c.user.left(10).toStdString();
        EXPECT_TRUE(dialog.isVisible());
    }
    saveScreenshot(&dialog, QStringLiteral("Proxyscreen_error"));
    // After the five refused logins the settings still hold what SetUp wrote.
    EXPECT_EQ(storedProxyUser(), QStringLiteral("|"));

    // Limits are inclusive; blanks around the texts are not stored; any user name goes.
    proxyScreenOpen = true;
    // With the blanks the user name has 2 + 320 + 1 = 323 characters and the password 1 + 20 + 2 =
    // 23, both over their limits. The login passes only if the texts are trimmed before they are
    // measured.
    child<QLineEdit>(&dialog, "userNameEdit")->setText(QStringLiteral("  ") + user320 + QStringLiteral(" "));
    child<QLineEdit>(&dialog, "passwordEdit")->setText(QStringLiteral(" ") + password20 + QStringLiteral("  "));
    QTest::mouseClick(child<QPushButton>(&dialog, "loginButton"), Qt::LeftButton);
    EXPECT_TRUE(dialog.errorText().isEmpty());
    EXPECT_FALSE(dialog.isVisible());
    // The flag was set by hand before the click, so false here shows that a successful login
    // resets it.
    EXPECT_FALSE(proxyScreenOpen);
    EXPECT_EQ(storedProxyUser(), user320 + QLatin1Char('|') + password20);
}

TEST_F(ShellDialogsTest, ProxyLoginCloseAndCancelStoreNothing)
{
    // Both answers to the warning must have the same effect: the dialog closes, the flag is reset
    // and nothing is stored.
    for (bool acceptWarning : {true, false}) {
        Proxyscreen dialog;
        dialog.show();
        child<QLineEdit>(&dialog, "userNameEdit")->setText(QStringLiteral("bob"));
        child<QLineEdit>(&dialog, "passwordEdit")->setText(QStringLiteral("pw"));
        proxyScreenOpen = true;
        // The click has to return while the warning is still open, since the code below finds and
        // answers it. A warning shown through a blocking exec() inside the click would stop the
        // test here.
        QTest::mouseClick(child<QPushButton>(&dialog, "closeButton"), Qt::LeftButton);
        QDialog *warning = nullptr;
        // The assignment inside the condition is intended: it keeps the dialog that ended the
        // wait. A modal widget that is not a QDialog casts to null, and the wait goes on for up to
        // two seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (warning = qobject_cast<QDialog *>(QApplication::activeModalWidget())) != nullptr; }, 2000));
        QString text;
        for (QLabel *label : warning->findChildren<QLabel *>())
            text += label->text();
        EXPECT_TRUE(text.contains(QStringLiteral("Proxy Authentication is required")));
        if (acceptWarning)
            saveScreenshot(warning, QStringLiteral("Proxyscreen_warning"));
        warning->done(acceptWarning ? 1 : 0);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(proxyScreenOpen);
    }
    // Cancel closes at once, with no warning to answer.
    Proxyscreen cancelled;
    cancelled.show();
    child<QLineEdit>(&cancelled, "userNameEdit")->setText(QStringLiteral("bob"));
    child<QLineEdit>(&cancelled, "passwordEdit")->setText(QStringLiteral("pw"));
    QTest::mouseClick(child<QPushButton>(&cancelled, "cancelButton"), Qt::LeftButton);
    EXPECT_FALSE(cancelled.isVisible());
    // Covers all three dialogs of this test, as each had "bob" and "pw" typed in when it was
    // closed.
    EXPECT_EQ(storedProxyUser(), QStringLiteral("|"));
}

TEST(UpdatePathLines, BreakAfterSeparatorsAndInsideOverlongNames)
{
    const QFontMetrics metrics(QFont(QStringLiteral("Arial"), 12));
    // Measuring a sample text instead of fixing a pixel count keeps the cases valid whatever font
    // stands in for Arial. The width holds "/home/someone" and four more characters, so
    // "/.local/share" has to move to the second line, taking its leading slash along.
    const int width = metrics.horizontalAdvance(QStringLiteral("/home/someone/.lo"));
    const struct {
        QString path;
        QStringList lines;
    } cases[] = {
        {"/short", {"/short"}},
        {"/home/someone/.local/share", {"/home/someone", "/.local/share"}},
        {"/" + QString(40, QLatin1Char('x')), {}},
    };
    for (const auto &c : cases) {
        const QStringList lines = VersionUpdateDialog::breakAtSeparators(c.path, metrics, width).split(QLatin1Char('\n'));
        // Joining without a separator must give the path back, so a break may neither drop a
        // character nor add one such as a hyphen.
        EXPECT_EQ(lines.join(QString()), c.path);
        // An empty list marks a case whose exact breaks depend on the font. The name of 40 letters
        // is only checked for being complete and for fitting the width.
        if (!c.lines.isEmpty())
            EXPECT_EQ(lines, c.lines) << c.path.toStdString();
        for (const QString &line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
    }
}

TEST_F(ShellDialogsTest, UpdateDialogDownloadsOnlyOverHttpsAndShowsWherePackageIs)
{
    VersionUpdateDialog optional(nullptr, QStringLiteral("https://h.example/KelmoraConference.pkg"), false);
    optional.show();
    saveScreenshot(&optional, QStringLiteral("VersionUpdateDialog_optional"));
    QTest::mouseClick(child<QPushButton>(&optional, "updateNow"), Qt::LeftButton);
    // The fake only records the request, so nothing is fetched and the dialog stays in its
    // progress state until the test emits an answer.
    ASSERT_EQ(m_controller.downloads.size(), 1);
    EXPECT_EQ(m_controller.downloads[0],
              qMakePair(QStringLiteral("https://h.example/KelmoraConference.pkg"), VersionUpdateDialog::packagePath()));
    EXPECT_TRUE(m_controller.updateInProgress);
    EXPECT_FALSE(child<QPushButton>(&optional, "updateNow")->isVisible());
    EXPECT_TRUE(child<QLabel>(&optional, "progressBar")->isVisible());

    emit m_controller.sig_latestSetupDownloaded(200);
    // The whole path can be read: its lines put together give it back, and
    // every line fits inside the label, which fits inside the dialog.
    const QString path = QDir::toNativeSeparators(VersionUpdateDialog::packagePath());
    QStringList lines = optional.descriptionText().split(QLatin1Char('\n'));
    // Checked with ASSERT because takeFirst below needs a line to take, and the path needs at
    // least one more.
    ASSERT_GE(lines.size(), 2);
    // takeFirst also removes the heading, which leaves only the pieces of the path in lines.
    EXPECT_EQ(lines.takeFirst(), QStringLiteral("The update was saved to"));
    EXPECT_EQ(lines.join(QString()), path);
    auto *description = child<QLabel>(&optional, "description");
    for (const QString &line : lines)
        EXPECT_LE(description->fontMetrics().horizontalAdvance(line), description->width()) << line.toStdString();
    // The added 1 is the heading removed above: a path broken into two lines needs room for three.
    EXPECT_LE(description->fontMetrics().lineSpacing() * (lines.size() + 1), description->height());
    EXPECT_LE(description->geometry().bottom(), optional.height());
    // The tool tip carries the path in one piece, without the line breaks of the label.
    EXPECT_EQ(description->toolTip(), path);
    saveScreenshot(&optional, QStringLiteral("VersionUpdateDialog_downloaded"));

    // A package offered over plain HTTP is refused: no download, the update is given up.
    VersionUpdateDialog plain(nullptr, QStringLiteral("http://h.example/KelmoraConference.pkg"), true);
    // The spy has to exist before the click, because it records only signals emitted after it was
    // connected.
    QSignalSpy cancelled(&plain, &VersionUpdateDialog::sig_versionUpdateCancel);
    plain.show();
    QTest::mouseClick(child<QPushButton>(&plain, "updateNow"), Qt::LeftButton);
    // Both dialogs share the controller, so the one download is still that of the first dialog.
    EXPECT_EQ(m_controller.downloads.size(), 1);
    ASSERT_EQ(cancelled.count(), 1);
    // The signal carries true for a dialog built as mandatory. The next test sees false from an
    // optional one.
    EXPECT_TRUE(cancelled.at(0).at(0).toBool());
}

TEST_F(ShellDialogsTest, MandatoryUpdateOffersNoLaterAndEscapeHotKeyCancels)
{
    VersionUpdateDialog dialog(nullptr, QStringLiteral("https://h.example/p.pkg"), true);
    QSignalSpy cancelled(&dialog, &VersionUpdateDialog::sig_versionUpdateCancel);
    dialog.show();
    saveScreenshot(&dialog, QStringLiteral("VersionUpdateDialog_mandatory"));
    EXPECT_FALSE(child<QPushButton>(&dialog, "updateLater")->isVisible());
    // pos() is relative to the parent widget, so the check does not depend on where the window is
    // placed on the screen.
    EXPECT_EQ(child<QPushButton>(&dialog, "updateNow")->pos(), QPoint(108, 132));

    // The global Escape reaches the dialog without the keyboard focus.
    emit m_controller.sig_escapeKeyPressed();
    ASSERT_EQ(cancelled.count(), 1);
    EXPECT_TRUE(cancelled.at(0).at(0).toBool());
    // The abort is requested although no download was started: updateNow was never clicked in this
    // dialog.
    EXPECT_EQ(m_controller.aborts, 1);
    EXPECT_FALSE(dialog.isVisible());

    VersionUpdateDialog optional(nullptr, QStringLiteral("https://h.example/p.pkg"), false);
    QSignalSpy later(&optional, &VersionUpdateDialog::sig_versionUpdateCancel);
    optional.show();
    // The key is sent straight to the dialog, so this check needs no keyboard focus.
    QTest::keyClick(&optional, Qt::Key_A);
    EXPECT_EQ(later.count(), 0) << "other keys are ignored";
    QTest::mouseClick(child<QPushButton>(&optional, "updateLater"), Qt::LeftButton);
    ASSERT_EQ(later.count(), 1);
    EXPECT_FALSE(later.at(0).at(0).toBool());
}

// Adds a log folder with known content. Each test starts with eight dated logs, of which a report
// must take the five newest, and one log that does not belong in a report.
class CrashLogReporterTest : public ShellDialogsTest {
protected:
    void SetUp() override
    {
        ShellDialogsTest::SetUp();
        m_logs = Utilities::getInstance()->getLogFilePath();
        // Wipes the whole folder that Utilities names, including a KelmoraConferenceLog subfolder
        // left by an earlier test. Leftover logs could otherwise push expected ones out of the
        // five newest.
        QDir(m_logs).removeRecursively();
        QDir().mkpath(m_logs);
        // Eight dated logs, one day apart; KelmoraConference_1_1_2024.log is the newest.
        const QDateTime newest = QDateTime::currentDateTime();
        // Age and number run the same way: i = 0 gives "1_1", changed now, and i = 7 gives "1_8",
        // seven days old. Choosing the highest numbers in the names would yield 4 to 8 instead of
        // the expected 1 to 5.
        for (int i = 0; i < 8; ++i) {
            const QString name = QStringLiteral("KelmoraConference_1_%1_2024.log").arg(i + 1);
            QFile file(QDir(m_logs).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("log " + name.toUtf8());
            file.flush();  // a later flush would set the time to now again
            // QFile can set the time only while the file is open, so this comes before the end of
            // the loop body closes it.
            file.setFileTime(newest.addDays(-i), QFileDevice::FileModificationTime);
        }
        // Created last, this file is about as new as the newest dated log, so only its name can
        // keep it out of the report.
        QFile other(QDir(m_logs).filePath(QStringLiteral("bg_blur.log")));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    }
    // Gives an empty list when the report folder does not exist.
    QStringList reportFiles() const
    {
        return QDir(m_logs + QStringLiteral("/KelmoraConferenceLog")).entryList(QDir::Files, QDir::Name);
    }
    // The logs numbered 1 to 5, sorted so that the list compares equal to the sorted folder
    // listing and the sorted zip entries.
    static QStringList expectedFive()
    {
        QStringList names;
        for (int i = 1; i <= 5; ++i)
            names << QStringLiteral("KelmoraConference_1_%1_2024.log").arg(i);
        names.sort();
        return names;
    }
    QString m_logs;
};

TEST_F(CrashLogReporterTest, SubmitZipsFiveNewestLogsUploadsAndCleansUp)
{
    CrashLogReporter reporter;
    QSignalSpy destroyed(&reporter, &CrashLogReporter::sig_destroyCrashDialog);
    // Checked before show(): the copies are made during construction.
    EXPECT_EQ(reportFiles(), expectedFive());
    reporter.show();
    saveScreenshot(&reporter, QStringLiteral("CrashLogReporter"));
    // The Cancel outline is whole: its light ring reaches both ends of the
    // button, where a cropped picture would leave the dialog's purple.
    {
        QWidget *cancel = child<QPushButton>(&reporter, "cancelButton");
        const QImage image = cancel->grab().toImage();
        // The middle row is where a rounded outline reaches farthest to the left and right.
        const int y = image.height() / 2;
        // Looks at four pixels, starting at from and moving by step. For the right end these are
        // width - 1 down to width - 4. One pixel with a grey value above 180 is enough.
        auto lightNear = [&](int from, int step) {
            for (int x = from, n = 0; n < 4; x += step, ++n)
                if (qGray(image.pixel(x, y)) > 180)
                    return true;
            return false;
        };
        EXPECT_TRUE(lightNear(0, 1)) << "left end";
        EXPECT_TRUE(lightNear(image.width() - 1, -1)) << "right end";
    }

    QTest::mouseClick(child<QPushButton>(&reporter, "sendCrashButton"), Qt::LeftButton);
    EXPECT_FALSE(child<QPlainTextEdit>(&reporter, "plainTextEdit")->isVisible());
    // Waits for the upload request, up to ten seconds, instead of expecting it within the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_controller.uploads.isEmpty(); }, 10000));
    const QString zip = m_controller.uploads[0].first;
    EXPECT_TRUE(m_controller.uploads[0].second.isEmpty()) << "an empty description is sent as it is";
    EXPECT_TRUE(QFileInfo(zip).fileName().startsWith(QStringLiteral("KelmoraConference_Log_")));
    EXPECT_FALSE(QDir(reporter.reportFolderPath()).exists());

    QProcess unzip;
    // With -Z1 unzip prints only the entry names, one per line. An entry stored with its folder
    // would appear as "folder/name" and fail the comparison.
    unzip.start(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-Z1"), zip});
    ASSERT_TRUE(unzip.waitForFinished(10000));
    QStringList entries = QString::fromUtf8(unzip.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The order of the entries in the archive does not matter, so it is sorted away.
    entries.sort();
    EXPECT_EQ(entries, expectedFive()) << "the report's files at the top level";

    ServerResponse response;
    response.StatusCode = 1;
    response.HttpResponseCode = 204;
    emit m_controller.sig_crashLogSent(response);
    ASSERT_EQ(destroyed.count(), 1);
    // The first argument is true once an upload was answered and false after cancel or close. The
    // second tells whether the answer meant success.
    EXPECT_EQ(destroyed.at(0), QVariantList({true, true}));
    // unzip could still read the archive above, so it is the answer that removes it.
    EXPECT_FALSE(QFile::exists(zip));
}

TEST_F(CrashLogReporterTest, AnswerStatusDecidesSuccess)
{
    // Success needs both a StatusCode of 1 and a good HTTP code: 0 with 200 fails, and so does 1
    // with 500 or with 0.
    const struct {
        int statusCode;
        unsigned http;
        bool accepted;
    } cases[] = {{1, 200, true}, {1, 204, true}, {0, 200, false}, {1, 500, false}, {1, 0, false}};
    CrashLogReporter reporter;
    QSignalSpy destroyed(&reporter, &CrashLogReporter::sig_destroyCrashDialog);
    // One reporter takes all five answers without having uploaded anything, so handling an answer
    // must not depend on an existing zip.
    for (const auto &c : cases) {
        ServerResponse response;
        response.StatusCode = c.statusCode;
        response.HttpResponseCode = c.http;
        emit m_controller.sig_crashLogSent(response);
        // takeFirst removes the record, so each round compares the signal of its own answer.
        EXPECT_EQ(destroyed.takeFirst(), QVariantList({true, c.accepted})) << c.statusCode << " " << c.http;
    }
}

TEST_F(CrashLogReporterTest, CancelRemovesFolderCloseKeepsItAndNextReporterStartsAfresh)
{
    {
        CrashLogReporter reporter;
        QSignalSpy destroyed(&reporter, &CrashLogReporter::sig_destroyCrashDialog);
        reporter.show();
        QTest::mouseClick(child<QPushButton>(&reporter, "closeSendCrash"), Qt::LeftButton);
        EXPECT_EQ(destroyed.takeFirst(), QVariantList({false, false}));
        // Closing emits the same false pair as cancelling; the difference is that the folder
        // stays.
        EXPECT_EQ(reportFiles(), expectedFive());
    }
    // Today's log grew after the first copy: the next report carries the new content.
    QFile newest(QDir(m_logs).filePath(QStringLiteral("KelmoraConference_1_1_2024.log")));
    ASSERT_TRUE(newest.open(QIODevice::Append));
    newest.write(" and more");
    // Closing writes the buffered text to disk, which has to happen before the next reporter
    // copies the log.
    newest.close();
    // The name has the prefix of a real log, so only a report folder that is emptied first gets
    // rid of it.
    QFile stale(m_logs + QStringLiteral("/KelmoraConferenceLog/KelmoraConference_old.log"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();

    CrashLogReporter reporter;
    QSignalSpy destroyed(&reporter, &CrashLogReporter::sig_destroyCrashDialog);
    EXPECT_EQ(reportFiles(), expectedFive());
    // The first reporter left its shorter copy under this name, so the longer content proves that
    // it was replaced.
    QFile copy(m_logs + QStringLiteral("/KelmoraConferenceLog/KelmoraConference_1_1_2024.log"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.readAll().endsWith(" and more"));
    QTest::mouseClick(child<QPushButton>(&reporter, "cancelButton"), Qt::LeftButton);
    EXPECT_EQ(destroyed.takeFirst(), QVariantList({false, false}));
    EXPECT_FALSE(QDir(reporter.reportFolderPath()).exists());
}

TEST_F(CrashLogReporterTest, PrivacyPolicyReplacesReporterUntilClosed)
{
    CrashLogReporter reporter;
    reporter.show();
    QTest::mouseClick(child<QPushButton>(&reporter, "privacyPolicyButton"), Qt::LeftButton);
    PrivacyPolicy *policy = reporter.privacyPolicy();
    ASSERT_NE(policy, nullptr);
    EXPECT_FALSE(reporter.isVisible());
    EXPECT_TRUE(policy->isVisible());
    EXPECT_TRUE(PrivacyPolicy::policyText().startsWith(QStringLiteral("Privacy Policy\n")));
    // Covers the reporter (centres agree to the rounding of odd sizes).
    EXPECT_LE((policy->geometry().center() - reporter.geometry().center()).manhattanLength(), 2);
    saveScreenshot(policy, QStringLiteral("PrivacyPolicy"));
    // The scroll bar's handle has the dialog's purple, rgb(86,79,130).
    {
        auto *text = policy->findChild<QTextEdit *>(QStringLiteral("textEdit"));
        ASSERT_NE(text, nullptr);
        QScrollBar *bar = text->verticalScrollBar();
        ASSERT_TRUE(bar->isVisible());
        const QImage image = bar->grab().toImage();
        int purple = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                purple += QColor(image.pixel(x, y)) == QColor(86, 79, 130) ? 1 : 0;
        // Only exact matches of the colour are counted, and they must fill more than four rows:
        // over 32 pixels for a bar 8 wide.
        EXPECT_GT(purple, image.width() * 4);
        EXPECT_LE(bar->width(), 8);
        // Below the handle the track shows the text's white, with no outline.
        const QImage whole = policy->grab().toImage();
        // Translates the bar into the coordinates of the policy's picture, which match pixel for
        // pixel at a device pixel ratio of 1. QRect's right() and bottom() are the last pixels
        // inside, hence the <= below.
        const QRect track(bar->mapTo(policy, QPoint(0, 0)), bar->size());
        // The policy has just been opened and not scrolled, so the handle is at the top and this
        // row near the bottom shows bare track.
        const int y = track.bottom() - 4;
        for (int x = track.left(); x <= track.right(); ++x)
            EXPECT_GT(qGray(whole.pixel(x, y)), 240) << "x " << x - track.left();
    }

    QTest::keyClick(policy, Qt::Key_Escape);
    // The reporter lets go of the policy as it closes, so the local pointer is not used after
    // this.
    EXPECT_EQ(reporter.privacyPolicy(), nullptr);
    EXPECT_TRUE(reporter.isVisible());

    // The global Escape closes an open policy; with none it does nothing.
    QTest::mouseClick(child<QPushButton>(&reporter, "privacyPolicyButton"), Qt::LeftButton);
    emit m_controller.sig_escapeKeyPressed();
    EXPECT_EQ(reporter.privacyPolicy(), nullptr);
    EXPECT_TRUE(reporter.isVisible());
    // Unlike in the update dialog, where Escape cancels, the reporter must stay open.
    emit m_controller.sig_escapeKeyPressed();
    EXPECT_TRUE(reporter.isVisible());
}

} // namespace

// Deleting the dialog while its password field has the focus moves the focus
// out of the field during the base class's destruction; the focus-out slot
// must not run on the half-destroyed dialog (seen under ASan and UBSan).
TEST(ProxyscreenLifetime, DeletedWhileThePasswordHasTheFocus)
{
    // Created on the heap so that the test chooses the moment of destruction, while the field
    // still has the focus.
    auto *dialog = new Proxyscreen;
    dialog->show();
    QApplication::setActiveWindow(dialog);
    // A widget gets the keyboard focus only in an active window, so without this wait the focus
    // check below could fail.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    child<QLineEdit>(dialog, "passwordEdit")->setFocus();
    ASSERT_TRUE(child<QLineEdit>(dialog, "passwordEdit")->hasFocus());
    QTest::keyClicks(child<QLineEdit>(dialog, "passwordEdit"), QStringLiteral("secret"));
    delete dialog;
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}
