// The other participant of the chat panel's two-program test, in its own
// process (the engine keeps one chat per process).
//
//   chat_panel_peer BASEURL CAFILE SESSION MEETING ID NAME FILESHAREURL TOKEN FACE PUBKEY SUBKEY
// starts the chat on FACE ("FireBase" or "PubNub"), goes "Online", reads the histories
// (so the live subscriptions run), prints "ready" and then one line per
// received record: "message <sender> <recipients;..> <type> <text>" or
// "file <id> <kind> <value>". Commands on standard input:
//   public TEXT | private TO TEXT | typing TO | idle TO
//   share FILEID PATH | unshare FILEID NAME | quit

#include "ChatEngine.h"

#include <cstdio>
#include <iostream>
#include <sstream>

using namespace kc::chat;

namespace {

std::mutex g_print;

void print(const std::string &line)
{
    std::lock_guard<std::mutex> guard(g_print);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string rest(std::istringstream &words)
{
    std::string text;
    std::getline(words, text);
    return text.empty() ? text : text.substr(1);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 12)
        return 2;
    ChatEngine engine;
    if (!engine.loaded()) {
        std::fprintf(stderr, "engine: %s\n", engine.missing.c_str());
        return 3;
    }
    ChatInbox inbox;
    inbox.onRecord = [](const char *kind, const void *record) {
        const std::string k = kind;
        if (k == "message") {
            const auto &m = *static_cast<const ReceivedMessage *>(record);
            std::string to;
            for (const auto &r : m.Recipients)
                to += (to.empty() ? "" : ";") + r;
            print("message " + m.ParticipantID + " " + to + " " + m.MessageType + " " + m.Message);
        } else if (k == "file") {
            const auto &f = *static_cast<const FileShareStatus *>(record);
            print("file " + f.fileId + " " + std::to_string(f.statusKind) + " " + std::to_string(f.statusValue));
        }
    };
    const std::string id = argv[5];
    ChatConfig c;
    c.participantName = argv[6];
    c.participantID = id;
    c.sessionID = argv[3];
    c.meetingID = argv[4];
    c.serverType = argv[9];
    c.pubNubPubKey = argv[10];
    c.pubNubSubKey = argv[11];
    c.serverBaseURL = argv[1];
    c.firebaseAuthKey = argv[8];
    c.fileShareAuthKey = argv[8];
    c.fileShareBaseURL = argv[7];
    c.sslCertificate = argv[2];
    c.userData = &inbox;
    c.fileBandwidthLimit = 4096;
    c.fileBWTriggerSize = 1 << 20;
    c.statusCallback = ChatInbox::onStatuses;
    c.messageCallback = ChatInbox::onMessages;
    c.httpErrorCallback = ChatInbox::onError;
    c.fileStatusCallback = ChatInbox::onFile;
    c.statsCallback = ChatInbox::onStats;
    const ChatProxySetting proxy;
    engine.Init(&c, &proxy);
    engine.SetPresenceStatus("Online", engine.CurrentTimestamp(), "");
    engine.GetStatusHistory();
    engine.GetLimitedPublicMessageHistory(25);
    print("ready");

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command, to, a;
        words >> command;
        if (command == "public") {
            engine.SendMessage(rest(words), {"All"}, engine.CurrentTimestamp());
        } else if (command == "private") {
            words >> to;
            engine.SendMessage(rest(words), {id, to}, engine.CurrentTimestamp());
        } else if (command == "typing" || command == "idle") {
            words >> to;
            engine.SetPresenceStatus(command, engine.CurrentTimestamp(), to);
        } else if (command == "share") {
            words >> a >> to;
            engine.FileShare(a, to, {"All"}, engine.CurrentTimestamp());
        } else if (command == "unshare") {
            words >> a >> to;
            engine.FileUnShare(a, to, {"All"}, engine.CurrentTimestamp());
        } else if (command == "quit") {
            break;
        }
        print("did " + command);
    }
    engine.UnInit();
    print("done");
    return 0;
}
