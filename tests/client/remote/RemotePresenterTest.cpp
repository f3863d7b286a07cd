// The remote-presenter mode against the real engine, the conference-service
// double (the viewer paths) and the realtime-database double (the
// presenter-role channel, Firebase face): the controller's steps and the
// window's run from the launch to the quit, with the web viewer played by the
// test writing into and reading from the channel's node; and remote control
// between two controllers over both faces of the channel, injected under Xvfb.

#include "RealtimeSessionFixture.h"

#include "RemoteControlOperations.h"
#include "RemotePresenterWindow.h"
#include "RemoteTestSupport.h"
#include "ShareItemsModel.h"
#include "SettingsStores.h"
#include "SharingOptionsDialog.h"
#include "Utilities.h"

#include <json/value.h>

#include <QAction>
#include <QDateTime>
#include <QGraphicsView>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "XProbe.h"

namespace {

using namespace session_test;
using kc::testing::MeetingParticipantData;
using kc::testing::MeetingServerEntry;
using kc::testing::RealtimeDb;

const char kApplication[] = "app-7";

struct ViewerEvent {
    std::string message, type, to, from;
};

class RemotePresenterTest : public RealtimeSessionTest {
protected:
    RemotePresenterTest() : RealtimeSessionTest(channelOptions()) {}
    explicit RemotePresenterTest(ConferenceService::Options options) : RealtimeSessionTest(std::move(options)) {}

    // The host runs the meeting; the viewer watches it in a browser and holds
    // the presenter role.
    void SetUp() override
    {
        SessionTest::SetUp();
        signIn(*controller);
        viewer = addGuest(true);
        ASSERT_GT(viewer, 0);
        ASSERT_TRUE(service.updateMeeting(stored.sessionId, [this](auto &m) { m.presenterRoleParticipantId = viewer; }));
        viewerId = QString::number(viewer);
    }

    void TearDown() override
    {
        if (presenter)
            presenter->operations()->releaseRestApiHandle();
        presenter.reset();
        SessionTest::TearDown();
    }

    // A controller launched for the viewer, with its channel up.
    void launch(KelmoraConference &who)
    {
        QSignalSpy ready(&who, &KelmoraConference::sig_presenterRoleCommInit);
        who.operations()->setViewerPollInterval(100);
        who.initRemotePresenter("launch-token", viewerId, kApplication);
        who.getConferenceMeetingDetailsViewer(QByteArray::fromStdString(stored.sessionId));
        ASSERT_TRUE(waitUntil([&] { return ready.count() == 1; })) << "no channel";
        EXPECT_TRUE(who.operations()->hasPresenterRoleHandle());
        EXPECT_TRUE(who.isRemotePresenter());
        // The channel's listener is up once the viewer's first event arrives.
        QSignalSpy heard(who.operations(), &KelmoraConferenceOperations::sig_MessageReceivedFromViewer);
        ASSERT_TRUE(waitUntil([&] {
            fromViewer("PING", "ping-sender");
            return heard.wait(300) || heard.count() > 0;
        }, 10000)) << "listener not up";
    }

    std::string node() const
    {
        return "/meetings/" + stored.sessionId + "/" + std::to_string(service.meeting(stored.sessionId)->meetingId)
            + "/PresenterRole_Events";
    }

    // The web viewer's (or anyone's) event into the channel.
    void fromViewer(const std::string &message, const std::string &from)
    {
        Json::Value inner;
        inner["ParticipantID"] = from;
        inner["ReceiveFrom"] = from;
        inner["SendTo"] = kApplication;
        inner["Message"] = message;
        inner["MessageType"] = "STATUS";
        inner["Timestamp"] = Json::Int64(QDateTime::currentMSecsSinceEpoch());
        Json::Value outer;
        outer["PresenterRoleEvent"] = inner;
        channels->setValue(node() + "/~viewer" + std::to_string(++injected), outer);
    }

