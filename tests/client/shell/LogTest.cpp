/*
 * Covers two separate log paths: MeetingInterface::LogMessage, which formats a text and hands it
 * to the function set by setScreenShareLog, and logMessageHandler, which writes Qt messages to a
 * file named after the day. The function pointer outlives a test, so it is set back to null after
 * use, by LogCapture's destructor or by hand. The handler tests share the day's file and remove it
 * before they start. With KC_HAVE_ENGINE defined, a last test sends lines through the real engine
 * library.
 */
#include "LogCapture.h"
#include "LogMessageHandler.h"
#include "Utilities.h"

#include <QDir>
#include <QFile>
#include <QLibrary>

#include <gtest/gtest.h>

namespace {

QString todaysLogFile()
{
    return Utilities::getInstance()->getLogFilePath() + QLatin1Char('/') + logFileNameForDate(QDate::currentDate());
}

// A missing file gives an empty list. Skipping empty parts drops the piece after the final
// newline, so "a\nb\n" gives two lines and not three.
QStringList logLines()
{
    QFile file(todaysLogFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(LogMessage, DropsTextWhileTheEngineIsNotLoaded)
{
    // The tests' folder holds no engine library: the lazy binding finds nothing.
    MeetingInterface::setScreenShareLog(nullptr);
    MeetingInterface::LogMessage(INFO, "../test", "test", __LINE__, "dropped %d", 1);
    EXPECT_EQ(MeetingInterface::screenShareLog(), nullptr);
}

TEST(LogMessage, HandsFormattedTextToTheEngineWhole)
{
    LogCapture capture;
    // With "|7" the formatted text is 5002 characters long, so formatting into a small fixed
    // buffer would cut it and fail the comparison.
    const std::string big(5000, 'x');
    MeetingInterface::LogMessage(WARNING, "../configfileparser", "getConfigElementsValue", 42, "%s|%d",
                                 big.c_str(), 7);
    MeetingInterface::LogMessage(INFO, "../a", "f", 1, "short %s", "line");
    // ASSERT, because the indexes below would be out of range with fewer lines.
    ASSERT_EQ(LogCapture::lines().size(), 2u);
    EXPECT_EQ(LogCapture::lines()[0].text, big + "|7");
    EXPECT_EQ(LogCapture::lines()[0].level, WARNING);
    EXPECT_EQ(LogCapture::lines()[0].file, "../configfileparser");
    EXPECT_EQ(LogCapture::lines()[0].function, "getConfigElementsValue");
    EXPECT_EQ(LogCapture::lines()[1].text, "short line");
}

TEST(LogFileName, UsesDateNumbersWithoutLeadingZeros)
{
    // The order is month, day, year: 5 March 2024 gives 3_5_2024.
    EXPECT_EQ(logFileNameForDate(QDate(2024, 3, 5)), QStringLiteral("KelmoraConference_3_5_2024.log"));
    EXPECT_EQ(logFileNameForDate(QDate(2025, 1, 1)), QStringLiteral("KelmoraConference_1_1_2025.log"));
    EXPECT_EQ(logFileNameForDate(QDate(2024, 12, 31)), QStringLiteral("KelmoraConference_12_31_2024.log"));
}

TEST(LogMessageHandler, WritesOnePrefixedLinePerMessage)
{
    QFile::remove(todaysLogFile());
    const QMessageLogContext context;
    logMessageHandler(QtDebugMsg, context, QStringLiteral("a debug line"));
    logMessageHandler(QtInfoMsg, context, QStringLiteral("an info line"));
    logMessageHandler(QtWarningMsg, context, QStringLiteral("a warning"));
    logMessageHandler(QtCriticalMsg, context, QStringLiteral("a critical line"));
    // Compares the whole list, so an extra line or another order fails too.
    EXPECT_EQ(logLines(), QStringList({QStringLiteral("Debug: a debug line"), QStringLiteral("Info: an info line"),
                                       QStringLiteral("Warning: a warning"),
                                       QStringLiteral("Critical: a critical line")}));
    EXPECT_TRUE(todaysLogFile().startsWith(QDir::cleanPath(qEnvironmentVariable("XDG_STATE_HOME")) +
                                           QStringLiteral("/KelmoraConference/Logs/")));
}

TEST(LogMessageHandlerDeathTest, FatalAbortsWithoutALine)
{
    // In this style the child process starts the test program anew and runs this test up to the
    // death statement, instead of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QFile::remove(todaysLogFile());
    // The empty pattern accepts whatever the child prints; only its death is checked. The child
    // uses the same log file, so the parent can look for the text afterwards.
    EXPECT_DEATH(logMessageHandler(QtFatalMsg, QMessageLogContext(), QStringLiteral("fatal text")), "");
    for (const QString &line : logLines())
        EXPECT_FALSE(line.contains(QStringLiteral("fatal text")));
}

#ifdef KC_HAVE_ENGINE
TEST(LogMessage, WritesThroughTheEngineLog)
{
    QLibrary engine(QStringLiteral(KC_BIN_DIR "/") + QString::fromLatin1(MeetingInterface::kEngineLibraryFile));
    ASSERT_TRUE(engine.load()) << qPrintable(engine.errorString());
    // resolve returns an untyped function pointer, so these signatures have to match the library's
    // exports by hand; the compiler cannot check them.
    auto log = reinterpret_cast<MeetingInterface::ScreenShareLogFunction>(engine.resolve("ScreenShareLog"));
    auto start = reinterpret_cast<void (*)(int, const char *)>(engine.resolve("ScreenShareLoggingStart"));
    auto stop = reinterpret_cast<void (*)()>(engine.resolve("ScreenShareLoggingStop"));
    ASSERT_TRUE(log && start && stop);

    const QString file = QDir::homePath() + QStringLiteral("/engine.log");
    QFile::remove(file);
    // The log starts at level INFO, which is why the DEBUG line below must not reach the file.
    start(INFO, file.toUtf8().constData());
    MeetingInterface::setScreenShareLog(log);
    const std::string big(5000, 'y');
    MeetingInterface::LogMessage(INFO, "../test", "WritesThroughTheEngineLog", __LINE__, "big %s end", big.c_str());
    MeetingInterface::LogMessage(DEBUG, "../test", "WritesThroughTheEngineLog", __LINE__, "below the level");
    // Detached before stop(), so that no later message goes to a stopped log.
    MeetingInterface::setScreenShareLog(nullptr);
    stop();

    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray content = written.readAll();
    EXPECT_TRUE(content.contains(QByteArray("big ") + QByteArray::fromStdString(big) + " end"));
    EXPECT_FALSE(content.contains("below the level"));
}
#endif
