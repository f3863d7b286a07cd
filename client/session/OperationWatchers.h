#pragma once

#include "KelmoraConferenceOperations.h"
#include "MeetingInterface.h"

#include <QFutureWatcher>

#include <vector>

// One watcher per operation of the layer; none while idle.
struct KelmoraConferenceOperations::WatcherSet {
    QFutureWatcher<ConferenceInfo *> *accountDetails = nullptr;
    QFutureWatcher<ServerResponse *> *startMeeting = nullptr;
    QFutureWatcher<ConferenceInfo *> *meetingDetails = nullptr;
    QFutureWatcher<ConferenceInfo *> *meetingDetailsTimer = nullptr; // poll and conference-call details
    QFutureWatcher<VOIPConfig *> *voip = nullptr;
    QFutureWatcher<ServerResponse *> *addUser = nullptr;
    QFutureWatcher<ServerResponse *> *notifyMeetingStart = nullptr;
    QFutureWatcher<ServerResponse *> *notifyParticipantJoin = nullptr;
    QFutureWatcher<ServerResponse *> *endMeeting = nullptr;
    QFutureWatcher<ServerResponse *> *removeUser = nullptr; // both removals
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
    QFutureWatcher<ServerResponse *> *startSession = nullptr;
    QFutureWatcher<ServerResponse *> *endSession = nullptr;

    // Every member above, for the wait before the handles are released.
    std::vector<QFutureWatcherBase *> all() const
    {
        return {accountDetails, startMeeting, meetingDetails, meetingDetailsTimer, voip, addUser,
                notifyMeetingStart, notifyParticipantJoin, endMeeting, removeUser, listenStart, listenStop,
                sendMessage, lockMeeting, lockConference, conferenceMode, muteUnmute, lowerAllHands, lowerHand,
                unmuteLowerHand, hangUp, callMe, endConference, billingCode, topic, startRecording,
                stopRecording, customization, recoverPassword, videoAccess, crashLog, download, idpInfo,
                validateToken, refreshTokens, startSession, endSession};
    }
};

// The layer's log call, under this file's name.
#define OPS_LOG(severity, ...) \
    MeetingInterface::LogMessage(severity, "../tandreloperations.cpp", __func__, __LINE__, __VA_ARGS__)

// The in-progress guard of a request method.
#define OPS_ALLOWED(instance, watcher) \
    MeetingInterface::requestAllowed(instance, watcher, "../tandreloperations.cpp", __func__)

template <class R>
R KelmoraConferenceOperations::takeResult(QFutureWatcher<R> *&watcher)
{
    if (!watcher)
        return R{};
    const R result = watcher->result();
    watcher->disconnect(this);
    // The slot runs inside the watcher's own signal.
    watcher->deleteLater();
    watcher = nullptr;
    return result;
}
