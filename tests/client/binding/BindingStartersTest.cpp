// Every starter of MeetingInterface against the real libtandrel.so and the
// conference-service double: its completion slot runs (once, on the GUI
// thread) and reads the record of its own request. A starter connected to a
// misspelt slot would only leave a log line at run time.

#include "BindingServiceFixture.h"
#include "BindingTestSupport.h"
#include "ConferenceService.h"
#include "MeetingInterface.h"
#include "TestCertificates.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using binding_test::LogLines;
using binding_test::waitUntil;
using kc::testing::ConferenceService;
using kc::testing::TestCertificates;

namespace {

using binding_test::kEmail;
using binding_test::kPassword;

// One slot per completion name of the starters; each counts its calls.
class Receiver : public QObject {
    Q_OBJECT

public:
    // Keyed by slot name, the same text as in Row::slot. Looking up a name that has not run yet
    // adds an entry of 0, which does not change the total taken at the end.
    std::map<std::string, int> calls;
    // Stays false once a slot has run on another thread, so one check after the last row covers
    // the whole run.
    bool allOnGuiThread = true;

public slots:
    // Inside a slot __func__ is the bare method name, without class or parameters. It therefore
    // equals the slot text of the row, and renaming a slot means renaming it in its row too.
    void OnComplete_GetAccountDetails() { note(__func__); }
    void OnComplete_StartConferenceMeeting() { note(__func__); }
    void OnComplete_NotifyMeetingStart() { note(__func__); }
    void OnComplete_GetConferenceMeetingDetails() { note(__func__); }
    void OnComplete_GetConferenceMeetingDetailsTimer() { note(__func__); }
    void OnComplete_AddUserToConference() { note(__func__); }
    void OnComplete_NotifyParticipantJoin() { note(__func__); }
    void OnComplete_SendMeetingCustomInformation() { note(__func__); }
    void OnComplete_SendMeetingConferenceSettings() { note(__func__); }
    void OnComplete_StartSession() { note(__func__); }
    void OnComplete_EndSession() { note(__func__); }
    void OnComplete_StartVideo() { note(__func__); }
    void OnComplete_StopVideo() { note(__func__); }
    void OnComplete_FileDownload() { note(__func__); }
    void OnComplete_RemoveUserFromConference() { note(__func__); }
    void OnComplete_EndConferenceMeeting() { note(__func__); }
    void OnComplete_UploadCrashLog() { note(__func__); }
    void OnComplete_RecoverPasswordfromUsername() { note(__func__); }
    void OnComplete_RequestVideoAccess() { note(__func__); }
    void OnComplete_UpdateBillingCode() { note(__func__); }
    void OnComplete_SetMeetingTopic() { note(__func__); }
    void OnComplete_StartMeetingRecording() { note(__func__); }
    void OnComplete_StopMeetingRecording() { note(__func__); }
    void OnComplete_UploadScreenShareStatistics() { note(__func__); }
    void OnComplete_UploadScreenShareViewerStatistics() { note(__func__); }
    void OnComplete_UploadVideoTransmitStatistics() { note(__func__); }
    void OnComplete_UploadVideoReceiveStatistics() { note(__func__); }
    void OnComplete_UploadMeetingStatistics() { note(__func__); }
    void OnComplete_UploadAudioCallStatistics() { note(__func__); }
    void OnComplete_GetCommChannelStatistics() { note(__func__); }
    void OnComplete_RemoteCtrlRequest() { note(__func__); }
    void OnComplete_RemoteCtrlAccept() { note(__func__); }
    void OnComplete_RemoteCtrlReject() { note(__func__); }
    void OnComplete_RemoteCtrlStart() { note(__func__); }
    void OnComplete_RemoteCtrlStop() { note(__func__); }
    void OnComplete_RemoteCtrlReset() { note(__func__); }
    void OnComplete_ListenInterruptNodeStart() { note(__func__); }
    void OnComplete_ListenInterruptNodeStop() { note(__func__); }
    void OnComplete_SendCtrlIntrptMessage() { note(__func__); }
    void OnComplete_PresenterRoleRequest() { note(__func__); }
    void OnComplete_PresenterRoleAccept() { note(__func__); }
    void OnComplete_PresenterRoleReject() { note(__func__); }
    void OnComplete_PresenterRoleStart() { note(__func__); }
    void OnComplete_PresenterRoleStop() { note(__func__); }
    void OnComplete_PresenterRoleReset() { note(__func__); }
    void OnComplete_ListenPresenterRoleNodeStart() { note(__func__); }
    void OnComplete_SendPresenterRoleEvent() { note(__func__); }
    void OnComplete_ListenKeyFrameEventsNodeStart() { note(__func__); }
    void OnComplete_ListenKeyFrameEventsNodeStop() { note(__func__); }
    void OnComplete_GetConferenceMeetingDetailsViewer() { note(__func__); }
    void OnComplete_GetConferenceMeetingDetailsViewerTimer() { note(__func__); }
    void OnComplete_AddUserToConferenceViewer() { note(__func__); }
    void OnComplete_RemoveUserFromConferenceViewer() { note(__func__); }
    void OnComplete_LockMeeting() { note(__func__); }
    void OnComplete_LockConference() { note(__func__); }
    void OnComplete_SetConferenceMode() { note(__func__); }
    void OnComplete_GetVOIPConfiguration() { note(__func__); }
    void OnComplete_MuteAndUnmute() { note(__func__); }
    void OnComplete_LowerAllHands() { note(__func__); }
    void OnComplete_LowerParticipantHand() { note(__func__); }
    void OnComplete_UnmuteParticipantWithLowerHand() { note(__func__); }
    void OnComplete_HangUpParticipant() { note(__func__); }
    void OnComplete_CallMeHost() { note(__func__); }
    void OnComplete_EndConference() { note(__func__); }
    void OnComplete_ValidateIDPToken() { note(__func__); }
    void OnComplete_GetIDPInfo() { note(__func__); }
    void OnComplete_GetServerDetails() { note(__func__); }
    void OnComplete_RefreshJWTokens() { note(__func__); }

private:
    void note(const char *slot)
    {
        ++calls[slot];
        // Compares with the thread of the application object, which is the GUI thread.
        allOnGuiThread = allOnGuiThread && QThread::currentThread() == qApp->thread();
    }
};

// What the session so far gave the later rows.
struct Session {
    // Filled by the checks of earlier rows and read by the starters of later ones, so moving a row
    // can leave a later one with an empty id. Some starters also receive the address of a member
    // to write their result to, so the Session has to outlive them.
    std::string id, conferenceCode, hostCode, meetingId;
    int participantId = 0;
    int viewerId = 0;
    std::string sharingId;
    int phoneParticipantId = 0; // the participant-level phone calls act on it
    CommChannelStatistics channelStatistics{};
    // Not owned: it points to a local of the test, which is declared before the Session.
    MeetingInterface *viewer = nullptr; // the remote-presenter viewer's own handle
};

// The record a completion slot read, as the row expects it.
using Check = std::function<void(QFutureWatcherBase *, Session &)>;
using Start = std::function<QFutureWatcherBase *(MeetingInterface &, Session &, QObject *)>;

// The start function launches the request and returns its watcher. The check runs after the slot
// has been called, while that watcher still exists.
struct Row {
    // Used as the key into Receiver::calls and as the trace text of a failing row.
    const char *slot;
    Start start;
    const char *path; // the request the double saw (a regex over the API path); null: none
    Check check;
};

template <class R>
R resultOf(QFutureWatcherBase *watcher)
{
    // The base class knows nothing of the result type, so this cast is unchecked. R has to be
    // exactly the type the starter's future holds, or the behaviour is undefined. For a new row,
    // take it from the starter's declaration.
    return static_cast<QFutureWatcher<R> *>(watcher)->result();
}

// A ServerResponse of this HTTP code (and service status 1 on 200).
Check response(unsigned http = 200)
{
    // The code is captured by value, because the check is stored in a row and runs long after this
    // function has returned.
    return [http](QFutureWatcherBase *w, Session &) {
        const ServerResponse *r = resultOf<ServerResponse *>(w);
        // Leaves only this check when the record is null. A caller that runs further checks after
        // it still goes on with those.
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->HttpResponseCode, http);
        // Another HTTP code is compared alone, without any claim about the service status.
        if (http == 200) {
            EXPECT_EQ(r->StatusCode, 1) << r->Description;
        }
    };
}

