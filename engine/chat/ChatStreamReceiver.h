#pragma once

#include "chat/ChatContexts.h"

#include <cstddef>

namespace tandrel::chat {

// libcurl write callbacks of the Firebase event streams. Each collects the
// blocks, cuts them into whole server-sent events (an event ends at an empty
// line, so a message text holding "event: put" cannot split one), parses
// every "put" with a fresh parser and delivers its records, in order, on the
// transfer's thread. Other event kinds (keep-alive, cancel) are dropped.
// They return the byte count to go on, 0 to end the transfer (a stop or
// settings change, after the block's records were delivered; or no memory).

// target: ChatStreamContext. Message mode delivers new messages (those of
// the first batch after a reconnection that were delivered before are
// dropped) and marks their senders online; presence mode delivers only the
// statuses that changed.
size_t WriteMemoryCallback_v2(char* bytes, size_t size, size_t count, void* target);

// target: RemoteCtrlStreamContext. Delivers remote-control events one by one,
// dropping on the first data after a subscription what was delivered before.
// Plain replies (PubNub) are only collected.
size_t WriteMemoryCallbackRemoteCtrl(char* bytes, size_t size, size_t count, void* target);

// The delivery steps, for one parsed "put" (also used by tests and the fuzzer).
void DeliverChatPut(ChatStreamContext& context, const std::string& data);
void DeliverRemotePut(RemoteCtrlStreamContext& context, const std::string& data);

} // namespace tandrel::chat
