// Feeds arbitrary replies to the chat's JSON walker in both forms, and
// arbitrary byte streams, cut into two blocks at a point the input chooses,
// to both event-stream receivers: nothing may crash, throw or overrun the
// file record's part slots. Each input is also read as a recipe for a stream
// of "put" events built from the record keys the walker knows, so deep
// records are reached quickly.

#include "base/Logging.h"
#include "chat/ChatJsonParser.h"
#include "chat/ChatStreamReceiver.h"
#include "chat/FileNodeReader.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace tandrel::chat;

namespace {

// The recipe picks from these three tables with fixed divisors, 8, 23 and 15. They must change
// together with the number of entries, or entries go unused or reads run past the end.
const char* const kMembers[] = {"Status", "ChatMessage", "Recipients", "File", "RemoteEvent", "-k1", "-k2", "data"};
const char* const kKeys[] = {"ParticipantID", "ParticipantName", "Status", "RecipientParticipantID", "TimeStamp",
                             "MessageType", "IsPrivate", "Message", "FileShareURL", "FileSize", "FileID", "FileName",
                             "Recipients", "FileExtension", "Base64FileSize", "Base64FileData", "Base64FileData7",
                             "EventSource", "MouseX", "MouseY", "EventName", "KeyScanCode", "EventTimeStamp"};
// Ready-made JSON text, paired with any key, so wrong types come up often. 1e400 exceeds a double,
// 9223372036854775808 is one more than a signed 64-bit integer holds, and the last string has 40
// characters.
const char* const kValues[] = {"\"x\"", "0", "-1", "1e400", "9223372036854775808", "true", "null", "\"a;;b\"",
                               "\"ControlEvent\"", "{}", "[]", "2.5", "\"keyUp\"", "\"Keyboard\"",
                               "\"0123456789012345678901234567890123456789\""};

// Turns the input into events deterministically: one byte for the depth (1 to 3), one per nested
// member, one for the field count (0 to 7), then two per field. Inputs under three bytes give an
// empty string.
std::string recipe(const uint8_t* data, size_t size)
{
    std::string events;
    size_t i = 0;
    while (i + 2 < size) {
        std::string object = "{";
        const int depth = data[i++] % 3 + 1;
        // The comma operator makes the increment part of the loop body. Indexes wrap at size
        // because the nesting may use more bytes than are left.
        for (int d = 0; d < depth; ++d)
            object += std::string("\"") + kMembers[data[i % size] % 8] + "\":{", ++i;
        const int fields = data[i++ % size] % 8;
        // The bound on i + 1 keeps the value byte inside the input, so the last event may get
        // fewer fields than its count asks for.
        for (int f = 0; f < fields && i + 1 < size; ++f, i += 2)
            object += std::string(f ? "," : "") + "\"" + kKeys[data[i] % 23] + "\":" + kValues[data[i + 1] % 15];
        for (int d = 0; d < depth; ++d)
            object += "}";
        object += "}";
        events += "event: put\ndata: {\"path\":\"/\",\"data\":" + object + "}\n\n";
    }
    return events;
}

void ignoreRecords(void*, ChatEventRecord*) {}
void ignoreEvent(void*, RemoteCtrlEvents) {}

// The cut must not exceed the length, or substr throws. One context serves both blocks, so
// whatever the first leaves unfinished meets the second.
void feedStreams(const std::string& bytes, size_t cut)
{
    for (int mode = 0; mode < 2; ++mode) {
        ChatStreamContext chat;
        chat.messageMode = mode == 1;
        chat.reconnected = true;
        chat.messageCallback = ignoreRecords;
        chat.statusCallback = ignoreRecords;
        // The receivers take non-const pointers, so each run gets its own copies.
        std::string a = bytes.substr(0, cut), b = bytes.substr(cut);
        WriteMemoryCallback_v2(&a[0], 1, a.size(), &chat);
        WriteMemoryCallback_v2(&b[0], 1, b.size(), &chat);
    }
    RemoteCtrlStreamContext remote;
    remote.eventCallback = ignoreEvent;
    remote.firstDataAfterSubscribe = true;
    std::string a = bytes.substr(0, cut), b = bytes.substr(cut);
    WriteMemoryCallbackRemoteCtrl(&a[0], 1, a.size(), &remote);
    WriteMemoryCallbackRemoteCtrl(&b[0], 1, b.size(), &remote);
}

void readFileNode(const std::string& text, size_t cut)
{
    // Opened once and reused for each input of the run.
    static FILE* sink = fopen("/dev/null", "wb");
    FileNodeReader reader(sink);
    reader.feed(text.data(), cut);
    // Runs even if the first block was refused, so the reader must also cope with being fed after
    // an error.
    reader.feed(text.data() + cut, text.size() - cut);
    (void)reader.complete();
}

void parse(const std::string& text)
{
    for (const char* kind : {"firebase", "pubnub"}) {
        ChatJsonParser parser;
        parser.jsonParser(kind, text);
        parser.GetJsonParsedMessageData();
        parser.GetJsonParsedStatusData();
        const FileRecord file = parser.GetJsonParsedFileData();
        // A trap ends the process, which the fuzzer reports as a crash along with the input.
        if (file.partCount > FileRecord::kMaxParts)
            __builtin_trap();
        parser.GetJsonParsedRemoteEventData();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Log lines would only slow the run down.
    static const bool quiet = [] {
        tandrel::base::LoggingStart(5, "/dev/null", "fuzz", "%d", "%s");
        return true;
    }();
    (void)quiet;
    const std::string raw(reinterpret_cast<const char*>(data), size);
    // The range is 0 to size, so either block may be empty. An empty input has no first byte to
    // read.
    const size_t cut = size ? data[0] % (size + 1) : 0;
    parse(raw);
    feedStreams(raw, cut);
    readFileNode(raw, cut);
    const std::string built = recipe(data, size);
    parse(built.size() > 28 ? built.substr(28) : built);
    // The built stream has another length, so the cut is reduced again to fit it.
    feedStreams(built, built.empty() ? 0 : cut % (built.size() + 1));
    return 0;
}
