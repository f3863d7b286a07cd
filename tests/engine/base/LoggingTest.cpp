/*
 * Exercises the logger from base/Logging.h, linked in directly, through its plain text,
 * printf-style and streaming macro forms. Each test captures standard error or reads a log file
 * back, strips the date and host prefix, and compares what remains with the expected body. The
 * logger keeps its state between calls, so the fixture resets it around each test and gives each
 * one a temporary folder of its own. Tests that need a file call LoggingStart first; those that
 * don't see their lines on standard error. Calls that end the process run in a death test, and the
 * parent reads the file left behind.
 */
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/Logging.h"

namespace fs = std::filesystem;
using namespace tandrel::base;

namespace {

// The length passed is one less than the zeroed buffer, so the result ends in a NUL even if
// gethostname cuts the name short.
std::string hostName()
{
    char buffer[1024] = {};
    gethostname(buffer, sizeof(buffer) - 1);
    return buffer;
}

// Lets a host name stand literally in a pattern: "my.host" becomes "my\.host", whose dot matches
// only a dot. In the replacement, $& stands for the matched character.
std::string regexEscape(const std::string& text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\-])");
    return std::regex_replace(text, special, R"(\$&)");
}

// What follows "[date time][host]" in a line, or a marker when the prefix is
// malformed.
std::string afterHost(const std::string& line)
{
    // Only the prefix goes through the regex: libstdc++ recurses once per
    // character matched, so a pattern over a long line overflows the stack.
    static const std::regex prefix(R"(^\[\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\]\[)" +
                                   regexEscape(hostName()) + R"(\])");
    std::smatch match;
    // The marker carries the whole line, so a failed comparison shows what was really written.
    if (!std::regex_search(line, match, prefix))
        return "<malformed: " + line + ">";
    return match.suffix();
}

// Empty text gives no lines at all, so a silent logger shows up as size 0. The line ends are
// dropped.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A file that cannot be opened reads as no lines, the same as an empty one. Tests that care
// whether the file exists have to ask separately.
std::vector<std::string> readLines(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return splitLines(all.str());
}

std::vector<std::string> bodies(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const auto& line : lines)
        out.push_back(afterHost(line));
    return out;
}

// The level name comes from the library itself, so a wrong name would pass here. The literal
// strings in the first test below are what pin the names for levels 0 to 4.
std::string body(int level, const std::string& file, const std::string& function, int line,
                 const std::string& message)
{
    return "[" + LogLevelName(level) + "][ScreenCapture][" + file + "][" + function + "][Line:" +
           std::to_string(line) + "][" + message + "]";
}

// Starts each test with a logger that was never started and with an empty folder. The second reset
// comes before the folder is removed, so that no later test inherits a logger set to a path in it.
class EngineLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLoggingForTesting();
        char pattern[] = "/tmp/engine-log-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        ResetLoggingForTesting();
        // With an error code remove_all reports a failure instead of throwing it out of TearDown.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    fs::path m_dir;
};

} // namespace

