// The other participant of the channel tests, in its own process.
//
//   channel_peer listen SERVERTYPE BASEURL CAFILE ID
//     listens on the three channels and prints each message it receives as
//     one JSON line; at the end of its standard input it stops its listeners,
//     releases its handles and prints "done".
//   channel_peer send SERVERTYPE BASEURL CAFILE ID COUNT
//     publishes COUNT control-interrupt messages and COUNT presenter-role
//     events to "host", then one heartbeat; exit status 0 when every publish
//     was answered 200 or 204.

#include "ChannelPeers.h"

#include <json/writer.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

using namespace kc::channels;

namespace {

void printLine(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    std::printf("%s\n", Json::writeString(builder, value).c_str());
    std::fflush(stdout);
}

// Prints what arrived since the last call.
struct Printer {
    size_t ctrl = 0, roles = 0, keyFrames = 0;
    void flush(Inbox& inbox)
    {
        std::lock_guard<std::mutex> guard(inbox.mutex);
        for (; ctrl < inbox.ctrl.size(); ++ctrl)
            printLine(toJson(inbox.ctrl[ctrl]));
        for (; roles < inbox.roles.size(); ++roles)
            printLine(toJson(inbox.roles[roles]));
        for (; keyFrames < inbox.keyFrames.size(); ++keyFrames)
            printLine(toJson(inbox.keyFrames[keyFrames]));
    }
};

int listen(const Endpoint& endpoint, const std::string& id)
{
    Participant peer(endpoint, id, "Peer");
    peer.listenAll();
    Printer printer;
    char byte;
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 20) > 0 && read(STDIN_FILENO, &byte, 1) <= 0)
            break;
        printer.flush(peer.inbox);
    }
    peer.stopAll();
    // The stop's own request reaches the key-frame listener a moment later.
    peer.inbox.waitFor([&] { return !peer.inbox.keyFrames.empty() && peer.inbox.keyFrames.back().ParticipantID == id; },
                       std::chrono::milliseconds(5000));
    printer.flush(peer.inbox);
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}

int send(const Endpoint& endpoint, const std::string& id, int count)
{
    Participant peer(endpoint, id, "Peer");
    bool ok = true;
    auto check = [&](int status) { ok = ok && (status == 200 || status == 204); };
    for (int i = 0; i < count; ++i)
        check(SendCtrlIntrptMessage(peer.ctrl, "m" + std::to_string(i), "HostRequest", "host", {}));
    for (int i = 0; i < count; ++i)
        check(SendPresenterRoleEvent(peer.role, "e" + std::to_string(i), "RoleRequest", "host", {}));
    check(SendPresenterRoleHeartbeat(peer.role, "alive", "Heartbeat", "", {}));
    return ok ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6)
        return 2;
    const std::string mode = argv[1];
    Endpoint endpoint;
    endpoint.serverType = argv[2];
    endpoint.baseUrl = argv[3];
    endpoint.caFile = argv[4];
    if (mode == "listen")
        return listen(endpoint, argv[5]);
    if (mode == "send" && argc >= 7)
        return send(endpoint, argv[5], std::atoi(argv[6]));
    return 2;
}