    // What the program sent the viewer, in the order it went out.
    std::vector<ViewerEvent> sentToViewer() const
    {
        std::vector<std::pair<int64_t, ViewerEvent>> stamped;
        const Json::Value all = channels->value(node());
        for (const std::string &key : all.getMemberNames()) {
            const Json::Value &e = all[key]["PresenterRoleEvent"];
            if (e["ReceiveFrom"].asString() != kApplication)
                continue;
            stamped.push_back({e["Timestamp"].asInt64(),
                               {e["Message"].asString(), e["MessageType"].asString(), e["SendTo"].asString(),
                                e["ReceiveFrom"].asString()}});
        }
        std::stable_sort(stamped.begin(), stamped.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        std::vector<ViewerEvent> events;
        for (auto &s : stamped)
            events.push_back(s.second);
        return events;
    }

    std::vector<std::string> messagesToViewer() const
    {
        std::vector<std::string> texts;
        for (const ViewerEvent &e : sentToViewer())
            texts.push_back(e.message);
        return texts;
    }

    bool sent(const std::string &message) const
    {
        const auto texts = messagesToViewer();
        return std::find(texts.begin(), texts.end(), message) != texts.end();
    }

    std::optional<MeetingParticipantData> participantNamed(const std::string &first) const
    {
        const auto meeting = service.meeting(stored.sessionId);
        for (const MeetingParticipantData &p : meeting->participants)
            if (p.firstName == first)
                return p;
        return std::nullopt;
    }

    std::unique_ptr<KelmoraConference> presenter;
    int viewer = 0;
    QString viewerId;
    int injected = 0;
};

TEST_F(RemotePresenterTest, EventsGoOutInOrderAndOnlyTheViewerIsObeyed)
{
    presenter = newController();
    launch(*presenter);
    presenter->sendApplicationLaunchMessage();
    presenter->sendAddUserMessage("41");
    presenter->sendHeaderSendFailedMessage();
    ASSERT_TRUE(waitUntil([&] { return sentToViewer().size() == 3; }, 10000));
    const std::vector<ViewerEvent> events = sentToViewer();
    EXPECT_EQ(events[0].message, "APPLICATION_LAUNCH");
    EXPECT_EQ(events[1].message, "ADD_USER:41");
    EXPECT_EQ(events[2].message, "HEADER_SEND_FAILED");
    EXPECT_EQ(events[1].type, "STATUS");
    EXPECT_EQ(events[2].type, "ERROR");
    for (const ViewerEvent &e : events)
        EXPECT_EQ(e.to, viewerId.toStdString());

    QSignalSpy stop(presenter.get(), &KelmoraConference::sig_shareStopFromBrowser);
    QSignalSpy heard(presenter.get(), &KelmoraConference::sig_MessageReceivedFromViewer);
    QSignalSpy raw(presenter->operations(), &KelmoraConferenceOperations::sig_MessageReceivedFromViewer);
    fromViewer("SCREEN_SHARE_STOP", "someone-else");
    fromViewer("screen_share_stop", viewerId.toStdString());
    fromViewer("REMOTE_CONTROL_START", "someone-else");
    fromViewer("SCREEN_SHARE_STOP", viewerId.toStdString());
    ASSERT_TRUE(waitUntil([&] { return stop.count() == 1; }, 10000));
    EXPECT_GE(raw.count(), 4);
    EXPECT_EQ(presenter->remotePresenterControlState(), 0);
}

TEST_F(RemotePresenterTest, ViewerTakesAndEndsControl)
{
    presenter = newController();
    launch(*presenter);
    QSignalSpy progress(presenter.get(), &KelmoraConference::sig_displayRemoteControlProgress);
    QSignalSpy progressGone(presenter.get(), &KelmoraConference::sig_destroyRemoteControlProgress);
    QSignalSpy escape(presenter.get(), &KelmoraConference::sig_escapeKeyPressed);
    presenter->startRemotePresenterMeetingTimer();
    presenter->startRemotePresenterMeetingTimer();
    EXPECT_TRUE(presenter->operations()->isViewerPollRunning());

    // Esc before control means what it always means.
    presenter->on_hotKeyForRemotePresenter();
    EXPECT_EQ(escape.count(), 1);

    fromViewer("REMOTE_CONTROL_START", viewerId.toStdString());
    ASSERT_TRUE(waitUntil([&] { return presenter->remotePresenterControlState() == 1; }, 10000));
    // No remote-control session on the service yet: the poll keeps asking.
    ASSERT_TRUE(waitUntil([&] { return LogLines::count("Remote Control session ID is not received. Retry") >= 2; }));
    EXPECT_EQ(presenter->remotePresenterControlState(), 1);
    EXPECT_EQ(presenter->getRemoteControlState(), 0);

    ASSERT_TRUE(service.updateMeeting(stored.sessionId, [this](auto &m) {
        m.remoteCtrlState = 4; // START
        m.remoteCtrlParticipantId = viewer;
        m.remoteCtrlSessionId = "rc-session-1";
    }));
    ASSERT_TRUE(waitUntil([&] { return progress.count() == 1; }, 10000));
    EXPECT_EQ(progress.at(0).at(0).toString(), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(progress.at(0).at(1).toString(), QStringLiteral("Grace Hopper"));
    EXPECT_EQ(presenter->remotePresenterControlState(), 3);
    EXPECT_EQ(presenter->getRemoteControlState(), 1);

    // The local user's Esc tells the viewer.
    presenter->on_hotKeyForRemotePresenter();
    EXPECT_EQ(escape.count(), 1);
    ASSERT_TRUE(waitUntil([&] { return sent("REMOTE_CONTROL_ESCAPE"); }, 10000));

    fromViewer("REMOTE_CONTROL_STOP", viewerId.toStdString());
    ASSERT_TRUE(waitUntil([&] { return progressGone.count() == 1; }, 10000));
    EXPECT_EQ(presenter->remotePresenterControlState(), 0);
    EXPECT_EQ(progress.count(), 1);
}

TEST_F(RemotePresenterTest, JoinLeaveViewerGoneAndInvalidMeeting)
{
    presenter = newController();
    launch(*presenter);
    KelmoraConferenceOperations *ops = presenter->operations();
    // The share itself is the sharing tests' matter.
    QObject::disconnect(ops, &KelmoraConferenceOperations::sig_startScreenShareRemotePresenter, presenter.get(),
                        nullptr);
    QSignalSpy shareStart(ops, &KelmoraConferenceOperations::sig_startScreenShareRemotePresenter);
    QSignalSpy added(presenter.get(), &KelmoraConference::sig_addRemotePresenterDone);
    QSignalSpy left(presenter.get(), &KelmoraConference::sig_removeUserFromConferenceViewer);
    QSignalSpy viewerGone(presenter.get(), &KelmoraConference::sig_viewerDisconnected);
    QSignalSpy invalid(presenter.get(), &KelmoraConference::sig_invalidMeeting);
    QSignalSpy removed(ops, &KelmoraConferenceOperations::sig_RemovedByServer);
    QSignalSpy endSession(ops, &KelmoraConferenceOperations::sig_EndSession);

    // Polled before the join: this computer is in no list, nothing was removed.
    presenter->startRemotePresenterMeetingTimer();
    QSignalSpy polled(ops, &KelmoraConferenceOperations::sig_GetMeetingDetailsViewer);
    ASSERT_TRUE(waitUntil([&] { return polled.count() >= 2; }));
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(viewerGone.count(), 0);

    presenter->addUserToConferenceViewer();
    ASSERT_TRUE(waitUntil([&] { return added.count() == 1; }));
    const auto joined = participantNamed("RemotePresenter_" + viewerId.toStdString());
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->lastName, kApplication);
    EXPECT_EQ(added.at(0).at(0).toString(), QString::number(joined->id));
    EXPECT_EQ(presenter->getMeetingParticipantID(), joined->id);
    EXPECT_EQ(shareStart.count(), 1);
    // A second join of the session does not start the share again.
    presenter->addUserToConferenceViewer();
    ASSERT_TRUE(waitUntil([&] { return added.count() == 2; }));
    EXPECT_EQ(shareStart.count(), 1);

    // The viewer closes the browser.
    ASSERT_TRUE(service.removeParticipant(stored.sessionId, viewer));
    ASSERT_TRUE(waitUntil([&] { return viewerGone.count() >= 1; }));

    presenter->removeUserFromConferenceViewer();
    ASSERT_TRUE(waitUntil([&] { return left.count() == 1; }));
    const auto meeting = service.meeting(stored.sessionId);
    for (const MeetingParticipantData &p : meeting->participants)
        if (p.id == presenter->getMeetingParticipantID())
            EXPECT_FALSE(p.leaveTime.empty());

    // The meeting ends: the session ends once the next event has gone out.
    ASSERT_TRUE(service.endMeeting(stored.sessionId));
    ASSERT_TRUE(waitUntil([&] { return invalid.count() >= 1; }));
    presenter->stopRemotePresenterMeetingTimer();
    EXPECT_FALSE(ops->isViewerPollRunning());
    EXPECT_EQ(endSession.count(), 0);
    presenter->sendScreenShareStopMessage();
    ASSERT_TRUE(waitUntil([&] { return endSession.count() == 1; }, 10000));
}

TEST_F(RemotePresenterTest, RefusedDetailsAreReportedAndTheLaunchIdIsEscaped)
{
    presenter = newController();
    kc::testing::ScriptedAnswer refused;
    refused.httpStatus = 500;
    refused.times = 1;
    service.script("POST", "/api/viewer/.*/meeting/detail", refused);
    QSignalSpy errors(presenter.get(), &KelmoraConference::sig_serverConnectivityError);
    QSignalSpy ready(presenter.get(), &KelmoraConference::sig_presenterRoleCommInit);
    service.clearRequests();
    presenter->initRemotePresenter("launch-token", viewerId, kApplication);
    presenter->getConferenceMeetingDetailsViewer(QByteArray::fromStdString(stored.sessionId));
    ASSERT_TRUE(waitUntil([&] { return errors.count() == 1; }));
    EXPECT_EQ(errors.at(0).at(0).toInt(), 500);
    EXPECT_EQ(ready.count(), 0);

    // A launch link's session id cannot leave its path segment.
    QSignalSpy restErrors(presenter.get(), &KelmoraConference::sig_restApiError);
    presenter->getConferenceMeetingDetailsViewer("../../api/account/x?y#");
    ASSERT_TRUE(waitUntil([&] { return errors.count() + restErrors.count() == 2; }));
    const auto request = service.waitForRequest("POST", "/api/viewer/.*", std::chrono::milliseconds(5000), 1);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->target.find("/../"), std::string::npos) << request->target;
    EXPECT_NE(request->target.find("%2F"), std::string::npos) << request->target;
    EXPECT_EQ(ready.count(), 0);

