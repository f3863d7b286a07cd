// Under Xvfb with the real libtandrel.so and the service doubles: a signed-in
// user shares the test's own window, the service sees the share session, the
// realtime database receives a playable stream, pause and resume hold and
// release it, and the controller's shared-screen viewer decodes it.

#include "SharingFixture.h"

#include "ScreenShareOperations.h"
#include "ScreenViewerOperations.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>

using namespace sharing_test;
using namespace sharetest;

namespace {

} // namespace

class ShareEndToEnd : public SharingTest {};

TEST_F(ShareEndToEnd, SharedWindowReachesTheDatabaseAndTheViewer)
{
    SharedWindow window;
    signIn(*controller);
    ASSERT_NE(controller->getConferenceInfo(), nullptr);
    setPreference("WindowID", qulonglong(window.label.winId()));

    window.keepChanging();

    startSharing();
    EXPECT_TRUE(sawRequest("POST", "/api/meeting/screensharing/ext/"));
    EXPECT_TRUE(controller->isScreenShareActive());
    const auto meeting = service.meeting(stored.sessionId);
    ASSERT_TRUE(meeting);
    EXPECT_TRUE(meeting->screenSharing);
    const ScreenShareConfig &sent = controller->screenShareOperations()->configuration();
    EXPECT_EQ(sent.windowId, uint32_t(window.label.winId()));
    EXPECT_EQ(sent.mediaShareId, std::stoi(meeting->screenSharingId));
    EXPECT_EQ(sent.frameRate, 10);

    ASSERT_TRUE(waitUntil([&] { return nodeMessages("cluster").size() >= 10; }, 30000)) << "no stream";

    // The viewer of the presenter's screen decodes what was shared.
    QSignalSpy frames(controller.get(), &KelmoraConference::sig_displayViewerFrames);
    controller->initializeViewer(controller->getConferenceInfo(), controller->getMeetingParticipantID());
    ASSERT_TRUE(waitUntil([&] { return frames.count() >= 3; }, 30000)) << "viewer shows no frames";
    const int width = frames.last().at(1).toInt(), height = frames.last().at(2).toInt();
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    const auto pixels = frames.last().at(0).value<QSharedPointer<unsigned char>>();
    ASSERT_FALSE(pixels.isNull());
    // The window's blue fills the middle of the shared picture (BGRA).
    const unsigned char *middle = pixels.data() + (size_t(height / 2) * width + width / 4) * 4;
    EXPECT_GT(int(middle[0]), 150) << "blue";
    EXPECT_LT(int(middle[2]), 90) << "red";

    // Pause holds the stream, resume releases it.
    ScreenShareOperations *driver = controller->screenShareOperations();
    QSignalSpy paused(driver, &ScreenShareOperations::sig_screenSharePaused);
    QSignalSpy resumed(driver, &ScreenShareOperations::sig_screenShareResumed);
    controller->screenSharePause();
    ASSERT_TRUE(waitUntil([&] { return paused.count() == 1; }, 30000));
    // Frames captured before the pause may still be on their way up: the
    // stream counts as held once nothing new came for half a second.
    size_t atPause = nodeMessages("cluster").size();
    QElapsedTimer quiet;
    quiet.start();
    ASSERT_TRUE(waitUntil([&] {
        const size_t now = nodeMessages("cluster").size();
        if (now != atPause) {
            atPause = now;
            quiet.restart();
        }
        return quiet.elapsed() >= 500;
    }, 30000)) << "frames kept coming after the pause";
    QTest::qWait(1000);
    // One frame may still land late on a loaded run; a running capture sends ten.
    EXPECT_LE(nodeMessages("cluster").size(), atPause + 1) << "frames kept coming while paused";
    EXPECT_TRUE(controller->isScreenShareActive());
    controller->screenShareResume();
    ASSERT_TRUE(waitUntil([&] { return resumed.count() == 1; }, 30000));
    EXPECT_TRUE(waitUntil([&] { return nodeMessages("cluster").size() >= atPause + 5; }, 30000));

    QSignalSpy viewerDown(controller->screenViewerOperations(),
                          &ScreenViewerOperations::sig_screenShareViewerUninitComplete);
    controller->uninitViewer();
    ASSERT_TRUE(waitUntil([&] { return viewerDown.count() == 1; }, 30000));
    // The watched screen's report: the meeting's identifiers and the share's.
    const std::string ids = stored.sessionId + "/" + controller->operations()->screenSharingSessionId().toStdString()
        + "/" + std::to_string(controller->getConferenceInfo()->Meeting.MeetingUID) + "/"
        + std::to_string(controller->getMeetingParticipantID());
    const auto received = awaitRequest("POST", "/api/meeting/statistics/" + ids + "/screenshare/receive/save", 5000);
    ASSERT_TRUE(received) << "no shared-screen receive report";
    const Json::Value receivedBody = parseJson(received->body);
    EXPECT_GE(receivedBody["Screen_Render_Total_Frames"].asInt(), 2) << received->body;
    EXPECT_GT(receivedBody["Screen_Decoder_Total_Frames"].asInt(), 0) << received->body;
    EXPECT_GT(receivedBody["Screen_Net_Total_Packets"].asInt(), 0) << received->body;

    QSignalSpy ended(controller.get(), &KelmoraConference::sig_sessionEnded);
    controller->screenShareStop(true);
    ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }, 30000));
    EXPECT_TRUE(sawRequest("GET", "/stop"));
    EXPECT_FALSE(controller->isScreenShareActive());
    EXPECT_FALSE(service.meeting(stored.sessionId)->screenSharing);
    // The pipeline's last statistics go to the service as the share's report.
    const auto transmitted = awaitRequest("POST", "/api/meeting/statistics/" + ids + "/screenshare/transmit/save", 5000);
    ASSERT_TRUE(transmitted) << "no screen-share transmit report";
    const Json::Value sentBody = parseJson(transmitted->body);
    EXPECT_GT(sentBody["Screen_Capture_Total_Frames"].asUInt(), 0u) << transmitted->body;
    EXPECT_GT(sentBody["Screen_Encoder_Total_Frames"].asUInt(), 0u) << transmitted->body;

    // What the database holds plays as a VP8 WebM stream.
    auto header = reassemble(nodeMessages("header"));
    auto cluster = reassemble(nodeMessages("cluster"));
    ASSERT_EQ(header.size(), 1u);
    ASSERT_FALSE(cluster.empty());
    std::string webm = header[0].bytes;
    for (const auto &p : cluster)
        webm += p.bytes;
    const std::string file = writeFile(tempDir() + "/shared-window.webm", webm);
    std::string probe;
    ASSERT_EQ(runProgram({"ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of", "json", file}, probe), 0);
    const Json::Value info = parseJson(probe);
    ASSERT_EQ(info["streams"].size(), 1u);
    EXPECT_EQ(info["streams"][0]["codec_name"].asString(), "vp8");
    EXPECT_EQ(std::stoul(info["streams"][0]["nb_read_frames"].asString()), cluster.size());
}

