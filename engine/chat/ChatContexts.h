#pragma once

// The targets of the chat transfers: what the write and progress callbacks
// of ChatCurlHandler fill and read. Each lives in its owner; the flags are
// written by other threads (stop and settings changes) and read by the
// transfer's callbacks on the owner's thread.

#include "tandrel/Chat.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace tandrel::chat {

// The reply or stream bytes not yet consumed.
using ResponseBuffer = std::string;

// A ChatAPI's reading and streaming target.
struct ChatStreamContext {
    ResponseBuffer buffer;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> settingsChanged{false};
    std::atomic<bool> reconnected{false}; // the next batch is the first after a (re)connection
    bool messageMode = false;             // chat messages (true) or statuses (false)
    ChatMessageCallback messageCallback = nullptr;
    ChatStatusCallback statusCallback = nullptr;
    void* userData = nullptr;
    int64_t lastTimeStamp = 0; // newest message delivered on this context
    std::map<std::string, ParticipantPresenceStatus> streamPresenceMap;
    // Set by the transfer: when the last byte arrived (TimeTicks, microseconds)
    // and whether the stream went silent for longer than the limit.
    int64_t lastActivity = 0;
    int64_t silenceLimitUs = 0; // 0: none
    bool silenceExpired = false;
    uint64_t bytesReceived = 0; // of the current connection
};

// A RemoteCtrl receiver's target.
struct RemoteCtrlStreamContext {
    ResponseBuffer buffer;
    std::atomic<bool> keepRunning{true};
    std::atomic<bool> settingsChanged{false};
    bool firstDataAfterSubscribe = false;
    // The first put of a receiver's first stream is what the node held
    // before: events sent before the receiver was initialised, not delivered.
    bool skipSnapshot = false;
    RemoteCtrlEventCallback eventCallback = nullptr;
    void* userData = nullptr;
    int64_t lastEventTimeStamp = 0; // newest event delivered on a Firebase stream
    // Delivery is allowed only while this holds (the receiver is initialised).
    const std::atomic<bool>* deliveryAllowed = nullptr;
    uint64_t bytesReceived = 0; // of the current connection
    int64_t lastActivity = 0;
    int64_t silenceLimitUs = 0;
    bool silenceExpired = false;
};

// The body source of one chunked file-data request: a head, the file's
// Base64 text (at most kMaxBase64PerRequest characters), a tail.
struct ChunkedUploadState {
    std::string head;
    std::string tail;
    int64_t fileSize = 0;
    FILE* file = nullptr;
    int64_t endOffset = 0; // file offset reached when the last request ended
    bool headSent = false;
    bool tailSent = false;
    bool fileDone = false;
    int64_t offset = 0;     // file bytes read so far
    int32_t lastRead = 0;
    int64_t base64Count = 0; // Base64 characters of the current request
    int32_t pieces = 0;
    bool readFailed = false;
};

// One request carries at most this many Base64 characters of a file.
constexpr int64_t kMaxBase64PerRequest = 10000000;

} // namespace tandrel::chat