    presenter->getConferenceMeetingDetailsViewer(QByteArray::fromStdString(stored.sessionId));
    ASSERT_TRUE(waitUntil([&] { return ready.count() == 1; }));
}

// Engine to engine through the realtime-database double: the host plays the
// web viewer that takes control; its mouse moves reach the presenter's driver
// once the service shows the session, and injection is armed only then.
TEST_F(RemotePresenterTest, ControllingSideEventsReachThePresenterDriver)
{
    presenter = newController();
    launch(*presenter);
    QObject::disconnect(presenter->operations(), &KelmoraConferenceOperations::sig_startScreenShareRemotePresenter,
                        presenter.get(), nullptr);
    QSignalSpy added(presenter.get(), &KelmoraConference::sig_addRemotePresenterDone);
    presenter->addUserToConferenceViewer();
    ASSERT_TRUE(waitUntil([&] { return added.count() == 1; }));
    const auto arrivals = remote_test::countArrivals(*presenter);

    const int host = controller->getMeetingParticipantID();
    ASSERT_TRUE(service.updateMeeting(stored.sessionId, [&](auto &m) {
        m.remoteCtrlState = 4; // START
        m.remoteCtrlParticipantId = host;
        m.remoteCtrlSessionId = "rc-session-2";
    }));
    ASSERT_TRUE(waitUntil([&] { return controller->getConferenceInfo()->RemoteCtrlSessionID == "rc-session-2"; }));
    controller->RemoteControlInitSend();
    ASSERT_TRUE(controller->isRemoteControlSending());

    presenter->startRemotePresenterMeetingTimer();
    EXPECT_FALSE(remote_test::isInjectionArmed(*presenter));
    fromViewer("REMOTE_CONTROL_START", viewerId.toStdString());
    ASSERT_TRUE(waitUntil([&] { return presenter->remotePresenterControlState() == 3; }, 10000));
    EXPECT_TRUE(remote_test::isInjectionArmed(*presenter));
    // The receiving channel may still be connecting: moves go on until one arrives.
    int x = 10;
    ASSERT_TRUE(waitUntil([&] {
        remote_test::sendMouseMove(*controller, x++ % 200, 20);
        QTest::qWait(100);
        return *arrivals > 0;
    }, 20000)) << "nothing arrived: "
                   << channels->value("/meetings/" + stored.sessionId + "/"
                                      + std::to_string(service.meeting(stored.sessionId)->meetingId) + "/RemoteControl")
                          .toStyledString();

    // The viewer ends it: injection is disarmed at once.
    fromViewer("REMOTE_CONTROL_STOP", viewerId.toStdString());
    ASSERT_TRUE(waitUntil([&] { return presenter->remotePresenterControlState() == 0; }, 10000));
    EXPECT_FALSE(remote_test::isInjectionArmed(*presenter));
    controller->RemoteUnInitSend();
}

// The window's run from the launch to the quit: the version check finds this
// program current, the user picks a screen, the viewer sees every step, and
// the tray's Exit ends the run in the order of its reports.
TEST_F(RemotePresenterTest, WindowRunsFromTheLaunchToTheQuit)
{
    service.serveFile("/versioninfo.xml",
                      "<versioninfo><mac><version name=\"0.0.1\" mandatory=\"false\"/><updateurl "
                      "name=\"https://127.0.0.1:9/KelmoraConference.pkg\"/></mac></versioninfo>",
                      "text/xml");
    writeConfiguration(service.baseUrl(), "<XMLURL>" + service.origin() + "/versioninfo.xml</XMLURL>");
    // The launch link's token opens the share session.
    service.addBearerToken("launch-token", kEmail);
    KelmoraConference *singleton = KelmoraConference::getInstance();
    singleton->operations()->setViewerPollInterval(100);
    // The share pipeline is the sharing tests' matter (and its start has no
    // fixed bound under load): the join's share start reports at once.
    QObject::disconnect(singleton->operations(), &KelmoraConferenceOperations::sig_startScreenShareRemotePresenter,
                        singleton, nullptr);
    QObject::connect(singleton->operations(), &KelmoraConferenceOperations::sig_startScreenShareRemotePresenter,
                     singleton, [singleton] { emit singleton->sig_sessionStarted(true); }, Qt::QueuedConnection);
    auto *window = new MainWindow(nullptr);
    bool quit = false;
    window->setQuitFunction([&] { quit = true; });
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->objectName(), QStringLiteral("MainWindow"));
    window->startRemotePresenter(QString::fromStdString(stored.sessionId), "meeting-1", viewerId, kApplication,
                                 "launch-token");

