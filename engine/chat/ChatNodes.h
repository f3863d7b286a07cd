#pragma once

// Where the chat's records live in the meeting's realtime database: Firebase
// node addresses (".json" at the end) and PubNub channel names. Every id
// from outside (session, meeting, participant, file, remote-control session)
// is escaped as one path segment, so an id holding "/", "?", "#" or ".."
// cannot reach another node or add to the query; well-formed ids stay as
// they are.

#include <string>

namespace tandrel::chat {

// One escaped path segment: percent-encoding of everything but letters,
// digits, "-", "_", "~" and "."; the segments "." and ".." are encoded whole.
std::string NodeSegment(const std::string& id);

// "firebase" in any case. The one test used by every sender and receiver.
bool IsFirebaseServer(const std::string& serverType);

struct ChatNodes {
    std::string base;        // Server Base URL
    std::string fileBase;    // FileShareBase URL
    std::string session, meeting; // escaped
    std::string pubKey, subKey;

    ChatNodes(const std::string& baseUrl, const std::string& fileShareBaseUrl, const std::string& sessionId,
              const std::string& meetingId, const std::string& publishKey, const std::string& subscribeKey);

    // Firebase: B/meetings/S/M/ChatSession/<name>.json
    std::string presenceNode() const;
    std::string publicNode() const;
    std::string privateNode(const std::string& participant) const;
    std::string timestampNode() const;
    // FileShare base: F/meetings/S/M/FileShare/<file id>.json
    std::string fileNode(const std::string& fileId) const;

    // PubNub channel names: meetings_S_M_ChatSession_<name>
    std::string presenceChannel() const;
    std::string publicChannel() const;
    std::string privateChannel(const std::string& participant) const;

    std::string publishUrl(const std::string& channel) const;   // B/publish/PUB/SUB/0/C/0/
    std::string historyUrl(const std::string& channel, int count) const; // B/v2/history/sub-key/SUB/channel/C?count=K&start=
    std::string subscribeUrl(const std::string& channel) const; // B/subscribe/SUB/C/0/
    std::string timeUrl() const;                                // B/time/0

private:
    std::string chatPath() const; // meetings/S/M/ChatSession
};

} // namespace tandrel::chat
