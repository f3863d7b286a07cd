// The shared debug log "bg_blur.log": one file per process, records only from
// instances that asked for them.
#include "MattexTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

using mattex_test::testModel;
using mattex_test::uniformFrame;

// Reads the whole log. A file that cannot be opened gives an empty text, so "no log" and "empty
// log" look the same to the tests.
std::string logText()
{
    std::ifstream in("bg_blur.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Counts the places where the text occurs; the search resumes one character after each hit, so
// overlapping hits count too.
size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(DebugLogTest, InstancesShareOneLogAndWriteOnlyWhenAsked)
{
    // The log is relative to the current directory: the test's own fresh HOME.
    ASSERT_EQ(chdir(std::getenv("HOME")), 0);

    Bg_change quiet(testModel("rect"), 90, 160, "BGRA");
    quiet.change(uniformFrame(160, 90, 200));
    EXPECT_TRUE(logText().empty()) << "the preview's setup writes no records";

    Bg_change first(testModel("rect"), 90, 160, "BGRA");
    Bg_change second(testModel("rect"), 90, 160, "BGRA");
    first.save_log(true);
    second.save_log(true);
    EXPECT_EQ(count(logText(), "Debug logging initialized!"), 2u);

    second.save_log(false);
    // No instance that logs has run a frame yet, so any "Frame 1" record would have to come from
    // this call.
    second.change(uniformFrame(160, 90, 200));
    EXPECT_EQ(count(logText(), "Frame 1"), 0u) << "switched off, second writes nothing";

    first.change(uniformFrame(160, 90, 200));
    // One call to change writes all these records. The number moves from 1 to 2 within the call,
    // after the model run and before the background change.
    const std::string text = logText();
    EXPECT_EQ(count(text, "Frame 1: Background removal started."), 1u);
    EXPECT_EQ(count(text, "Frame 1: Model run complete."), 1u);
    EXPECT_EQ(count(text, "Frame 2: Changing background (bg_image=2)."), 1u);
    EXPECT_EQ(count(text, "Frame 2: Successful execution complete."), 1u);
    EXPECT_EQ(count(text, "AI INFERENCE STARTING  frame"), 1u);
    EXPECT_EQ(count(text, "AI INFER TIME "), 1u);

    // An unknown input name makes the inference fail. The failure is also printed to standard
    // output, which is captured to keep it out of the test's own output.
    first.input_name = "missing";
    testing::internal::CaptureStdout();
    first.change(uniformFrame(160, 90, 200));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(logText(), "AI ERROR Failed to find input with name: 'missing'"), 1u);
}

}  // namespace