    ASSERT_TRUE(waitUntil([&] { return window->sharePicker() != nullptr; })) << "no picker";
    EXPECT_TRUE(sent("APPLICATION_LAUNCH"));
    EXPECT_TRUE(singleton->operations()->isViewerPollRunning());
    emit window->sharePicker()->sig_shareScreenOrApp(0, QStringLiteral("Monitor"));
    EXPECT_EQ(window->sharePicker(), nullptr);
    ASSERT_TRUE(window->trayIcon());
    EXPECT_EQ(window->trayIcon()->toolTip(), QStringLiteral("Kelmora Conference"));
    ASSERT_TRUE(window->trayIcon()->contextMenu());
    const QList<QAction *> actions = window->trayIcon()->contextMenu()->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.at(0)->text(), QStringLiteral("Exit"));

    ASSERT_TRUE(waitUntil([&] { return singleton->getMeetingParticipantID() != 0; }));
    const std::string joined = "ADD_USER:" + std::to_string(singleton->getMeetingParticipantID());
    ASSERT_TRUE(waitUntil([&] { return sent(joined); }, 10000));
    // The share starts on its own once joined.
    ASSERT_TRUE(waitUntil([&] { return window->sharingBar() != nullptr; }, 10000)) << "no share";
    ASSERT_TRUE(waitUntil([&] { return sent("SCREEN_SHARE_STARTED"); }, 10000));
    EXPECT_TRUE(window->sharingBorder());

    const int presenterId = singleton->getMeetingParticipantID();
    actions.at(0)->trigger();
    EXPECT_TRUE(window->isQuitting());
    EXPECT_EQ(window->trayIcon(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return quit; }, 30000)) << "no quit";
    // The last event may still be on its way to the channel.
    ASSERT_TRUE(waitUntil([&] { return sent("SCREEN_SHARE_STOPPED"); }, 10000));
    EXPECT_FALSE(singleton->operations()->isViewerPollRunning());
    const auto meeting = service.meeting(stored.sessionId);
    for (const MeetingParticipantData &p : meeting->participants)
        if (p.id == presenterId)
            EXPECT_FALSE(p.leaveTime.empty());
    // The viewer heard the steps in order.
    std::vector<std::string> order;
    for (const std::string &m : messagesToViewer())
        if (m == "APPLICATION_LAUNCH" || m == joined || m == "SCREEN_SHARE_STARTED" || m == "SCREEN_SHARE_STOPPED")
            order.push_back(m);
    EXPECT_EQ(order, (std::vector<std::string>{"APPLICATION_LAUNCH", joined, "SCREEN_SHARE_STARTED",
                                               "SCREEN_SHARE_STOPPED"}));
    delete window;
    singleton->operations()->releaseRestApiHandle();
}

