// MeetingInterface in a folder without libtandrel.so: nothing reaches the
// engine, nothing crashes, every request still completes.

#include "BindingTestSupport.h"
#include "MeetingInterface.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using binding_test::LogLines;
using binding_test::waitUntil;

namespace {

// Stands in for the object that is told when a request finishes. Its five slots carry the names of
// the five requests the test makes and share one counter, so the test waits for a total of 5 and
// does not care in which order they end.
class Receiver : public QObject {
    Q_OBJECT

public:
    int completions = 0;

public slots:
    void OnComplete_GetAccountDetails() { ++completions; }
    void OnComplete_GetConferenceMeetingDetails() { ++completions; }
    void OnComplete_SendCtrlIntrptMessage() { ++completions; }
    void OnComplete_ListenInterruptNodeStart() { ++completions; }
    void OnComplete_AddUserToConference() { ++completions; }
};

TEST(MissingEngine, EveryCallFailsCleanly)
{
    // A precondition: with the library beside the executable, the expectations below would be
    // about a loaded engine, so the test stops here.
    ASSERT_FALSE(QFileInfo::exists(QCoreApplication::applicationDirPath() + "/" +
                                   MeetingInterface::kEngineLibraryFile));
    LogLines log;
    MeetingInterface meeting;
    meeting.Init(RestAPIConfig{"https://127.0.0.1:9", false, "", "", "", ""});
    EXPECT_FALSE(meeting.isLibraryLoaded());
    EXPECT_FALSE(meeting.hasHandle());
    EXPECT_TRUE(LogLines::contains(INFO, "Tandrel library failed to load - "));
    EXPECT_FALSE(LogLines::contains(INFO, "Tandrel library loaded successfully"));

    // Direct calls do nothing.
    meeting.changeProxySettings(ProxySetting{"127.0.0.1:9", "u", "p", true});
    meeting.changeAuthToken(AuthTokenSetting{});
    meeting.FileDownloadAbort();

    Receiver receiver;
    // Starts at 41 rather than 0, so the check at the end can tell an untouched value from one
    // that was reset.
    int participantId = 41;
    auto *account = meeting.GetAccountDetails("a@b.test", "x", "", {}, &receiver);
    auto *details = meeting.GetConferenceMeetingDetails("s", "1", "c", "", false, {}, &receiver);
    auto *send = meeting.SendCtrlIntrptMessage("m", "t", "all", {}, &receiver);
    auto *listen = meeting.ListenInterruptNodeStart(&receiver);
    auto *add = meeting.AddUserToConference("s", User{}, 0, System_Info{}, "Host", "-1", 0,
                                            &participantId, {}, &receiver);
    // Must hold before the results are read, because result() on a watcher waits until its future
    // has one.
    ASSERT_TRUE(waitUntil([&] { return receiver.completions == 5; }));
    EXPECT_EQ(account->result(), nullptr);
    EXPECT_EQ(details->result(), nullptr);
    EXPECT_EQ(send->result(), 0);
    EXPECT_EQ(add->result(), nullptr);
    EXPECT_EQ(participantId, 41);
    // The watchers have different result types, so the list uses their common base. The test owns
    // them and deletes them itself.
    for (QFutureWatcherBase *watcher :
         std::initializer_list<QFutureWatcherBase *>{account, details, send, listen, add})
        delete watcher;
    meeting.ReleaseRestHandle();
}

} // namespace

#include "MissingEngineTest.moc"
