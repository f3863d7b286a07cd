// The other participant of the chat tests, in its own process (the engine
// keeps one chat per process).
//
//   chat_peer SERVERTYPE BASEURL CAFILE ID
// starts the chat, goes "Online", reads the status and public histories (so
// the live subscriptions run), prints "ready" and then every record its
// callbacks receive as one JSON line. Commands on standard input:
//   download ID SIZE ADDRESS PATH   ChatFileDownload
//   remote-init / remote-uninit     the receiving side of remote control
//   quit                            ChatUnInit, then "done"

#include "ChatEngine.h"

#include <json/writer.h>

#include <cstdio>
#include <iostream>
#include <sstream>

using namespace kc::chat;

namespace {

// Records are printed from the engine's callbacks as well as from main. The lock keeps each line
// whole.
std::mutex g_printMutex;

void printLine(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    // An empty indentation makes the writer put the whole value on one line, which the
    // one-record-per-line output depends on.
    builder["indentation"] = "";
    std::lock_guard<std::mutex> guard(g_printMutex);
    std::printf("%s\n", Json::writeString(builder, value).c_str());
    // Output to a pipe is buffered in full, so without the flush the reading process could wait
    // for a line already printed.
    std::fflush(stdout);
}

// The kind alone decides which type the untyped pointer is cast to, so it must match the record
// that was passed. An unknown kind yields an object holding only "kind".
Json::Value toJson(const char* kind, const void* record)
{
    Json::Value v;
    v["kind"] = kind;
    const std::string k = kind;
    if (k == "message") {
        const auto& m = *static_cast<const ReceivedMessage*>(record);
        v["id"] = m.ParticipantID;
        v["name"] = m.ParticipantName;
        v["text"] = m.Message;
        v["type"] = m.MessageType;
        v["private"] = m.IsPrivate;
        v["fileId"] = m.FileID;
        v["fileName"] = m.FileName;
        v["fileSize"] = Json::Int64(m.FileSize);
        v["url"] = m.FileShareURL;
        v["ts"] = Json::Int64(m.TimeStamp);
        std::string recipients;
        // Joined with a bare semicolon, so recipients 3 and 4 give "3;4".
        for (const auto& r : m.Recipients)
            recipients += (recipients.empty() ? "" : ";") + r;
        v["recipients"] = recipients;
    } else if (k == "status") {
        const auto& s = *static_cast<const ParticipantPresenceStatus*>(record);
        v["id"] = s.ParticipantID;
        v["status"] = s.Status;
    } else if (k == "file") {
        const auto& f = *static_cast<const FileShareStatus*>(record);
        v["fileId"] = f.fileId;
        v["statusKind"] = f.statusKind;
        v["value"] = f.statusValue;
    } else if (k == "error") {
        v["code"] = static_cast<const ChatAPIResponse*>(record)->httpCode;
    } else if (k == "event") {
        const auto& e = *static_cast<const RemoteCtrlEvents*>(record);
        v["name"] = e.EventName;
        v["source"] = e.EventSource;
        v["x"] = e.MouseX;
        v["y"] = e.MouseY;
        v["key"] = e.KeyScanCode;
        v["ts"] = Json::Int64(e.EventTimeStamp);
    }
    return v;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 means missing arguments, 3 that the engine did not load.
    if (argc < 5)
        return 2;
    ChatEngine engine;
    if (!engine.loaded()) {
        std::fprintf(stderr, "engine: %s\n", engine.missing.c_str());
        return 3;
    }
    // The display name is derived from the ID: "7" becomes "Peer 7".
    Participant self{argv[1], argv[2], argv[3], argv[4], std::string("Peer ") + argv[4], ""};
    ChatInbox inbox;
    // Set before Init, so records arriving during start-up are printed too. Statistics records are
    // left out here; the closing line gives the size of inbox.stats instead.
    inbox.onRecord = [](const char* kind, const void* record) {
        if (std::string(kind) != "stats" && std::string(kind) != "remote-stats")
            printLine(toJson(kind, record));
    };
    const ChatConfig config = chatConfig(self, inbox);
    const ChatProxySetting proxy = proxySetting(self);
    engine.Init(&config, &proxy);
    engine.SetPresenceStatus("Online", engine.CurrentTimestamp(), "");
    engine.GetStatusHistory();
    engine.GetLimitedPublicMessageHistory(25);
    Json::Value ready;
    ready["kind"] = "ready";
    printLine(ready);

    // Declared outside the loop, so the address handed to RemoteInit stays valid across later
    // commands.
    RemoteCtrlConfig remote = remoteConfig(self, inbox, true);
    std::string line;
    // End of input leaves the loop just as "quit" does, so the engine is shut down either way.
    // Unknown commands are ignored.
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "download") {
            std::string id, address, path;
            int64_t size = 0;
            // Words are split at white space, so neither address nor path may contain a blank.
            words >> id >> size >> address >> path;
            engine.FileDownload(id, size, address, path);
        } else if (command == "remote-init") {
            engine.RemoteInit(&remote, &proxy, true);
            Json::Value v;
            v["kind"] = "remote-ready";
            // Printed once RemoteInit has returned, so the controlling process can wait for this
            // line.
            printLine(v);
        } else if (command == "remote-uninit") {
            engine.RemoteUnInit(true);
        } else if (command == "quit") {
            break;
        }
    }
    engine.UnInit();
    Json::Value done;
    done["kind"] = "done";
    // Read after UnInit, so statistics that arrive during shutdown are counted as well.
    done["stats"] = static_cast<int>(inbox.stats.size());
    printLine(done);
    return 0;
}