// A newer version: the viewer is told the update starts, the package is
// downloaded and kept, never run, and the run goes on to the picker.
TEST_F(RemotePresenterTest, DownloadedUpdateIsKeptNotRun)
{
    service.serveFile("/KelmoraConference.pkg", "#!/bin/sh\ntouch ran\n");
    service.serveFile("/versioninfo.xml",
                      "<versioninfo><mac><version name=\"99.0.0\" mandatory=\"false\"/><updateurl name=\""
                          + service.origin() + "/KelmoraConference.pkg\"/></mac></versioninfo>",
                      "text/xml");
    writeConfiguration(service.baseUrl(), "<XMLURL>" + service.origin() + "/versioninfo.xml</XMLURL>");
    KelmoraConference *singleton = KelmoraConference::getInstance();
    auto *window = new MainWindow(nullptr);
    bool quit = false;
    window->setQuitFunction([&] { quit = true; });
    window->startRemotePresenter(QString::fromStdString(stored.sessionId), "meeting-1", viewerId, kApplication,
                                 "launch-token");
    ASSERT_TRUE(waitUntil([&] { return window->sharePicker() != nullptr; }, 20000)) << "no picker" << [&] {
        std::string all = quit ? "quit " : "";
        for (const std::string &m : messagesToViewer())
            all += m + " ";
        return all;
    }();
    ASSERT_TRUE(waitUntil([&] { return sent("APPLICATION_UPDATE_FAILED"); }, 10000));
    const auto texts = messagesToViewer();
    const auto start = std::find(texts.begin(), texts.end(), "APPLICATION_UPDATE_START");
    ASSERT_NE(start, texts.end());
    EXPECT_LT(start - texts.begin(), std::find(texts.begin(), texts.end(), "APPLICATION_UPDATE_FAILED") - texts.begin());
    EXPECT_FALSE(sent("APPLICATION_UPDATE_COMPLETE"));
    const QString package =
        QDir(Utilities::getInstance()->getApplicationDataFolderPath()).filePath("KelmoraConference.pkg");
    EXPECT_TRUE(QFile::exists(package));
    EXPECT_FALSE(QFile::exists("ran"));
    EXPECT_FALSE(quit);
    EXPECT_FALSE(window->isQuitting());
    delete window;
    singleton->stopRemotePresenterMeetingTimer();
    singleton->operations()->releaseRestApiHandle();
}