TEST_F(ShareEndToEnd, MeetingReportCarriesTheControlChannelsCounters)
{
    signIn(*controller);
    MeetingStatistics chat{};
    chat.Chat_Total_Messages = 7;
    chat.CommChannel_Total_Messages = 999; // the chat engine's guess, replaced
    const size_t from = service.requestCount();
    controller->on_MeetingStats(chat);
    const std::string path = "/api/meeting/statistics/" + stored.sessionId + "/"
        + std::to_string(controller->getConferenceInfo()->Meeting.MeetingUID) + "/"
        + std::to_string(controller->getMeetingParticipantID()) + "/meeting/save";
    const auto upload = awaitRequest("POST", path, 5000, from);
    ASSERT_TRUE(upload) << "no meeting report";
    const Json::Value body = parseJson(upload->body);
    EXPECT_EQ(body["Chat_Total_Messages"].asUInt(), 7u) << upload->body;
    EXPECT_NE(body["CommChannel_Total_Messages"].asUInt(), 999u) << upload->body;
    EXPECT_GT(body["CommChannel_Net_Total_Connections"].asUInt(), 0u) << "the channel's own counters" << upload->body;

    // While the meeting is being left the report is dropped.
    QSignalSpy stopped(controller.get(), &KelmoraConference::sig_listenNodeStopped);
    controller->listenNodeStop();
    const size_t late = service.requestCount();
    controller->operations()->uploadMeetingStatistics(chat);
    EXPECT_TRUE(waitUntil([&] { return stopped.count() > 0; }, 5000));
    EXPECT_FALSE(awaitRequest("POST", path, 500, late));
}

// The chat's end hands its counters to the controller, which reports them.
TEST_F(ShareEndToEnd, ChatEndSendsTheMeetingReport)
{
    signIn(*controller);
    QSignalSpy initialised(controller.get(), &KelmoraConference::sig_chatInitCompleted);
    controller->chatInit();
    ASSERT_TRUE(waitUntil([&] { return initialised.count() > 0; }, 10000)) << "the chat did not start";
    const std::string path = "/api/meeting/statistics/" + stored.sessionId + "/"
        + std::to_string(controller->getConferenceInfo()->Meeting.MeetingUID) + "/"
        + std::to_string(controller->getMeetingParticipantID()) + "/meeting/save";
    const size_t from = service.requestCount();
    controller->chatUnInit();
    const auto upload = awaitRequest("POST", path, 10000, from);
    ASSERT_TRUE(upload) << "no meeting report after the chat ended";
    const Json::Value body = parseJson(upload->body);
    EXPECT_TRUE(body.isMember("Chat_Total_Messages")) << upload->body;
    EXPECT_GT(body["CommChannel_Net_Total_Connections"].asUInt(), 0u) << "the channel's own counters" << upload->body;
}
