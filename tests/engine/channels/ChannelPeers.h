/*
 * Sets up one meeting participant with three channel handles and gathers what their callbacks
 * deliver, so that a test or the peer program can wait for it and compare it. An Endpoint says
 * which service to talk to; Participant turns it into handles whose callbacks all point at its own
 * Inbox. Callbacks may run on engine threads, so they store copies under the Inbox mutex and
 * signal a condition variable on which waitFor sleeps. The toJson functions turn received records
 * into the lines that the peer process prints and the tests parse back.
 */
#pragma once

// Channel handles of one meeting participant against the realtime-database
// double, with everything their callbacks receive. Used by the tests and by
// the peer program they start.

#include "tandrel/Rest.h"
#include "tandrel/RestChannels.h"

#include <json/value.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace kc::channels {

// The node paths and channel names in ChannelTest.cpp spell out S-77 and 4242, so these two values
// must change together with them.
const char kSession[] = "S-77";
const char kMeeting[] = "4242";
const char kPublishKey[] = "pub-c-test";
const char kSubscribeKey[] = "sub-c-test";
// The heartbeat has a key pair of its own, which the double has to be told about separately.
const char kHeartbeatPublishKey[] = "pub-c-beat";
const char kHeartbeatSubscribeKey[] = "sub-c-beat";
const char kToken[] = "channel-token";

struct Endpoint {
    std::string serverType; // "FireBase" or "PubNub"
    std::string baseUrl;
    std::string caFile;
    std::string token = kToken;
    std::string proxyURL; // enables the proxy when set
};

inline RestAPIConfig restConfig(const Endpoint& e)
{
    RestAPIConfig config;
    config.serverURL = "https://127.0.0.1:9"; // no REST requests here
    config.sslCertificate = e.caFile;
    // A proxy URL alone switches the proxy on; an empty one leaves it off.
    config.enableProxy = !e.proxyURL.empty();
    config.proxyURL = e.proxyURL;
    return config;
}

// Everything the callbacks of one participant's handles received.
struct Inbox {
    // Guards all the fields below once a listener runs. It is not recursive, so code that already
    // holds it, such as a waitFor condition, must not lock it again.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CtrlIntrptMessage> ctrl;
    std::vector<PresenterRoleEvent> roles;
    std::vector<KeyFrameRequestEvent> keyFrames;
    std::vector<int> statuses;
    // Filled after the wait in onStatus, so it is one entry behind statuses while a 407 prompt is
    // held.
    std::vector<std::string> offeredUsers;
    std::string replyUser, replyPassword; // written into the 407 buffer when set
    bool promptHeld = false; // while set, a 407 prompt waits, as for a person's answer
    int promptsAnswered = 0;

    // The record is copied during the call, so the pointer has to be valid only until the callback
    // returns.
    static void onCtrl(void* self, const CtrlIntrptMessage* m) { static_cast<Inbox*>(self)->add(&Inbox::ctrl, *m); }
    static void onRole(void* self, const PresenterRoleEvent* e) { static_cast<Inbox*>(self)->add(&Inbox::roles, *e); }
    static void onKeyFrame(void* self, const KeyFrameRequestEvent* e)
    {
        static_cast<Inbox*>(self)->add(&Inbox::keyFrames, *e);
    }
    // The buffer must hold 1024 bytes for every status, since all of it is read: the user name
    // starts at 0 and the password at 512. If all bytes are zero, "<zeroed>" is noted, otherwise
    // the text at the start.
    static void onStatus(void* self, int status, char* buffer)
    {
        auto* inbox = static_cast<Inbox*>(self);
        std::unique_lock<std::mutex> guard(inbox->mutex);
        inbox->statuses.push_back(status);
        // Signals before the wait below, so that a test can see the 407 while the prompt is still
        // open. The wait gives up the mutex, and whoever clears promptHeld must signal changed.
        inbox->changed.notify_all();
        if (status == 407)
            inbox->changed.wait(guard, [&] { return !inbox->promptHeld; });
        bool zeroed = true;
        for (int i = 0; i < 1024; ++i)
            zeroed = zeroed && buffer[i] == 0;
        inbox->offeredUsers.push_back(zeroed ? "<zeroed>" : buffer);
        if (status == 407 && !inbox->replyUser.empty()) {
            // Each half has 512 bytes, so either text may have at most 511 characters plus its
            // terminator.
            std::strcpy(buffer, inbox->replyUser.c_str());
            std::strcpy(buffer + 512, inbox->replyPassword.c_str());
        }
        inbox->promptsAnswered += status == 407;
        inbox->changed.notify_all();
    }

