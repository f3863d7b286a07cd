/*
 * Holds the future watchers of the operation layer's asynchronous requests, one member per
 * operation, with the helpers that empty them. A non-null member means a request is running or its
 * completion has not been handled yet; OPS_ALLOWED hands that pointer to the guard. On completion
 * takeResult() fetches the result and clears the member. On teardown all() supplies the watchers
 * to wait for, and forgetAll() must run before the handles are released. The macros report
 * __func__, so they belong directly in the method they speak for, not in a lambda.
 */
#pragma once

#include "KelmoraConferenceOperations.h"
#include "MeetingInterface.h"

#include <QFutureWatcher>

#include <vector>

// One watcher per operation of the layer; none while idle.
struct KelmoraConferenceOperations::WatcherSet {
    // The result points to a record of a handle, so the completion has to read it before that
    // handle is released. Store a new watcher only while the member is null: overwriting a running
    // one hides it from all() and forgetAll().
    QFutureWatcher<ConferenceInfo *> *accountDetails = nullptr;
    QFutureWatcher<ServerResponse *> *startMeeting = nullptr;
    QFutureWatcher<ConferenceInfo *> *meetingDetails = nullptr;
    // Being apart from meetingDetails, a poll in flight does not occupy the member of a directly
    // requested update.
    QFutureWatcher<ConferenceInfo *> *meetingDetailsTimer = nullptr; // poll and conference-call details
    QFutureWatcher<VOIPConfig *> *voip = nullptr;
    QFutureWatcher<ServerResponse *> *addUser = nullptr;
    QFutureWatcher<ServerResponse *> *notifyMeetingStart = nullptr;
    QFutureWatcher<ServerResponse *> *notifyParticipantJoin = nullptr;
    QFutureWatcher<ServerResponse *> *audioCallStatistics = nullptr;
    QFutureWatcher<ServerResponse *> *endMeeting = nullptr;
    // With one member for both, only one removal of either kind can be tracked at a time.
    QFutureWatcher<ServerResponse *> *removeUser = nullptr; // both removals
    // A void watcher reports completion only; takeResult() cannot be instantiated for it, because
    // it stores the result in a variable.
    QFutureWatcher<void> *listenStart = nullptr;
    QFutureWatcher<void> *listenStop = nullptr;
    QFutureWatcher<int> *sendMessage = nullptr;
    QFutureWatcher<ServerResponse *> *lockMeeting = nullptr;
    QFutureWatcher<ServerResponse *> *lockConference = nullptr;
    QFutureWatcher<ServerResponse *> *conferenceMode = nullptr;
    QFutureWatcher<ServerResponse *> *muteUnmute = nullptr;
    QFutureWatcher<ServerResponse *> *lowerAllHands = nullptr;
    QFutureWatcher<ServerResponse *> *lowerHand = nullptr;
    QFutureWatcher<ServerResponse *> *unmuteLowerHand = nullptr;
    QFutureWatcher<ServerResponse *> *hangUp = nullptr;
    QFutureWatcher<ServerResponse *> *callMe = nullptr;
    QFutureWatcher<ServerResponse *> *endConference = nullptr;
    QFutureWatcher<ServerResponse *> *billingCode = nullptr;
    QFutureWatcher<ServerResponse *> *topic = nullptr;
    QFutureWatcher<ServerResponse *> *startRecording = nullptr;
    QFutureWatcher<ServerResponse *> *stopRecording = nullptr;
    QFutureWatcher<ServerResponse *> *customization = nullptr; // both customisation requests
    QFutureWatcher<ServerResponse *> *recoverPassword = nullptr;
    QFutureWatcher<ServerResponse *> *videoAccess = nullptr;
    QFutureWatcher<ServerResponse *> *crashLog = nullptr;
    QFutureWatcher<int> *download = nullptr;
    QFutureWatcher<IDPResponse *> *idpInfo = nullptr;
    QFutureWatcher<SSOUser *> *validateToken = nullptr;
    QFutureWatcher<ServerResponse *> *refreshTokens = nullptr;
    QFutureWatcher<ConferenceInfo *> *serverDetails = nullptr;
    // No request of this engine fills these two (it exports no MCU page calls).
    QFutureWatcher<ServerResponse *> *subscribeMcuPage = nullptr;
    QFutureWatcher<ServerResponse *> *unsubscribeMcuPage = nullptr;
    QFutureWatcher<ServerResponse *> *startSession = nullptr;
    QFutureWatcher<ServerResponse *> *endSession = nullptr;
    QFutureWatcher<ServerResponse *> *screenShareStatistics = nullptr;
    QFutureWatcher<ServerResponse *> *screenShareViewerStatistics = nullptr;
    QFutureWatcher<ServerResponse *> *meetingStatistics = nullptr;
    QFutureWatcher<void> *commChannelStatistics = nullptr;
    // Remote-control and presenter-role state changes.
    QFutureWatcher<ServerResponse *> *rcRequest = nullptr;
    QFutureWatcher<ServerResponse *> *rcAccept = nullptr;
    QFutureWatcher<ServerResponse *> *rcReject = nullptr;
    QFutureWatcher<ServerResponse *> *rcStart = nullptr;
    QFutureWatcher<ServerResponse *> *rcStop = nullptr;
    QFutureWatcher<ServerResponse *> *rcReset = nullptr;
    QFutureWatcher<ServerResponse *> *prRequest = nullptr;
    QFutureWatcher<ServerResponse *> *prAccept = nullptr;
    QFutureWatcher<ServerResponse *> *prReject = nullptr;
    QFutureWatcher<ServerResponse *> *prStart = nullptr;
    QFutureWatcher<ServerResponse *> *prStop = nullptr;
    QFutureWatcher<ServerResponse *> *prReset = nullptr;
    // Camera video and its statistics.
    QFutureWatcher<ServerResponse *> *startVideo = nullptr;
    QFutureWatcher<ServerResponse *> *stopVideo = nullptr;
    QFutureWatcher<ServerResponse *> *videoTransmitStatistics = nullptr;
    QFutureWatcher<ServerResponse *> *videoReceiveStatistics = nullptr;
    // Presenter-role channel and the remote-presenter mode's viewer requests.
    QFutureWatcher<void> *prListenStart = nullptr;
    QFutureWatcher<int> *prSendEvent = nullptr;
    QFutureWatcher<ConferenceInfo *> *viewerDetails = nullptr;
    QFutureWatcher<ConferenceInfo *> *viewerDetailsTimer = nullptr;
    QFutureWatcher<ServerResponse *> *viewerAddUser = nullptr;
    QFutureWatcher<ServerResponse *> *viewerRemoveUser = nullptr;

