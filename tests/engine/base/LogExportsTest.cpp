/*
 * Loads the built libtandrel.so, looks up its logging functions by name and checks the lines they
 * leave in a file. The calls depend on their order: start opens the log with minimum level 1, the
 * calls up to stop probe which levels pass, and one more call shows that lines are still written
 * after stop. The file is then compared line by line.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using StartFn = void (*)(int, const char*);
using StopFn = void (*)();
using LogMFn = void (*)(int, const char*, const char*, int, const char*, ...);
using LogFn = void (*)(int, const char*, const char*, int, const char*);

std::vector<std::string> readLines(const fs::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    // The size test has to come first: for a tail longer than the text the subtraction would wrap
    // and compare would throw.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

// The main program reaches the log only through these four names.
TEST(EngineLogExports, LoadedLibraryWritesTheLogThroughItsExports)
{
    void* library = dlopen(KC_BIN_DIR "/libtandrel.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto start = reinterpret_cast<StartFn>(dlsym(library, "ScreenShareLoggingStart"));
    auto stop = reinterpret_cast<StopFn>(dlsym(library, "ScreenShareLoggingStop"));
    auto logM = reinterpret_cast<LogMFn>(dlsym(library, "ScreenShareLogM"));
    auto log = reinterpret_cast<LogFn>(dlsym(library, "ScreenShareLog"));
    ASSERT_TRUE(start && stop && logM && log);
    EXPECT_EQ(dlsym(library, "_ZN7tandrel4base10LogPrintfEiPKcS2_iS2_z"), nullptr)
        << "engine internals stay hidden";

    char pattern[] = "/tmp/engine-exports-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path file = fs::path(pattern) / "KelmoraConference_3_5_2024.log";

    start(1, file.c_str());
    logM(1, "../meetinginterface.cpp", "GetAccountDetails", 88, "%s took %d ms", "request", 12);
    logM(5, "x", "y", 1, "%s", "error reports are refused");
    log(2, "/a/b/session.cpp", "onLogin", 0, "100% done %s");
    log(0, "x", "y", 1, "below the minimum level");
    stop();
    log(3, "x", nullptr, 7, "after the stop");

    const auto lines = readLines(file);
    // Start itself writes two lines, and levels 1, 2 and 3 add one each. Level 5 is refused and
    // level 0 lies below the minimum of 1.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[0].find("[INFO][ScreenCapture][Logging.cpp][ScreenShareLoggingStart][Line:"), std::string::npos);
    EXPECT_TRUE(endsWith(lines[0], "[Log Level           : 1]")) << lines[0];
    EXPECT_TRUE(endsWith(lines[1], "[Log File Name       : " + file.string() + "]")) << lines[1];
    EXPECT_TRUE(endsWith(lines[2], "[DEBUG][ScreenCapture][meetinginterface.cpp][GetAccountDetails][Line:88][request took 12 ms]"))
        << lines[2];
    // This export takes finished text, so "%s" stays as it is, and a line number of 0 is written
    // as -1.
    EXPECT_TRUE(endsWith(lines[3], "[INFO][ScreenCapture][session.cpp][onLogin][Line:-1][100% done %s]")) << lines[3];
    EXPECT_TRUE(endsWith(lines[4], "[WARNING][ScreenCapture][x][][Line:7][after the stop]")) << lines[4];

    dlclose(library);
    fs::remove_all(pattern);
}