TEST_F(EngineLog, LinesBeforeAnyStartGoToStandardErrorInTheLineFormat)
{
    struct Case {
        int level;
        const char* file;
        const char* function;
        int line;
        std::string text;
        std::string expected;
    };
    const std::string longText(10000, 'x');
    // The file name is cut after its last slash or backslash: "a/b\c" gives "c" and "dir/" gives
    // an empty name. Null names print as empty, and line numbers 0 and -7 both print as -1.
    // LogText does not format, so "%s %d" comes out unchanged.
    const std::vector<Case> cases = {
        {3, "src/net/worker", "Run", 42, "retrying", "[WARNING][ScreenCapture][worker][Run][Line:42][retrying]"},
        {0, "f", "g", 1, "t", "[TRACE][ScreenCapture][f][g][Line:1][t]"},
        {1, "f", "g", 1, "t", "[DEBUG][ScreenCapture][f][g][Line:1][t]"},
        {2, "f", "g", 1, "t", "[INFO][ScreenCapture][f][g][Line:1][t]"},
        {4, "f", "g", 1, "t", "[ERROR][ScreenCapture][f][g][Line:1][t]"},
        {2, "a/b\\c", "g", 1, "t", "[INFO][ScreenCapture][c][g][Line:1][t]"},
        {2, "dir/", "g", 1, "t", "[INFO][ScreenCapture][][g][Line:1][t]"},
        {2, nullptr, nullptr, 0, "t", "[INFO][ScreenCapture][][][Line:-1][t]"},
        {2, "f", "g", -7, "", "[INFO][ScreenCapture][f][g][Line:-1][]"},
        {2, "f", "g", 1, "%s %d", "[INFO][ScreenCapture][f][g][Line:1][%s %d]"},
        {2, "f", "g", 1, longText, "[INFO][ScreenCapture][f][g][Line:1][" + longText + "]"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        LogText(c.level, c.file, c.function, c.line, c.text.c_str());
        const auto lines = splitLines(testing::internal::GetCapturedStderr());
        // The expected text can be over 10000 characters long, so only its start goes into the
        // failure message.
        ASSERT_EQ(lines.size(), 1u) << c.expected.substr(0, 80);
        EXPECT_EQ(afterHost(lines[0]), c.expected);
    }

    testing::internal::CaptureStderr();
    LogText(2, "f", "g", 1, nullptr);
    LogPrintf(2, "f", "g", 1, "%s=%d", "width", 1280);
    // The %c puts a NUL at the very start of the formatted text, so the message ends there and the
    // expected body is empty.
    LogPrintf(2, "f", "g", 1, "%c after a NUL", 0);
    EXPECT_EQ(bodies(splitLines(testing::internal::GetCapturedStderr())),
              (std::vector<std::string>{"[INFO][ScreenCapture][f][g][Line:1][]",
                                        "[INFO][ScreenCapture][f][g][Line:1][width=1280]",
                                        "[INFO][ScreenCapture][f][g][Line:1][]"}));
}

TEST_F(EngineLog, FormattedMessagesAroundTheBufferSizeAreWrittenWhole)
{
    // With its closing NUL, a text of 4095 characters takes exactly 4096 bytes and one of 4096
    // needs a byte more. The lengths cover both sides of that edge, and 10000 lies far past it.
    for (size_t length : {4094u, 4095u, 4096u, 4097u, 10000u}) {
        const std::string text(length, 'y');
        testing::internal::CaptureStderr();
        LogPrintf(2, "f", "g", 1, "%s", text.c_str());
        const auto lines = splitLines(testing::internal::GetCapturedStderr());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(afterHost(lines[0]), body(2, "f", "g", 1, text)) << length;
    }
}

TEST_F(EngineLog, ExportLevelFilterDropsErrorReportAndUnknownLevels)
{
    testing::internal::CaptureStderr();
    // Level 6 is left out on purpose: it is the fatal level, and LogPrintf with it ends the
    // process, as the last test shows.
    for (int level : {5, 7, 100, -1, -3}) {
        LogText(level, "f", "g", 1, "dropped");
        LogPrintf(level, "f", "g", 1, "%s", "dropped");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(EngineLog, MacrosWriteVerboseSystemErrorAndDebugCheckLines)
{
    // Counts how often a check evaluates its condition, which tells a skipped check from one that
    // ran and stayed silent.
    int evaluated = 0;
    auto failing = [&] { ++evaluated; return false; };

    testing::internal::CaptureStderr();
    TVLOG(1) << "verbose " << 1;
    TVLOG(3) << "above the threshold of 2";
    // TPLOG appends the text for the current errno, so the value is set right before it with no
    // call in between that could change it.
    errno = ENOENT;
    TPLOG(3) << "open";
    TDCHECK(failing()) << "skipped before the first start";
    const auto lines = splitLines(testing::internal::GetCapturedStderr());
    // Only TVLOG(1) and TPLOG leave a line. TVLOG(3) is above the threshold, and the check is
    // skipped as long as the logger has not been started.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(afterHost(lines[0]),
                                 std::regex(R"(\[VERBOSE1\]\[ScreenCapture\]\[LoggingTest\.cpp\]\[TestBody\]\[Line:\d+\]\[verbose 1\])")))
        << lines[0];
    EXPECT_TRUE(std::regex_search(lines[1], std::regex(R"(\[WARNING\].*\[open: No such file or directory\]$)")))
        << lines[1];
    EXPECT_EQ(evaluated, 0) << "debug checks are not evaluated before the first start";

    const fs::path file = m_dir / "engine.log";
    // A minimum of 9 keeps the two start lines out of the file, so the failed check's report is
    // the only line in it.
    LoggingStart(9, file.c_str(), "start", "%d", "%s");
    testing::internal::CaptureStderr();
    TDCHECK(failing()) << "detail";
    TDCHECK(1 + 1 == 2);
    const auto reported = splitLines(testing::internal::GetCapturedStderr());
    // Once the logger has started, the condition runs exactly once, although its source text is
    // printed in the report too.
    EXPECT_EQ(evaluated, 1);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(std::regex_search(reported[0], std::regex(R"(\[ERROR_REPORT\].*\[Check failed: failing\(\)\. detail\]$)")))
        << reported[0];
    EXPECT_EQ(readLines(file), reported) << "execution went on and the file has the same line";
}

TEST_F(EngineLog, StartSetsTheMinimumFileLevelAndCopiesErrorsToStandardError)
{
    struct Case {
        int startLevel;
        std::vector<int> inFile; // of the levels 0..4 written after the start
        bool startLinesInFile;
    };
    // A start level of -2 behaves like 0, but the start line still prints -2 as given. The start
    // lines are written at INFO, level 2, so a minimum of 3 drops them, and 9 leaves none of the
    // levels 0 to 4 in the file.
    const std::vector<Case> cases = {
        {0, {0, 1, 2, 3, 4}, true},
        {3, {3, 4}, false},
        {-2, {0, 1, 2, 3, 4}, true},
        {9, {}, false},
    };
    for (const auto& c : cases) {
        // SetUp covers only the first case; without this reset the later ones would begin with
        // what the previous start left behind.
        ResetLoggingForTesting();
        const fs::path file = m_dir / ("level" + std::to_string(c.startLevel) + ".log");
        SCOPED_TRACE("start level " + std::to_string(c.startLevel));
        LoggingStart(c.startLevel, file.c_str(), "ScreenShareLoggingStart", "Log Level           : %d",
                     "Log File Name       : %s");
        testing::internal::CaptureStderr();
        for (int level = 0; level <= 4; ++level)
            LogText(level, "f", "g", 1, "m");
        const auto onStderr = bodies(splitLines(testing::internal::GetCapturedStderr()));
        LoggingStop();

        std::vector<std::string> expected;
        if (c.startLinesInFile) {
            const std::string start = "[INFO][ScreenCapture][Logging.cpp][ScreenShareLoggingStart][Line:";
            const auto lines = bodies(readLines(file));
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[0].rfind(start, 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find("][Log Level           : " + std::to_string(c.startLevel) + "]"), std::string::npos);
            EXPECT_NE(lines[1].find("][Log File Name       : " + file.string() + "]"), std::string::npos);
            // The start lines contain a source line number the test doesn't know. They are checked
            // in parts above and then taken over as read, so the comparison below settles the rest
            // of the file and the total count.
            expected = {lines[0], lines[1]};
        }
        for (int level : c.inFile)
            expected.push_back(body(level, "f", "g", 1, "m"));
        EXPECT_EQ(bodies(readLines(file)), expected);
        // Level 4 is copied to standard error whatever the file's minimum is, even at 9 where the
        // file doesn't get it. The lower levels no longer go there once the logger has started.
        EXPECT_EQ(onStderr, (std::vector<std::string>{body(4, "f", "g", 1, "m")}));
    }
}

TEST_F(EngineLog, FileIsAppendedAcrossRunsStopsAndSecondStarts)
{
    const fs::path first = m_dir / "first.log";
    const fs::path second = m_dir / "second.log";
    // The temporary stream closes at the end of this statement, so the line is on disk before the
    // logger opens the file.
    std::ofstream(first) << "a line of a previous run\n";

    LoggingStart(2, first.c_str(), "start", "level %d", "name %s");
    LogText(2, "f", "g", 1, "one");
    // A start while the log is already open writes its two lines to the first file and changes
    // neither file nor level. With a minimum of 4 in force, "two" below would be dropped.
    LoggingStart(4, second.c_str(), "start", "level %d", "name %s");
    LogText(2, "f", "g", 1, "two: the first start's level still holds");
    LoggingStop();
    // Stopping does not silence the logger: this line still goes to the first file.
    LogText(2, "f", "g", 1, "three: after the stop");
    LoggingStop(); // a second stop does nothing

    EXPECT_FALSE(fs::exists(second));
    const auto lines = readLines(first);
    // One line from before, two from the first start, "one", two from the second start, "two" and
    // "three" make eight.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "a line of a previous run");
    // The earlier run's line has no date and host prefix and would come back as malformed, so it
    // is left out. From here rest[i] is lines[i + 1].
    const auto rest = bodies({lines.begin() + 1, lines.end()});
    EXPECT_NE(rest[0].find("[level 2]"), std::string::npos);
    EXPECT_NE(rest[1].find("[name " + first.string() + "]"), std::string::npos);
    EXPECT_EQ(rest[2], body(2, "f", "g", 1, "one"));
    EXPECT_NE(rest[3].find("[level 4]"), std::string::npos);
    EXPECT_NE(rest[4].find("[name " + second.string() + "]"), std::string::npos);
    EXPECT_EQ(rest[5], body(2, "f", "g", 1, "two: the first start's level still holds"));
    EXPECT_EQ(rest[6], body(2, "f", "g", 1, "three: after the stop"));

    // A start after the stop opens its own file.
    LoggingStart(2, second.c_str(), "start", "level %d", "name %s");
    LogText(2, "f", "g", 1, "four");
    // The first file still ends with "three", so neither the new start lines nor "four" were added
    // to it.
    EXPECT_EQ(readLines(first).back(), lines.back());
    EXPECT_EQ(afterHost(readLines(second).back()), body(2, "f", "g", 1, "four"));
}

TEST_F(EngineLog, WithoutAFileNameLinesGoToDebugLogInTheCurrentFolder)
{
    const fs::path previous = fs::current_path();
    // The current folder belongs to the whole process. It is set back before the first assertion,
    // so a failure cannot leave later tests in a folder that TearDown deletes.
    fs::current_path(m_dir);
    LoggingStart(2, nullptr, "start", "level %d", "name %s");
    LogText(3, "f", "g", 1, "here");
    LoggingStop();
    fs::current_path(previous);
    const auto lines = bodies(readLines(m_dir / "debug.log"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], body(3, "f", "g", 1, "here"));
}

TEST_F(EngineLog, AFileThatCannotBeOpenedIsTriedAgainByTheNextLine)
{
    const fs::path folder = m_dir / "later";
    const fs::path file = folder / "engine.log";
    // The parent folder doesn't exist yet, so the file can't be opened and the two start lines are
    // lost as well.
    LoggingStart(0, file.c_str(), "start", "level %d", "name %s");
    testing::internal::CaptureStderr();
    LogText(4, "f", "g", 1, "lost to the file");
    EXPECT_EQ(bodies(splitLines(testing::internal::GetCapturedStderr())),
              (std::vector<std::string>{body(4, "f", "g", 1, "lost to the file")}));
    fs::create_directory(folder);
    LogText(2, "f", "g", 1, "kept");
    // Only the new line is there: what was lost while the file could not be opened is not written
    // later.
    EXPECT_EQ(bodies(readLines(file)), (std::vector<std::string>{body(2, "f", "g", 1, "kept")}));
}

TEST_F(EngineLog, ConcurrentWritersProduceWholeLines)
{
    constexpr int kWriters = 8;
    constexpr int kLines = 300;
    const fs::path file = m_dir / "busy.log";
    LoggingStart(2, file.c_str(), "start", "level %d", "name %s");
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([w] {
            // Each writer fills its lines with its own letter, 'a' for writer 0 up to 'h' for
            // writer 7, so that mixed output can be recognised.
            const std::string filler(300, static_cast<char>('a' + w));
            for (int i = 0; i < kLines; ++i)
                LogPrintf(2, "f", "g", 1, "%d %d %s", w, i, filler.c_str());
        });
    }
    for (auto& writer : writers)
        writer.join();
    LoggingStop();

    const auto lines = readLines(file);
    // Two start lines and 8 * 300 messages make 2402. A line torn in two or run into another would
    // usually change this count.
    ASSERT_EQ(lines.size(), 2u + kWriters * kLines);
    std::set<std::pair<int, int>> seen;
    // One letter and 299 repeats of the same letter match the 300 characters of filler. A piece of
    // another writer's line inside it breaks the match.
    const std::regex message(R"(\[INFO\]\[ScreenCapture\]\[f\]\[g\]\[Line:1\]\[(\d) (\d+) ([a-h])\3{299}\])");
    for (size_t i = 2; i < lines.size(); ++i) {
        std::smatch match;
        const std::string rest = afterHost(lines[i]);
        ASSERT_TRUE(std::regex_match(rest, match, message)) << rest.substr(0, 120);
        // The letter has to belong to the writer number at the front: writer 2 must have written
        // 'c'.
        ASSERT_EQ(match[3].str()[0], 'a' + std::stoi(match[1]));
        seen.insert({std::stoi(match[1]), std::stoi(match[2])});
    }
    // The set drops duplicates, so together with the line count this shows that each pair of
    // writer and index was written exactly once.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kWriters * kLines));
}

