/*
 * Stands in for the session controller, so that what a state machine asks for becomes a list of
 * strings a test can compare. Commands append one entry to a shared list in the order they arrive,
 * while queries answer from plain fields that a test sets beforehand. The list is handed over and
 * emptied in one step between checks. A helper at the end builds the meeting details that the
 * tests feed to the machines as polls.
 */
#pragma once

#include "RemoteSessionControl.h"

#include <string>
#include <vector>

// Records what the state machines ask of the session controller.
struct FakeSessionControl : RemoteSessionControl {
    std::vector<std::string> calls;
    bool sharing = true;
    bool presenterRolePassed = false;
    int ownId = 0;

    void add(std::string call) { calls.push_back(std::move(call)); }
    void changeRemoteControlState(int s, const QString &p) override
    {
        add("rc " + std::to_string(s) + " " + p.toStdString());
    }
    void changePresenterRoleState(int s, const QString &p) override
    {
        add("pr " + std::to_string(s) + " " + p.toStdString());
    }
    bool isScreenShareActive() const override { return sharing; }
    bool isPresenterRolePassed() const override { return presenterRolePassed; }
    int getMeetingParticipantID() const override { return ownId; }
    void RemoteControlInitRecv() override { add("initRecv"); }
    void RemoteUnInitRecv() override { add("uninitRecv"); }
    void RemoteControlInitSend() override { add("initSend"); }
    void RemoteUnInitSend() override { add("uninitSend"); }
    // True is recorded as "hide" and false as "show", so the entry follows the argument and not
    // the method's name.
    void unhideAllWindows(bool hide) override { add(hide ? "hide" : "show"); }
    QString getParticipantNameById(int p) const override { return QString("Name%1").arg(p); }
    QString getParticipantIPAddressById(int p) const override { return QString("10.0.0.%1").arg(p); }
    void initializeViewer(int p) override { add("viewer " + std::to_string(p)); }
    void uninitViewer() override { add("uninitViewer"); }
    void closePresenterRoleState() override { add("closeRole"); }
    void displayScreenSharingText(bool show) override { add(show ? "text on" : "text off"); }
    void registerHotKeyEscEvent(bool on) override { add(on ? "esc on" : "esc off"); }

    // Swapping with an empty vector clears the list, so each comparison sees just the calls made
    // since the previous take().
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};

inline ConferenceInfo meetingWith(std::vector<int> participants)
{
    ConferenceInfo info;
    for (int id : participants) {
        MeetingParticipant p;
        p.MeetingParticipantID = id;
        info.MeetingParticipants.push_back(p);
    }
    return info;
}
