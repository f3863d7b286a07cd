#pragma once

#include "tandrel/RestTypes.h"

#include <QString>

// What the remote-control and presenter-role state machines need of the
// session controller. The controller's adapter implements it; tests fake it.
// GUI thread only.
class RemoteSessionControl {
public:
    virtual ~RemoteSessionControl() = default;

    // REST state changes (0 RESET ... 5 STOP) for a participant; a change that
    // succeeds comes back through the machine's on_...State slot.
    virtual void changeRemoteControlState(int state, const QString &participant) = 0;
    virtual void changePresenterRoleState(int state, const QString &participant) = 0;

    virtual bool isScreenShareActive() const = 0;
    virtual bool isPresenterRolePassed() const = 0;
    virtual int getMeetingParticipantID() const = 0;

    // The remote-control channel, controlled and controlling side.
    virtual void RemoteControlInitRecv() = 0;
    virtual void RemoteUnInitRecv() = 0;
    virtual void RemoteControlInitSend() = 0;
    virtual void RemoteUnInitSend() = 0;
    // hide: leave the application's own windows out of the screen capture.
    virtual void unhideAllWindows(bool hide) = 0;

    virtual QString getParticipantNameById(int participant) const = 0;
    virtual QString getParticipantIPAddressById(int participant) const = 0;

    // The shared-screen viewer of the presenter-role exchange.
    virtual void initializeViewer(int participant) = 0;
    virtual void uninitViewer() = 0;
    virtual void closePresenterRoleState() = 0;
    virtual void displayScreenSharingText(bool show) = 0;
    // The application-wide Escape hot key that ends remote control.
    virtual void registerHotKeyEscEvent(bool registerFlag) = 0;
};

using pConferenceInfo = ConferenceInfo *;

// Whether a participant id is in the meeting's participant list.
inline bool isMeetingParticipant(const ConferenceInfo &info, int participant)
{
    for (const MeetingParticipant &p : info.MeetingParticipants)
        if (p.MeetingParticipantID == participant)
            return true;
    return false;
}