TEST_F(EngineLog, FailedHardChecksAndFatalLinesStopAtABreakpointAfterWriting)
{
    struct Case {
        std::string name;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*fail)();
        std::string message;
    };
    const std::vector<Case> cases = {
        {"check", [] { const int* screens = nullptr; TCHECK(screens != nullptr) << "no screens"; },
         "Check failed: screens != nullptr. no screens"},
        {"check_eq", [] { TCHECK_EQ(1 + 1, 3); }, "Check failed: 1 + 1 == 3 (2 vs. 3)"},
        {"check_lt", [] { TCHECK_LT(std::string("b"), std::string("a")) << "!"; },
         "Check failed: std::string(\"b\") < std::string(\"a\") (b vs. a)!"},
        {"fatal export level", [] { LogPrintf(6, "f", "g", 1, "%s", "fatal"); }, "fatal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = m_dir / (c.name + ".log");
        // The block runs in a child process, so the parent's own logger stays unstarted. The
        // parent sees only how the child died, its standard error and the file.
        EXPECT_EXIT(
            {
                LoggingStart(5, file.c_str(), "start", "%d", "%s");
                c.fail();
                LogText(4, "f", "g", 1, "not reached");
            },
            ::testing::KilledBySignal(SIGTRAP), "\\[FATAL\\].*\\[" + regexEscape(c.message) + "\\]");
        const auto lines = readLines(file);
        // A start level of 5 keeps the start lines out. The single line is therefore the fatal
        // one, and it reached the file before the signal; the LogText after the failure never ran.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("[FATAL][ScreenCapture]["), std::string::npos);
        EXPECT_NE(lines[0].find("[" + c.message + "]"), std::string::npos) << lines[0];
    }

    // Checks that hold write nothing and do not stop.
    testing::internal::CaptureStderr();
    TCHECK(true);
    TCHECK_EQ(2, 2);
    TCHECK_NE(1, 2);
    // Equal operands test the edge: "less or equal" has to hold at 2 and 2.
    TCHECK_LE(2, 2);
    TCHECK_GE(3, 2);
    TCHECK_GT(3, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