// Meeting details of the session; `owned` results are copies to delete.
Check details(bool owned)
{
    return [owned](QFutureWatcherBase *w, Session &s) {
        ConferenceInfo *info = resultOf<ConferenceInfo *>(w);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->Response.HttpResponseCode, 200u);
        // Ties the record to the session of the first row, so details of some other meeting would
        // be noticed.
        EXPECT_EQ(info->SessionID, s.id);
        // The delete belongs to the rows that pass true. The viewer rows pass false: their record
        // is only read here, and deleting it would free something the check does not own.
        if (owned)
            delete info;
    };
}

// For the two notify starters. Their slot has to run although the result is a null ServerResponse,
// and their rows name no request path.
Check nullRecord()
{
    return [](QFutureWatcherBase *w, Session &) { EXPECT_EQ(resultOf<ServerResponse *>(w), nullptr); };
}

// For rows where it is enough that the slot ran exactly once; the result is not read.
Check nothing()
{
    return [](QFutureWatcherBase *, Session &) {};
}

// The publish of a channel starter on a REST handle: refused, HTTP 0.
Check refusedPublish()
{
    // The result here is a plain int and not a record pointer, so these rows need a check of their
    // own.
    return [](QFutureWatcherBase *w, Session &) { EXPECT_EQ(resultOf<int>(w), 0); };
}

// Filled by position, so a change in the member order of System_Info has to be followed here.
System_Info systemInfo() { return System_Info{"Linux 6.1.0", "1920x1080", "10.0.127", {}, "127.0.0.1"}; }