    template <class Record>
    void add(std::vector<Record> Inbox::*list, const Record& record)
    {
        std::lock_guard<std::mutex> guard(mutex);
        (this->*list).push_back(record);
        changed.notify_all();
    }
    // Waits (bounded) until `ready` holds under the lock.
    template <class Pred>
    bool waitFor(Pred ready, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        // The condition is tested before the first sleep, so records that came earlier count too.
        // On timeout the result is its final value.
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return ready(); });
    }
};

// The three channel handles of one participant.
struct Participant {
    Participant(const Endpoint& e, const std::string& id, const std::string& name)
    {
        CtrlIntrpConfig ctrlConfig{name, id, e.serverType, e.baseUrl, kSubscribeKey, kPublishKey, e.token,
                                   kSession, kMeeting, &inbox, Inbox::onStatus, Inbox::onCtrl};
        ctrl = GetCtrlIntrpRestHandle(restConfig(e), ctrlConfig);
        // The token goes in twice, for the events and for the heartbeat. ChangeAuthToken on this
        // handle leaves the heartbeat's token as configured here.
        PresenterRoleConfig roleConfig{id, e.serverType, e.baseUrl, kSubscribeKey, kPublishKey,
                                       kHeartbeatSubscribeKey, kHeartbeatPublishKey, e.token, e.token,
                                       kSession, kMeeting, &inbox, Inbox::onStatus, Inbox::onRole};
        role = GetPresenterRoleRestHandle(restConfig(e), roleConfig);
        KeyFrameRequestConfig keyConfig{id, e.serverType, e.baseUrl, kSubscribeKey, kPublishKey, e.token,
                                        kSession, kMeeting, &inbox, Inbox::onStatus, Inbox::onKeyFrame};
        keyFrame = GetKeyFrameRequestRestHandle(restConfig(e), keyConfig);
    }
    ~Participant()
    {
        // Runs before the members are destroyed, so the inbox still exists while the handles are
        // released. A test that releases a handle itself sets it to null, or it would be released
        // twice.
        for (RestHandle h : {ctrl, role, keyFrame})
            ReleaseRestHandle(h);
    }
    // The handles carry the address of this inbox, and a copy would also release them a second
    // time.
    Participant(const Participant&) = delete;
    Participant& operator=(const Participant&) = delete;

    void listenAll()
    {
        ListenInterruptNodeStart(ctrl);
        ListenPresenterRoleNodeStart(role);
        ListenKeyFrameRequestNodeStart(keyFrame);
    }
    // A stop sends a message of its own, so the inbox can still grow afterwards: the key-frame
    // listener receives a request with its own id.
    void stopAll()
    {
        ListenInterruptNodeStop(ctrl, {});
        ListenPresenterRoleNodeStop(role, {});
        ListenKeyFrameRequestNodeStop(keyFrame, {});
    }

    Inbox inbox;
    RestHandle ctrl = nullptr, role = nullptr, keyFrame = nullptr;
};

inline Json::Value toJson(const CtrlIntrptMessage& m)
{
    Json::Value v;
    // The tests pick lines by this word, so "ctrl", "role" and "key" must match the kinds they ask
    // for.
    v["kind"] = "ctrl";
    v["ParticipantName"] = m.ParticipantName;
    v["ParticipantID"] = m.ParticipantID;
    v["SendTo"] = m.SendTo;
    v["ReceiveFrom"] = m.ReceiveFrom;
    v["Message"] = m.Message;
    v["MessageType"] = m.MessageType;
    // Keeps 64 bits, as a millisecond time such as 1600000000000 does not fit in 32.
    v["Timestamp"] = Json::Int64(m.Timestamp);
    return v;
}

// ParticipantID is left out, as the written form of this event does not carry it.
inline Json::Value toJson(const PresenterRoleEvent& e)
{
    Json::Value v;
    v["kind"] = "role";
    v["SendTo"] = e.SendTo;
    v["ReceiveFrom"] = e.ReceiveFrom;
    v["Message"] = e.Message;
    v["MessageType"] = e.MessageType;
    v["Timestamp"] = Json::Int64(e.Timestamp);
    return v;
}

inline Json::Value toJson(const KeyFrameRequestEvent& e)
{
    Json::Value v;
    v["kind"] = "key";
    v["ParticipantID"] = e.ParticipantID;
    v["Timestamp"] = Json::Int64(e.Timestamp);
    return v;
}

} // namespace kc::channels