    // Calls f with a reference to every member above.
    template <class F>
    void forEach(F f)
    {
        // The list is written by hand: a member left out here would be neither waited for through
        // all() nor dropped by forgetAll(). The members differ in type, so f has to be generic. It
        // also receives the null ones, and may reset a member through the reference.
        f(accountDetails);
        f(startMeeting);
        f(meetingDetails);
        f(meetingDetailsTimer);
        f(voip);
        f(addUser);
        f(notifyMeetingStart);
        f(notifyParticipantJoin);
        f(audioCallStatistics);
        f(endMeeting);
        f(removeUser);
        f(listenStart);
        f(listenStop);
        f(sendMessage);
        f(lockMeeting);
        f(lockConference);
        f(conferenceMode);
        f(muteUnmute);
        f(lowerAllHands);
        f(lowerHand);
        f(unmuteLowerHand);
        f(hangUp);
        f(callMe);
        f(endConference);
        f(billingCode);
        f(topic);
        f(startRecording);
        f(stopRecording);
        f(customization);
        f(recoverPassword);
        f(videoAccess);
        f(crashLog);
        f(download);
        f(idpInfo);
        f(validateToken);
        f(refreshTokens);
        f(serverDetails);
        f(subscribeMcuPage);
        f(unsubscribeMcuPage);
        f(startSession);
        f(endSession);
        f(screenShareStatistics);
        f(screenShareViewerStatistics);
        f(meetingStatistics);
        f(commChannelStatistics);
        f(rcRequest);
        f(rcAccept);
        f(rcReject);
        f(rcStart);
        f(rcStop);
        f(rcReset);
        f(prRequest);
        f(prAccept);
        f(prReject);
        f(prStart);
        f(prStop);
        f(prReset);
        f(startVideo);
        f(stopVideo);
        f(videoTransmitStatistics);
        f(videoReceiveStatistics);
        f(prListenStart);
        f(prSendEvent);
        f(viewerDetails);
        f(viewerDetailsTimer);
        f(viewerAddUser);
        f(viewerRemoveUser);
    }

    // Every member above, for the wait before the handles are released.
    std::vector<QFutureWatcherBase *> all()
    {
        // Idle members are pushed as null pointers, so the caller has to test each entry before
        // waiting on it. The typed watchers fit one vector through their common base class.
        std::vector<QFutureWatcherBase *> watchers;
        forEach([&](auto *watcher) { watchers.push_back(watcher); });
        return watchers;
    }

    // Disconnects and drops every watcher whose completion has not run: its
    // slot would read a record of a handle that is about to be released.
    void forgetAll(QObject *receiver)
    {
        forEach([receiver](auto *&watcher) {
            if (!watcher)
                return;
            // Deletion waits for the event loop, so without this disconnect a finished signal
            // could still reach the receiver in between.
            watcher->disconnect(receiver);
            // Deleting a watcher neither cancels nor awaits its future; waiting is left to the
            // caller, through all().
            watcher->deleteLater();
            watcher = nullptr;
        });
    }
};

// The layer's log call, under this file's name.
#define OPS_LOG(severity, ...) \
    MeetingInterface::LogMessage(severity, "../tandreloperations.cpp", __func__, __LINE__, __VA_ARGS__)

// The in-progress guard of a request method.
#define OPS_ALLOWED(instance, watcher) \
    MeetingInterface::requestAllowed(instance, watcher, "../tandreloperations.cpp", __func__)

// Hands a watcher's result to the completion and, through the reference parameter, nulls the
// member so that the operation counts as idle again.
template <class R>
R KelmoraConferenceOperations::takeResult(QFutureWatcher<R> *&watcher)
{
    // With no watcher the caller gets a null pointer, or 0 from an int watcher, where it looks the
    // same as a real result of 0.
    if (!watcher)
        return R{};
    // result() blocks until the future has one, so a call before completion would stall the
    // calling thread.
    const R result = watcher->result();
    watcher->disconnect(this);
    // The slot runs inside the watcher's own signal.
    watcher->deleteLater();
    watcher = nullptr;
    return result;
}