class BindingStartersTest : public binding_test::BindingServiceTest {
protected:
    void SetUp() override
    {
        BindingServiceTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function. Without this test the
        // lines below would go on with a service that may not have started.
        if (HasFatalFailure())
            return;
        // The token is tied to the account by its email, so this comes after the base SetUp, which
        // adds the account. The ValidateIDPToken row presents the token.
        service.addIdpToken("idp-token-1", kEmail);
        // The file that the FileDownload row fetches.
        service.serveFile("/files/version.xml", "<version>10.0.127</version>");
        ASSERT_TRUE(folder.isValid());
    }
    void describeAccount(kc::testing::AccountData &account) override
    {
        // Runs inside the base SetUp before the account is added, so the service knows both values
        // from the start. The rows for ValidateIDPToken and GetIDPInfo expect them back.
        account.apiToken = "api-token-1";
        account.identityProviderId = "idp-7";
    }

    // Holds the crash archive and the downloaded file, and removes them together with the fixture.
    QTemporaryDir folder;
};

// Runs the table from top to bottom as one meeting: sign in, start, join, use the features, then
// leave and end. A new starter needs a row placed after the rows whose results it uses and before
// the rows that remove the participant or end the meeting.
TEST_F(BindingStartersTest, EveryStarterCompletesInItsSlotWithItsOwnRecord)
{
    const std::string crashZip = folder.filePath("crash.zip").toStdString();
    {
        // The inner scope closes the file, so its bytes are on disk before the upload row reads
        // it.
        QFile zip(QString::fromStdString(crashZip));
        ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
        // Four bytes of signature and 18 zero bytes make 22, the size of a zip end record without
        // entries or comment.
        zip.write("PK\x05\x06" + QByteArray(18, '\0')); // an empty zip archive
    }
    // Nothing has created this file yet, so finding it after the download shows that the starter
    // wrote it.
    const std::string downloadTarget = folder.filePath("version.xml").toStdString();
    // Built on the service's origin and not on an API path, which is why the download row gives no
    // path to look for and checks the file instead.
    const std::string downloadUrl = service.origin() + "/files/version.xml";
    const std::string email = kEmail;
    const std::string passwordHash = hash;

    // Several row functions capture locals such as the email and the paths by reference. That
    // holds because the rows are run inside this same function.
    const std::vector<Row> rows = {
        {"OnComplete_GetAccountDetails",
         [&](MeetingInterface &m, Session &, QObject *r) { return m.GetAccountDetails(email, passwordHash, "", {}, r); },
         "/api/account/detail",
         [](QFutureWatcherBase *w, Session &s) {
             // This row feeds nearly all the others: the ids and codes stored below come from the
             // signed-in account. The record is only read here and not deleted, unlike those
             // checked with details(true).
             ConferenceInfo *info = resultOf<ConferenceInfo *>(w);
             ASSERT_NE(info, nullptr);
             EXPECT_EQ(info->Response.HttpResponseCode, 200u);
             s.id = info->SessionID;
             s.conferenceCode = info->ConferenceCode;
             s.hostCode = info->HostCode;
             // The record has the meeting id as a number, while the later starters take it as a
             // string.
             s.meetingId = std::to_string(info->Meeting.MeetingUID);
         }},
        {"OnComplete_StartConferenceMeeting",
         [](MeetingInterface &m, Session &s, QObject *r) { return m.StartConferenceMeeting(s.id, systemInfo(), {}, r); },
         "/api/meeting/[^/]+/start", response()},
        {"OnComplete_AddUserToConference",
         [](MeetingInterface &m, Session &s, QObject *r) {
             // Hands over the address of participantId, which is filled in by the time the slot
             // has run. The following rows send it as text.
             return m.AddUserToConference(s.id, User{"Ada", "Lovelace", kEmail}, 1, systemInfo(), "Host", "-1", 0,
                                          &s.participantId, {}, r);
         },
         "/api/meeting/participant/add",
         [](QFutureWatcherBase *w, Session &s) {
             // Builds the common check and runs it on the spot; the line after it adds what is
             // special to this row.
             response()(w, s);
             EXPECT_GT(s.participantId, 0);
         }},
        {"OnComplete_NotifyMeetingStart",
         [](MeetingInterface &m, Session &s, QObject *r) { return m.NotifyMeetingStart(s.id, {}, r); }, nullptr,
         nullRecord()},
        {"OnComplete_NotifyParticipantJoin",
         [](MeetingInterface &m, Session &s, QObject *r) {
             return m.NotifyParticipantJoin(s.id, std::to_string(s.participantId), {}, r);
         },
         nullptr, nullRecord()},
        {"OnComplete_GetConferenceMeetingDetails",
         [](MeetingInterface &m, Session &s, QObject *r) {
             return m.GetConferenceMeetingDetails(s.id, std::to_string(s.participantId), s.conferenceCode, "", false,
                                                  {}, r);
         },
         "/api/conference/[^/]+/[^/]+/detail/version/1", details(true)},
        {"OnComplete_GetConferenceMeetingDetailsTimer",
         [](MeetingInterface &m, Session &s, QObject *r) {
             // The request has the same path as in the row above. The request count taken before
             // each row keeps that earlier request from being accepted for this one.
             return m.GetConferenceMeetingDetailsTimer(s.id, std::to_string(s.participantId), s.conferenceCode, "",
                                                       true, {}, r);
         },
         "/api/conference/[^/]+/[^/]+/detail/version/1", details(true)},
        {"OnComplete_GetVOIPConfiguration",
         [](MeetingInterface &m, Session &s, QObject *r) { return m.GetVOIPConfiguration(s.id, "Linux", "PJSIP", {}, r); },
         "/api/conference/[^/]+/voip/[^/]*/detail",
         [](QFutureWatcherBase *w, Session &) {
             // Read as VOIPConfig because that is what this starter's future holds. The response
             // part inside it is checked as in the other records.
             const VOIPConfig *voip = resultOf<VOIPConfig *>(w);
             ASSERT_NE(voip, nullptr);
             EXPECT_EQ(voip->Response.HttpResponseCode, 200u);
         }},
        {"OnComplete_SendMeetingCustomInformation",
         [](MeetingInterface &m, Session &s, QObject *r) {
             // The pattern "/api/.*" fits every API path. The row shows that some request was made
             // after the starter ran, not which one.
             return m.SendMeetingCustomInformation(s.id, MeetingCustomInfo_s{}, {}, r);
         },
         "/api/.*", response()},
        {"OnComplete_SendMeetingConferenceSettings",
         [](MeetingInterface &m, Session &s, QObject *r) {
             return m.SendMeetingConferenceSettings(s.id, s.conferenceCode, MeetingCustomInfo_s{},
                                                    ConferencePreference{}, AccountSetting{}, {}, r);
         },
         "/api/.*", response()},
        {"OnComplete_StartSession",
         [](MeetingInterface &m, Session &s, QObject *r) {
             // The sharing id is written through the pointer and has to be there before the
             // statistics rows, which send it on.
             return m.StartSession(s.id, std::to_string(s.participantId), "", &s.sharingId, {}, r);
         },
         "/api/meeting/screensharing/ext/[^/]+/start",
         [](QFutureWatcherBase *w, Session &s) {
             response()(w, s);
             EXPECT_FALSE(s.sharingId.empty());
         }},
        {"OnComplete_EndSession",
         [](MeetingInterface &m, Session &s, QObject *r) { return m.EndSession(s.id, "", {}, r); }, "/api/.*",
         response()},
        {"OnComplete_StartVideo",
         [](MeetingInterface &m, Session &s, QObject *r) {
             // Also receives the address of sharingId, so the statistics rows below send whatever
             // value is left after this one.
             return m.StartVideo(s.id, std::to_string(s.participantId), &s.sharingId, {}, r);
         },
         "/api/meeting/participant/[^/]+/[^/]+/camera/start", response()},
        {"OnComplete_StopVideo",
         [](MeetingInterface &m, Session &s, QObject *r) {
             return m.StopVideo(s.id, std::to_string(s.participantId), {}, r);
         },
         "/api/meeting/participant/[^/]+/[^/]+/camera/stop", response()},
        {"OnComplete_FileDownload",
         [&](MeetingInterface &m, Session &, QObject *r) { return m.FileDownload(downloadUrl, downloadTarget, {}, r); },
         nullptr,
         [&](QFutureWatcherBase *w, Session &) {
             // The result is the HTTP code itself, not a record. The file check is needed as well,
             // since a code of 200 does not show that anything was saved.
             EXPECT_EQ(resultOf<int>(w), 200);
             EXPECT_TRUE(QFile::exists(QString::fromStdString(downloadTarget)));
         }},
        {"OnComplete_UploadCrashLog",
         [&](MeetingInterface &m, Session &, QObject *r) { return m.UploadCrashLog(crashZip, "it crashed", {}, r); },
         "/api/crashlog/upload", response()},
        {"OnComplete_RecoverPasswordfromUsername",
         [&](MeetingInterface &m, Session &, QObject *r) { return m.RecoverPasswordfromUsername(email, {}, r); },
         "/api/account/[^/]+/password/recover", response()},
        {"OnComplete_RequestVideoAccess",
         [&](MeetingInterface &m, Session &, QObject *r) { return m.RequestVideoAccess(email, {}, r); },
         "/api/account/[^/]+/video/enable", response()},
        {"OnComplete_UpdateBillingCode",
         [](MeetingInterface &m, Session &s, QObject *r) {
             return m.UpdateBillingCode(s.id, s.conferenceCode, "12345", {}, r);
         },
         "/api/.*", response()},
        {"OnComplete_SetMeetingTopic",
         [](MeetingInterface &m, Session &s, QObject *r) { return m.SetMeetingTopic(s.id, "Topic", {}, r); },
         "/api/.*", response()},
        {"OnComplete_StartMeetingRecording",
         [](MeetingInterface &m, Session &s, QObject *r) { return m.StartMeetingRecording(s.id, s.meetingId, {}, r); },
         "/api/meeting/record/.*start", response()},
        {"OnComplete_StopMeetingRecording",
         [](MeetingInterface &m, Session &s, QObject *r) { return m.StopMeetingRecording(s.id, s.meetingId, {}, r); },
         "/api/meeting/record/.*stop", response()},
        {"OnComplete_UploadScreenShareStatistics",
         [](MeetingInterface &m, Session &s, QObject *r) {
             // A statistics record with default values is enough, because the row is about the
             // request and its slot and not about the figures.
             return m.UploadScreenShareStatistics(ScreenShareStatistics{}, s.id, s.meetingId,
                                                  std::to_string(s.participantId), s.sharingId, "", {}, r);
         },
         "/api/meeting/statistics/.*/screenshare/transmit/save", response()},
        {"OnComplete_UploadScreenShareViewerStatistics",
         [](MeetingInterface &m, Session &s, QObject *r) {
             // The starter and its slot differ in word order: StatisticsViewer here,
             // ViewerStatistics in the slot name.
             return m.UploadScreenShareStatisticsViewer(ScreenViewerStatistics{}, s.id, s.meetingId,
                                                        std::to_string(s.participantId), s.sharingId, {}, r);
         },
         "/api/meeting/statistics/.*/screenshare/receive/save", response()},
        {"OnComplete_UploadVideoTransmitStatistics",
         [](MeetingInterface &m, Session &s, QObject *r) {
             // Takes the same record type as the screen share upload. What tells the two apart is
             // the path, with video/transmit in place of screenshare/transmit.
             return m.UploadVideoTransmitStatistics(ScreenShareStatistics{}, s.id, s.meetingId,
                                                    std::to_string(s.participantId), s.sharingId, {}, r);
         },
         "/api/meeting/statistics/.*/video/transmit/save", response()},
        {"OnComplete_UploadVideoReceiveStatistics",
         [](MeetingInterface &m, Session &s, QObject *r) {
             // The receiving side likewise shares its record type with the screen share viewer, so
             // again the path has to show that the right request went out.
             return m.UploadVideoReceiveStatistics(ScreenViewerStatistics{}, s.id, s.meetingId,
                                                   std::to_string(s.participantId), s.sharingId, {}, r);
         },
         "/api/meeting/statistics/.*/video/receive/save", response()},
        {"OnComplete_UploadMeetingStatistics",
         [](MeetingInterface &m, Session &s, QObject *r) {
             // The last two uploads describe the whole meeting and the audio call, so they take no
             // sharing id.
             return m.UploadMeetingStatistics(MeetingStatistics{}, s.id, s.meetingId, std::to_string(s.participantId),
                                              {}, r);
         },
         "/api/meeting/statistics/.*/meeting/save", response()},
        {"OnComplete_UploadAudioCallStatistics",
         [](MeetingInterface &m, Session &s, QObject *r) {
             return m.UploadAudioCallStatistics(AudioCallStatistics{}, s.id, s.meetingId,
                                                std::to_string(s.participantId), {}, r);
         },
         "/api/meeting/statistics/.*/audio/save", response()},
        {"OnComplete_GetCommChannelStatistics",
         [](MeetingInterface &m, Session &s, QObject *r) { return m.GetCommChannelStatistics(&s.channelStatistics, r); },
         nullptr, nothing()},
        {"OnComplete_RemoteCtrlRequest",
         [](MeetingInterface &m, Session &s, QObject *r) {
             // The other party is the fixed id "9" and does not come from the session. This row
             // and the five after it differ in the last part of the path, which names the action.
             return m.RemoteCtrlRequest(s.id, std::to_string(s.participantId), "9", {}, r);
         },
         "/api/meeting/remotecontrol/[^/]+/request", response()},
        {"OnComplete_RemoteCtrlAccept",
         [](MeetingInterface &m, Session &s, QObject *r) {
             return m.RemoteCtrlAccept(s.id, std::to_string(s.participantId), "9", {}, r);
         },
         "/api/meeting/remotecontrol/[^/]+/accept", response()},
        {"OnComplete_RemoteCtrlReject",
         [](MeetingInterface &m, Session &s, QObject *r) {
             return m.RemoteCtrlReject(s.id, std::to_string(s.participantId), "9", {}, r);
         },
         "/api/meeting/remotecontrol/[^/]+/reject", response()},
        {"OnComplete_RemoteCtrlStart",
         [](MeetingInterface &m, Session &s, QObject *r) {
             return m.RemoteCtrlStart(s.id, std::to_string(s.participantId), "9", {}, r);
         },
         "/api/meeting/remotecontrol/[^/]+/start", response()},
        {"OnComplete_RemoteCtrlStop",
         [](MeetingInterface &m, Session &s, QObject *r) {
             return m.RemoteCtrlStop(s.id, std::to_string(s.participantId), "9", {}, r);
         },
         "/api/meeting/remotecontrol/[^/]+/stop", response()},
        {"OnComplete_RemoteCtrlReset",
         [](MeetingInterface &m, Session &s, QObject *r) {
             return m.RemoteCtrlReset(s.id, std::to_string(s.participantId), "9", {}, r);
         },
         "/api/meeting/remotecontrol/[^/]+/reset", response()},
        // Channel starters on a REST handle: the engine refuses them, the slot still runs.
        {"OnComplete_SendCtrlIntrptMessage",
         [](MeetingInterface &m, Session &, QObject *r) { return m.SendCtrlIntrptMessage("m", "t", "all", {}, r); },
         nullptr, refusedPublish()},
        {"OnComplete_ListenInterruptNodeStart",
         [](MeetingInterface &m, Session &, QObject *r) { return m.ListenInterruptNodeStart(r); }, nullptr, nothing()},
        {"OnComplete_ListenInterruptNodeStop",
         [](MeetingInterface &m, Session &, QObject *r) { return m.ListenInterruptNodeStop({}, r); }, nullptr,
         nothing()},
        {"OnComplete_PresenterRoleRequest",
         [](MeetingInterface &m, Session &s, QObject *r) { return m.PresenterRoleRequest(s.id, "1", "9", {}, r); },
         "/api/meeting/role/presenter/[^/]+/9/request", response()},
        {"OnComplete_PresenterRoleAccept",
         [](MeetingInterface &m, Session &s, QObject *r) { return m.PresenterRoleAccept(s.id, "1", "9", {}, r); },
         "/api/meeting/role/presenter/[^/]+/9/accept", response()},
        {"OnComplete_PresenterRoleReject",
         [](MeetingInterface &m, Session &s, QObject *r) { return m.PresenterRoleReject(s.id, "1", "9", {}, r); },
         "/api/meeting/role/presenter/[^/]+/9/reject", response()},
        {"OnComplete_PresenterRoleStart",
         [](MeetingInterface &m, Session &s, QObject *r) { return m.PresenterRoleStart(s.id, "1", "9", {}, r); },
         "/api/meeting/role/presenter/[^/]+/9/start", response()},
        {"OnComplete_PresenterRoleStop",
         [](MeetingInterface &m, Session &s, QObject *r) { return m.PresenterRoleStop(s.id, "1", "9", {}, r); },
         "/api/meeting/role/presenter/[^/]+/9/stop", response()},
        {"OnComplete_PresenterRoleReset",
         [](MeetingInterface &m, Session &s, QObject *r) { return m.PresenterRoleReset(s.id, "1", "9", {}, r); },
         "/api/meeting/role/presenter/[^/]+/9/reset", response()},
        {"OnComplete_ListenPresenterRoleNodeStart",
         [](MeetingInterface &m, Session &, QObject *r) { return m.ListenPresenterRoleNodeStart(r); }, nullptr,
         nothing()},
        {"OnComplete_SendPresenterRoleEvent",
         [](MeetingInterface &m, Session &, QObject *r) { return m.SendPresenterRoleEvent("m", "t", "all", {}, r); },
         nullptr, refusedPublish()},
        {"OnComplete_ListenKeyFrameEventsNodeStart",
         [](MeetingInterface &m, Session &, QObject *r) { return m.ListenKeyFrameRequestNodeStart(r); }, nullptr,
         nothing()},
        {"OnComplete_ListenKeyFrameEventsNodeStop",
         [](MeetingInterface &m, Session &, QObject *r) { return m.ListenKeyFrameRequestNodeStop({}, r); }, nullptr,
         nothing()},
        {"OnComplete_AddUserToConferenceViewer",
         [](MeetingInterface &, Session &s, QObject *r) {
             // The viewer rows go through their own MeetingInterface and ignore the one passed in.
             // This row comes first among them, because the others send the viewerId it fills in.
             return s.viewer->AddUserToConferenceViewer(s.id, User{"Viewer", "One", "viewer@example.test"}, 1, systemInfo(),
                                                "Viewer", "-1", 0, &s.viewerId, {}, r);
         },
         "/api/viewer/participant/add",
         [](QFutureWatcherBase *w, Session &s) {
             response()(w, s);
             // An id of 0 is the starting value in Session, so anything above it shows that the
             // starter wrote the viewer's id.
             EXPECT_GT(s.viewerId, 0);
         }},
        {"OnComplete_GetConferenceMeetingDetailsViewer",
         [](MeetingInterface &, Session &s, QObject *r) {
             // The starter is called GetMeetingDetailsViewer, but its slot has the longer name
             // with Conference in it. The timer variant below follows the same pattern.
             return s.viewer->GetMeetingDetailsViewer(s.id, std::to_string(s.viewerId), {}, r);
         },
         "/api/viewer/[^/]+/meeting/detail", details(false)},
        {"OnComplete_GetConferenceMeetingDetailsViewerTimer",
         [](MeetingInterface &, Session &s, QObject *r) {
             return s.viewer->GetMeetingDetailsViewerTimer(s.id, std::to_string(s.viewerId), {}, r);
         },
         "/api/viewer/[^/]+/meeting/detail", details(false)},
        {"OnComplete_RemoveUserFromConferenceViewer",
         [](MeetingInterface &, Session &s, QObject *r) {
             // Last of the viewer rows, since the detail requests above need the viewer to be
             // still in the meeting.
             return s.viewer->RemoveUserFromConferenceViewer(s.id, std::to_string(s.viewerId), {}, r);
         },
         "/api/viewer/[^/]+/participant/[^/]+/remove", response()},
        {"OnComplete_LockMeeting",
         [](MeetingInterface &m, Session &s, QObject *r) { return m.LockMeeting(s.id, true, {}, r); }, "/api/.*",
         response()},
        {"OnComplete_LockConference",
         [](MeetingInterface &m, Session &s, QObject *r) { return m.LockConference(s.id, s.conferenceCode, true, {}, r); },
         "/api/conference/[^/]+/[^/]+/lock", response()},
        {"OnComplete_SetConferenceMode",
         [](MeetingInterface &m, Session &s, QObject *r) {
             return m.SetConferenceMode(s.id, s.conferenceCode, true, {}, r);
         },
         "/api/conference/[^/]+/[^/]+/conferencemode", response()},
        {"OnComplete_MuteAndUnmute",
         [](MeetingInterface &m, Session &s, QObject *r) {
             // Another pair whose names differ: the starter is MuteUnMute, its slot
             // OnComplete_MuteAndUnmute, and the request goes to muteall.
             return m.MuteUnMute(s.id, s.conferenceCode, std::to_string(s.participantId), 1, 0, {}, r);
         },
         "/api/conference/[^/]+/[^/]+/muteall", response()},
        {"OnComplete_LowerAllHands",
         [](MeetingInterface &m, Session &s, QObject *r) { return m.LowerAllHands(s.id, s.conferenceCode, {}, r); },
         "/api/conference/[^/]+/[^/]+/lowerallhands", response()},
        {"OnComplete_CallMeHost",
         [](MeetingInterface &m, Session &s, QObject *r) {
             // Filled by position, so the order of the members has to match CallMEHost_s. The
             // session, conference and host codes are those stored by the first row.
             CallMEHost_s call{s.id, s.conferenceCode, s.hostCode, "-1", "", "5551230000", ""};
             return m.CallMeHost(call, {}, r);
         },
         "/api/conference/[^/]+/callme", response()},
        {"OnComplete_ValidateIDPToken",
         [](MeetingInterface &m, Session &, QObject *r) { return m.ValidateIDPToken("idp-token-1", "idp-7", {}, r); },
         "/api/meeting/idp/token/validate",
         [](QFutureWatcherBase *w, Session &) {
             // The email and API token expected below belong to the account from SetUp, so this
             // also shows that the token was matched to that account.
             const SSOUser *user = resultOf<SSOUser *>(w);
             ASSERT_NE(user, nullptr);
             EXPECT_EQ(user->Response.HttpResponseCode, 200u);
             EXPECT_EQ(user->IDPUserEmail, kEmail);
             EXPECT_EQ(user->APIToken, "api-token-1");
         }},
        {"OnComplete_GetIDPInfo",
         [&](MeetingInterface &m, Session &, QObject *r) { return m.GetIDPInfo(email, {}, r); }, "/api/meeting/idp/get",
         [](QFutureWatcherBase *w, Session &) {
             const IDPResponse *idp = resultOf<IDPResponse *>(w);
             ASSERT_NE(idp, nullptr);
             EXPECT_EQ(idp->Response.HttpResponseCode, 200u);
             // The id comes from describeAccount, so the answer has to be the one for this
             // account's email.
             EXPECT_EQ(idp->IdentityProviderID, "idp-7");
         }},
        {"OnComplete_GetServerDetails",
         [](MeetingInterface &m, Session &s, QObject *r) {
             return m.GetServerDetails(s.id, std::to_string(s.participantId), {}, r);
         },
         "/api/meeting/participant/[^/]+/[^/]+/jwtoken/get",
         [](QFutureWatcherBase *w, Session &s) {
             ConferenceInfo *info = resultOf<ConferenceInfo *>(w);
             ASSERT_NE(info, nullptr);
             EXPECT_EQ(info->Response.HttpResponseCode, 200u);
             // The first row read the same record type. The session id and the channel token show
             // that this is the answer to this request.
             EXPECT_EQ(info->SessionID, s.id);
             EXPECT_EQ(info->PrimaryChannelJWToken, "primary-channel-token");
         }},
        {"OnComplete_RefreshJWTokens",
         [](MeetingInterface &m, Session &s, QObject *r) {
             // Takes the meeting id as well, and its path has three parts before jwtokens where
             // the row above has two before jwtoken.
             return m.RefreshJWTokens(s.id, s.meetingId, std::to_string(s.participantId), 1, {}, r);
         },
         "/api/meeting/participant/[^/]+/[^/]+/[^/]+/jwtokens/refresh", response()},
        // Participant-level calls on a phone participant, then the end.
        {"OnComplete_LowerParticipantHand",
         [&](MeetingInterface &m, Session &s, QObject *r) {
             // The phone participant is added to the double directly, at the moment this row
             // starts, because the session id is known only then. The two rows after this one act
             // on the same participant.
             s.phoneParticipantId = service.addPhoneParticipant(s.id, "Phone", "5551230001");
             return m.LowerParticipantHand(s.id, s.conferenceCode, std::to_string(s.phoneParticipantId), {}, r);
         },
         "/api/conference/participant/.*/call/lowerhand", response()},
        {"OnComplete_UnmuteParticipantWithLowerHand",
         [](MeetingInterface &m, Session &s, QObject *r) {
             return m.UnmuteParticipantWithLowerHand(s.id, s.conferenceCode, std::to_string(s.phoneParticipantId), {}, r);
         },
         "/api/conference/participant/.*/call/unmuteandlowerhand", response()},
        {"OnComplete_HangUpParticipant",
         [](MeetingInterface &m, Session &s, QObject *r) {
             // Last of the three phone rows, so that the participant is still in the call for the
             // two requests before it.
             return m.HangUpParticipant(s.id, s.conferenceCode, std::to_string(s.phoneParticipantId), {}, r);
         },
         "/api/conference/participant/.*/call/hangup", response()},
        {"OnComplete_RemoveUserFromConference",
         [](MeetingInterface &m, Session &s, QObject *r) {
             // Placed near the end because many rows above send this participant's id. Only the
             // two rows that end the conference and the meeting follow.
             return m.RemoveUserFromConference(s.id, std::to_string(s.participantId), {}, r);
         },
         "/api/meeting/participant/[^/]+/[^/]+/remove", response()},
        {"OnComplete_EndConference",
         [](MeetingInterface &m, Session &s, QObject *r) { return m.EndConference(s.id, s.conferenceCode, {}, r); },
         "/api/conference/[^/]+/[^/]+/end", response()},
        {"OnComplete_EndConferenceMeeting",
         [](MeetingInterface &m, Session &s, QObject *r) { return m.EndConferenceMeeting(s.id, {}, r); },
         "/api/meeting/[^/]+/end", response()},
    };

    // The interface used by the rows up to the end, apart from those for the viewer. The rows
    // receive it as a parameter, so the table could be built before it existed.
    MeetingInterface meeting;
    meeting.Init(config);
    ASSERT_TRUE(meeting.hasHandle());
    // A second interface with its own handle, set up from the same configuration, so that the
    // viewer's requests do not go through the handle of the host.
    MeetingInterface viewer;
    viewer.Init(config);
    ASSERT_TRUE(viewer.hasHandle());
    // Created before the first starter runs, since a line about a missing slot can appear as soon
    // as a starter connects its watcher.
    LogLines log;
    // Declared outside the loop, so that its counts add up over all rows and a slot called late,
    // during a later row, is still counted.
    Receiver receiver;
    Session session;
    session.viewer = &viewer;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.slot);
        // Taken before the starter runs, so that only requests made from here on can satisfy this
        // row.
        const size_t seen = service.requestCount();
        // The watcher is owned by this round and deleted at its end. A check must therefore read
        // the result now and not keep the watcher for later.
        std::unique_ptr<QFutureWatcherBase> watcher(row.start(meeting, session, &receiver));
        // Fatal, because a slot that did not run leaves no finished result to read, and later rows
        // would lack the values this one should have stored.
        ASSERT_TRUE(waitUntil([&] { return receiver.calls[row.slot] > 0; })) << "the slot did not run";
        // Exactly one at this moment. A second call that comes later is caught by the total after
        // the loop.
        EXPECT_EQ(receiver.calls[row.slot], 1);
        if (row.path) {
            // A wait of zero is enough: the slot runs after the starter's work is done, so the
            // request must have reached the double by now.
            EXPECT_TRUE(service.waitForRequest("", row.path, std::chrono::milliseconds(0), seen))
                << "the double saw no request at " << row.path;
        }
        // A failed ASSERT inside a check leaves only that check, and the loop goes on with the
        // next row. After such a failure, look at the first reported row before the later ones.
        row.check(watcher.get(), session);
    }
    EXPECT_TRUE(receiver.allOnGuiThread);
    // Every slot above ran for its own starter and no other.
    int total = 0;
    // Adds up every slot that ran, including one that no wait in the loop asked about at that
    // moment.
    for (const auto &call : receiver.calls)
        total += call.second;
    // Each slot name stands in one row and ran once, so the sum equals the number of rows. A
    // starter that also triggered a neighbour's slot would make it larger.
    EXPECT_EQ(total, int(rows.size()));
    // With position 0, rfind looks only at the beginning of the line, so a line that merely
    // contains the words further on does not count.
    for (const std::string &line : LogLines::texts())
        EXPECT_EQ(line.rfind("No completion slot", 0), std::string::npos) << line;
    // Every row has finished and its watcher is gone, so no request is still using either handle
    // when they are released.
    meeting.ReleaseRestHandle();
    viewer.ReleaseRestHandle();
}

} // namespace

#include "BindingStartersTest.moc"
