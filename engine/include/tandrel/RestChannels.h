#pragma once

// The realtime-channel exports of the REST interface: the control-interrupt
// (handle kind 1), presenter-role (kind 2) and key-frame-request (kind 3)
// channels, over the Firebase Realtime Database or PubNub that the channel
// configuration names.
//
// Each export runs the REST frame (handle look-up, the handle's lock, trace
// lines) and needs the handle in its ready state (0) and of the channel's
// kind; otherwise it logs why and does nothing (0 for the int results).
//
// A listener runs on the handle's listener thread and calls the message
// callback of the channel configuration there, with a record valid only
// during the call; the status callback gets 407 (with the proxy credentials
// in its 1024-byte buffer, to be changed in place) and 403. A second start
// while a listener exists changes nothing. Messages are data: their sender
// fields are what the sender wrote, not a proof of who sent them.
//
// Stops and publishes run on the handle's REST thread: with a null callback
// they block (publishes return the HTTP status), otherwise they return at
// once (0) and the callback gets (userData) or (userData, status) there.

#include "tandrel/Export.h"
#include "tandrel/RestTypes.h"

TANDREL_EXPORT void ListenInterruptNodeStart(RestHandle handle);
TANDREL_EXPORT void ListenInterruptNodeStop(RestHandle handle, CallbackInfo_s callback);
TANDREL_EXPORT int SendCtrlIntrptMessage(RestHandle handle, std::string message, std::string messageType,
                                         std::string recipient, CallbackInfo_s callback);

TANDREL_EXPORT void ListenPresenterRoleNodeStart(RestHandle handle);
TANDREL_EXPORT void ListenPresenterRoleNodeStop(RestHandle handle, CallbackInfo_s callback);
TANDREL_EXPORT int SendPresenterRoleEvent(RestHandle handle, std::string message, std::string messageType,
                                          std::string recipient, CallbackInfo_s callback);
// Replaces the heartbeat node's value (Firebase) or publishes on the
// heartbeat channel (PubNub); nobody in the engine listens to it.
TANDREL_EXPORT int SendPresenterRoleHeartbeat(RestHandle handle, std::string message, std::string messageType,
                                              std::string recipient, CallbackInfo_s callback);

// Listens to the requests for the configured participant's camera stream.
// The stop writes one request for that participant, which the listener hands
// over before it ends.
TANDREL_EXPORT void ListenKeyFrameRequestNodeStart(RestHandle handle);
TANDREL_EXPORT void ListenKeyFrameRequestNodeStop(RestHandle handle, CallbackInfo_s callback);

// Copies the handle's publish counters, on the calling thread.
TANDREL_EXPORT void GetCommChannelStatistics(RestHandle handle, CommChannelStatistics* statistics);