// Remote control between two computers: the host is the controlled side
// (its injection lands on the X desktop, watched by a small X client), and a
// second sign-in of the account plays the controlling computer, whose mouse
// canvas turns QTest's mouse and keys into events. Both faces of the channel.
struct ChannelFace {
    const char *name;
    const char *serverName;
};

class RemoteControlEndToEndTest : public RemotePresenterTest, public ::testing::WithParamInterface<ChannelFace> {
protected:
    RemoteControlEndToEndTest() : RemotePresenterTest(optionsFor(GetParam())) {}

    static ConferenceService::Options optionsFor(const ChannelFace &face)
    {
        ConferenceService::Options options = channelOptions();
        MeetingServerEntry &server = options.meetingServers.front();
        server.serverName = face.serverName;
        server.key1 = "move-pub";
        server.key2 = "move-sub";
        server.headerKey1 = "event-pub";
        server.headerKey2 = "event-sub";
        return options;
    }

    void SetUp() override
    {
        RemotePresenterTest::SetUp();
        auto store = SettingsStores::open(SettingsStores::Store::Default);
        store->setValue(QStringLiteral("WindowID"), 0);
        store->setValue(QStringLiteral("MonitorID"), 0);
        // The probe window sits at (50, 60): remote pixel (70, 90) is its (20, 30).
        ASSERT_TRUE(probe.open(50, 60, 120, 80)) << "needs an X display (xvfb-run)";
        remote = newController();
        signIn(*remote);
        // The canvas stays clear of the pixels the test injects at.
        canvas.reset(remote_test::newMouseCanvas(*remote, QRect(400, 300, 200, 150)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
        probe.focus();
    }

    void TearDown() override
    {
        canvas.reset();
        if (remote) {
            remote->RemoteUnInitSend();
            controller->RemoteUnInitRecv();
            QTest::qWait(200);
            remote->operations()->releaseRestApiHandle();
        }
        remote.reset();
        RemotePresenterTest::TearDown();
    }

    // A step of the controlling side, seen back from the service.
    void step(void (KelmoraConference::*change)(QString), int state)
    {
        QSignalSpy states(remote.get(), &KelmoraConference::sig_remoteControlState);
        (remote.get()->*change)(viewerId);
        ASSERT_TRUE(waitUntil([&] { return states.count() == 1; })) << state;
        EXPECT_EQ(service.meeting(stored.sessionId)->remoteCtrlState, state);
        // The host arms or disarms on its next meeting details.
        ASSERT_TRUE(waitUntil([&] { return controller->getConferenceInfo()->RemoteCtrlSessionState == state; }));
        QTest::qWait(50);
    }

    // One canvas input; returns once the host has received it, one at a time
    // so that a press cannot overtake its release on the way.
    template <typename Input>
    void send(Input input)
    {
        const int before = *arrivals;
        input();
        ASSERT_TRUE(waitUntil([&] { return *arrivals > before; }, 10000)) << "event lost";
    }
    void press(QPoint at) { send([&] { QTest::mousePress(canvas->viewport(), Qt::LeftButton, {}, at); }); }
    void release(QPoint at) { send([&] { QTest::mouseRelease(canvas->viewport(), Qt::LeftButton, {}, at); }); }
    void keyDown(Qt::Key key) { send([&] { QTest::keyPress(canvas.get(), key); }); }
    void keyUp(Qt::Key key) { send([&] { QTest::keyRelease(canvas.get(), key); }); }

    XProbe probe;
    std::unique_ptr<KelmoraConference> remote;
    std::unique_ptr<QGraphicsView> canvas;
    std::shared_ptr<std::atomic<int>> arrivals;
};

// A chat engine whose server clock runs an hour ahead of this machine's.
constexpr qint64 kServerAheadMs = 3600 * 1000;
ChatInterface::Exports chatAnHourAhead()
{
    ChatInterface::Exports e;
    e.ChatInit = [](const ChatConfig *, const ChatProxySetting *) {};
    e.ChatCurrentTimestamp = [] { return int64_t(QDateTime::currentMSecsSinceEpoch() + kServerAheadMs); };
    return e;
}

TEST_P(RemoteControlEndToEndTest, CanvasInputIsInjectedOnlyWhileGranted)
{
    // The controlling side's chat runs: its canvas stamps mouse events with the server's time.
    remote->chatOperations()->chatInterface()->setExports(chatAnHourAhead());
    remote->chatInit();
    ASSERT_TRUE(waitUntil([&] { return remote->chatOperations()->isInitialised(); }));
    const qint64 serverStart = QDateTime::currentMSecsSinceEpoch() + kServerAheadMs;
    auto stamps = std::make_shared<std::vector<std::pair<int, qint64>>>();
    auto stampsMutex = std::make_shared<std::mutex>();
    QObject::connect(controller->remoteControlDriver(), &RemoteControlOperations::RemoteCtrlEventReceived,
                     controller->remoteControlDriver(), [stamps, stampsMutex](RemoteCtrlEvents e) {
                         std::lock_guard<std::mutex> lock(*stampsMutex);
                         stamps->push_back({e.EventSource, e.EventTimeStamp});
                     }, Qt::DirectConnection);

    ASSERT_TRUE(service.updateMeeting(stored.sessionId, [](auto &m) { m.remoteCtrlSessionId = "rc-session-3"; }));
    step(&KelmoraConference::remoteControlRequest, 1); // REQUEST
    ASSERT_TRUE(waitUntil([&] { return remote->getConferenceInfo()->RemoteCtrlSessionID == "rc-session-3"; }));
    controller->RemoteControlInitRecv();
    remote->RemoteControlInitSend();
    arrivals = remote_test::countArrivals(*controller);
    EXPECT_FALSE(remote_test::isInjectionArmed(*controller));

    // The receiving channel may still be connecting: moves go on until one
    // arrives. They land left of the probe window, away from the canvas.
    int x = 10;
    ASSERT_TRUE(waitUntil([&] {
        QMouseEvent move(QEvent::MouseMove, QPoint(x++ % 30 + 5, 20), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas->viewport(), &move);
        QTest::qWait(100);
        return *arrivals > 0;
    }, 20000)) << "nothing arrived";

    // Requested only: the click arrives and is dropped.
    XEvent event;
    press({70, 90});
    release({70, 90});
    EXPECT_FALSE(probe.next(ButtonPress, &event, 300)) << "injected before control was granted";

    step(&KelmoraConference::remoteControlAccept, 2); // ACCEPT
    step(&KelmoraConference::remoteControlStart, 4); // START
    ASSERT_TRUE(remote_test::isInjectionArmed(*controller));
    probe.drain();
    press({70, 90});
    ASSERT_TRUE(probe.next(ButtonPress, &event));
    EXPECT_EQ(event.xbutton.button, 1u);
    EXPECT_EQ(event.xbutton.x, 20);
    EXPECT_EQ(event.xbutton.y, 30);
    release({70, 90});
    ASSERT_TRUE(probe.next(ButtonRelease, &event));
    EXPECT_EQ(event.xbutton.x, 20);
    keyDown(Qt::Key_Space);
    ASSERT_TRUE(probe.next(KeyPress, &event));
    EXPECT_EQ(XLookupKeysym(&event.xkey, 0), static_cast<KeySym>(XK_space));
    keyUp(Qt::Key_Space);
    ASSERT_TRUE(probe.next(KeyRelease, &event));

    // The controlling side's Esc reaches the desktop, and the host's hotkey
    // that it sets off does not end control.
    QSignalSpy stopKey(controller.get(), &KelmoraConference::sig_hotKeyEvent);
    keyDown(Qt::Key_Escape);
    ASSERT_TRUE(probe.next(KeyPress, &event));
    EXPECT_EQ(XLookupKeysym(&event.xkey, 0), static_cast<KeySym>(XK_Escape));
    controller->on_hotKeyPressed();
    EXPECT_EQ(stopKey.count(), 0);

    // Stopped: the held Esc is let go, and clicks and keys are dropped.
    step(&KelmoraConference::remoteControlStop, 5); // STOP
    EXPECT_TRUE(probe.next(KeyRelease, &event)) << "Escape left held down";
    EXPECT_FALSE(probe.keyHeld(XK_Escape));
    EXPECT_FALSE(remote_test::isInjectionArmed(*controller));
    press({70, 90});
    release({70, 90});
    keyDown(Qt::Key_Space);
    EXPECT_FALSE(probe.next(ButtonPress, &event, 300));
    EXPECT_FALSE(probe.next(KeyPress, &event, 300));

    // Asked again and refused, then reset: still nothing lands.
    step(&KelmoraConference::remoteControlRequest, 1); // REQUEST
    step(&KelmoraConference::remoteControlReject, 3); // REJECT
    press({70, 90});
    step(&KelmoraConference::remoteControlReset, 0); // RESET
    release({70, 90});
    EXPECT_FALSE(probe.next(ButtonPress, &event, 300));
    EXPECT_FALSE(remote_test::isInjectionArmed(*controller));

    const qint64 serverEnd = QDateTime::currentMSecsSinceEpoch() + kServerAheadMs;
    std::lock_guard<std::mutex> lock(*stampsMutex);
    int mouse = 0;
    for (const auto &[source, stamp] : *stamps) {
        if (source != REMOTE_EVENT_MOUSE) {
            EXPECT_EQ(stamp, 0);
            continue;
        }
        ++mouse;
        EXPECT_GE(stamp, serverStart);
        EXPECT_LE(stamp, serverEnd);
    }
    EXPECT_GT(mouse, 0);
}

INSTANTIATE_TEST_SUITE_P(Faces, RemoteControlEndToEndTest,
                         ::testing::Values(ChannelFace{"Firebase", "FireBase"}, ChannelFace{"PubNub", "PubNub"}),
                         [](const ::testing::TestParamInfo<ChannelFace> &info) { return std::string(info.param.name); });

} // namespace
