#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tandrel::rest {

// The target of one listener transfer (CurlHandler::Curl_Write_Data_From_Server
// on a channel transfer handle). Lives on the listener's stack for one
// request; the flags belong to the Conference and are set by other threads.
struct ChannelReceiveContext {
    std::string data; // bytes not yet handled

    // Streaming (Firebase): called on the transfer's thread after each block
    // with the bytes so far; takes the complete events from the front and
    // returns whether one of them was a put (keep-alives are not). Empty for a
    // long poll, whose reply the listener reads after the transfer.
    std::function<bool(std::string& data)> onData;

    const std::atomic<bool>* stop = nullptr;    // end after what has arrived (see stopGrace)
    const std::atomic<bool>* restart = nullptr; // end now, the loop reconnects
    const std::atomic<bool>* abort = nullptr;   // end now: the handle is being released

    // No byte (keep-alives included) for this long ends the request: a
    // connection that went silent is given up rather than waited on for ever.
    std::chrono::milliseconds silenceLimit{90000}; // Conference::ChannelTiming sets it per face
    // After a stop, the message that wakes the listener is still taken when
    // it arrives within this time; then the request ends anyway.
    std::chrono::milliseconds stopGrace{2000};

    // Written by the transfer.
    int64_t lastActivity = 0; // TimeTicks, microseconds
    int64_t stopSeenAt = 0;
    bool silenceExpired = false;
    // Set by onData when the stream announced that it carries nothing more
    // ("auth_revoked", "cancel") although the connection stays open: the
    // transfer ends at once.
    bool closedByServer = false;
};

} // namespace tandrel::rest
