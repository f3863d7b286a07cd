#pragma once

#include "tandrel/Chat.h"

// The chat functions of the engine callback bridge.
//
// The chat engine calls them on its own threads (subscribers, file-transfer
// threads) with the registering ChatOperations as user data. Each emits a
// signal of that object by name; ChatOperations connects those signals
// blocking-queued to its own slots, so the engine thread waits until the GUI
// thread has read the record, which is valid only during the call. The
// pointers are passed on unchanged; the records are never copied or freed
// here.
//
// Signals emitted on the user-data object:
//   StatusChangeReceived(pParticipantPresenceStatus)
//   ChatMessageReceived(pReceivedMessage)
//   HTTPError(ChatAPIResponse)            (a copy; not for 407)
//   FileStatusReceived(pFileShareStatus)
//   ChatAppStatsReceived(MeetingStatistics)
//   ProxyRequired(QString, QString)       (the proxy exchange on 407)
void chatStatusChangeCallback(void *userData, pParticipantPresenceStatus record);
void chatMessageCallback(void *userData, pReceivedMessage record);
void chatHTTPErrorCallback(void *userData, ChatAPIResponse *response, char *credentials);
void chatFileStatusCallback(void *userData, pFileShareStatus status);
void chatAppStatsCallback(void *userData, MeetingStatistics statistics);
