/*
 * Builds the addresses of a meeting's chat: database node URLs ending in ".json",
 * underscore-joined channel names, and the request URLs that take such a name. The constructor
 * escapes the fixed ids once, and participant and file ids are escaped on each call, so callers
 * pass raw ids. Both base addresses are used as given.
 */
#include "chat/ChatNodes.h"

#include "rest/ChannelMessage.h"
#include "rest/CurlHandler.h"

namespace tandrel::chat {

std::string NodeSegment(const std::string& id)
{
    // "." and ".." have a special meaning as whole path segments, so they are spelled out here. An
    // id such as "a.b" takes the general escaping.
    if (id == "." || id == "..")
        return id == "." ? "%2E" : "%2E%2E";
    return rest::CurlHandler::Curl_Escape_String(id);
}

bool IsFirebaseServer(const std::string& serverType) { return rest::channel::IsFirebase(serverType); }

ChatNodes::ChatNodes(const std::string& baseUrl, const std::string& fileShareBaseUrl, const std::string& sessionId,
                     const std::string& meetingId, const std::string& publishKey, const std::string& subscribeKey)
    : base(baseUrl)
    , fileBase(fileShareBaseUrl)
    , session(NodeSegment(sessionId))
    , meeting(NodeSegment(meetingId))
    , pubKey(NodeSegment(publishKey))
    , subKey(NodeSegment(subscribeKey))
{
}

std::string ChatNodes::chatPath() const { return "meetings/" + session + "/" + meeting + "/ChatSession"; }

std::string ChatNodes::presenceNode() const { return base + "/" + chatPath() + "/Presence.json"; }
std::string ChatNodes::publicNode() const { return base + "/" + chatPath() + "/PublicChat.json"; }
std::string ChatNodes::privateNode(const std::string& participant) const
{
    // The suffix is added after escaping, within the same segment: participant 7 gives
    // "/PrivateChats/7-PrivateChat.json".
    return base + "/" + chatPath() + "/PrivateChats/" + NodeSegment(participant) + "-PrivateChat.json";
}
std::string ChatNodes::timestampNode() const
{
    return base + "/meetings/" + session + "/" + meeting + "/Timestamp/Timestamp.json";
}
std::string ChatNodes::fileNode(const std::string& fileId) const
{
    return fileBase + "/meetings/" + session + "/" + meeting + "/FileShare/" + NodeSegment(fileId) + ".json";
}

// Channel names use the same escaped ids as the node paths but join them with "_", since a "/"
// would split the request URL.
std::string ChatNodes::presenceChannel() const { return "meetings_" + session + "_" + meeting + "_ChatSession_Presence"; }
std::string ChatNodes::publicChannel() const { return "meetings_" + session + "_" + meeting + "_ChatSession_PublicChat"; }
std::string ChatNodes::privateChannel(const std::string& participant) const
{
    return "meetings_" + session + "_" + meeting + "_ChatSession_PrivateChats_" + NodeSegment(participant) +
           "-PrivateChat";
}

std::string ChatNodes::publishUrl(const std::string& channel) const
{
    // The channel is inserted unescaped; escaping a finished name again would turn its "%" into
    // "%25".
    return base + "/publish/" + pubKey + "/" + subKey + "/0/" + channel + "/0/";
}
std::string ChatNodes::historyUrl(const std::string& channel, int count) const
{
    // The URL ends at "start=" so that the caller can append a time token.
    return base + "/v2/history/sub-key/" + subKey + "/channel/" + channel + "?count=" + std::to_string(count) +
           "&start=";
}
std::string ChatNodes::subscribeUrl(const std::string& channel) const
{
    return base + "/subscribe/" + subKey + "/" + channel + "/0/";
}
std::string ChatNodes::timeUrl() const { return base + "/time/0"; }

} // namespace tandrel::chat
