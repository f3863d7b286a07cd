// Feeds arbitrary answers to the parser, once in each mode, and the resulting
// record to the statistics dump: nothing may crash or throw. Besides the raw
// bytes, each input is also read as a recipe for a JSON document built from
// the keys the parser knows, so the key tables are reached quickly.

#include "base/Logging.h"
#include "rest/Conference.h"
#include "rest/RestJsonParser.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// A key is picked by an input byte modulo the table size. Beyond 256 entries some keys could not
// be reached, and adding or moving entries changes the document that a saved input produces.
const char* const kKeys[] = {
    "User", "Access", "Meeting", "MeetingParticipants", "ConferenceParticipants", "MeetingCodes",
    "MeetingServerList", "PrimaryNumbers", "LGNumbers", "ILGNumbers", "ITFSNumbers", "CtrlItrptMessage",
    "PresenterRoleEvent", "KeyFrameRequestEvent", "VideoConfiguration", "MCUParticipantList", "StatusCode",
    "Description", "AccountID", "FirstName", "Email", "MeetingParticipantID", "Role", "Type", "WebCall",
    "VideoState", "LeaveTime", "TelephoneNumber", "TelephoneNumberFormatted", "CountryCode", "IsPrimary",
    "ServerName", "ServerTypeID", "MeetingServerID", "FirebaseConfigWeb", "PayloadSize", "Width", "Codec",
    "BitrateMode", "ViewType", "MeetingCustomInfo", "ChatToModeratorOnly", "AttendeePin", "StunServer",
    "RemoteCtrlSessionState", "Timestamp", "ParticipantID", "Message", "EndTime", "d", "PublicKey",
};
// Fragments pasted in as raw JSON, so text values carry their own quotes. The numbers include one
// below the 32-bit minimum, 2 to the power of 64 and one too large for a double.
const char* const kValues[] = {"\"x\"", "0", "-1", "2", "1e400", "-2147483649", "18446744073709551616",
                               "true", "false", "null", "\"apiKey:\\\"k\\\"\"", "\"SGk=\"", "\"7x\"",
                               "{}", "[]", "2.5"};

// Reads the input as byte pairs: the first byte modulo 8 is the operation, the second picks the
// key and the value. The bytes 0, 0, 2, 16 open an object under "User", write "StatusCode" with
// the first value and yield {"User":{"StatusCode":"x"}}. An odd last byte is ignored.
std::string recipe(const uint8_t* data, size_t size)
{
    std::string text = "{";
    int depth = 1;
    bool first = true;
    // A stack of the brackets still to be closed, innermost last. Its length equals depth, and its
    // last character tells whether the current container is an array.
    std::string closers = "}";
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t op = data[i] % 8;
        const char* key = kKeys[data[i + 1] % (sizeof kKeys / sizeof *kKeys)];
        // At depth 1 this operation falls through and writes a member instead, so the outermost
        // object is not closed early.
        if (op == 7 && depth > 1) {
            text += closers.back();
            closers.pop_back();
            --depth;
            // The container just closed is itself a member of its parent, so the next member there
            // needs a comma.
            first = false;
            continue;
        }
        if (!first)
            text += ",";
        first = false;
        const bool inArray = closers.back() == ']';
        if (!inArray)
            text += std::string("\"") + key + "\":";
        // The depth limit bounds nesting for long inputs; at 12 an opening operation writes a
        // plain value or an empty element instead.
        if (op == 0 && depth < 12) {
            text += "{";
            closers += '}';
            ++depth;
            first = true;
        } else if (op == 1 && depth < 12) {
            text += "[";
            closers += ']';
            ++depth;
            first = true;
        } else if (inArray) {
            text += "{}";
        } else {
            text += kValues[data[i + 1] % (sizeof kValues / sizeof *kValues)];
        }
    }
    // Closes whatever the input left open, so the brackets balance for any input, and an empty
    // input gives "{}".
    while (!closers.empty()) {
        text += closers.back();
        closers.pop_back();
    }
    return text;
}

void parseAll(const std::string& body)
{
    static tandrel::rest::RestJsonParser details; // kept across inputs, as a handle's slot is
    // Starts empty for every input, in contrast to the static parser above.
    tandrel::rest::RestJsonParser voip;
    voip.SetVoipMode(true);
    details.json_parse(body);
    details.ResetResponseRecords();
    voip.json_parse(body);
    // Participants pile up by id in the static parser. Clearing them past 1000 keeps memory and
    // the time for each dump bounded over a long run.
    if (details.GetConferenceInfo()->WebParticipantsByID.size() > 1000)
        details.ClearParticipantList();
    tandrel::rest::Conference::DisplayStats(*details.GetConferenceInfo());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A static initialiser runs once per process, so logging is set up before the first parse and
    // not again for each input. The dump's output is discarded.
    static const bool quiet = [] {
        tandrel::base::LoggingStart(5, "/dev/null", "fuzz", "%d", "%s");
        return true;
    }();
    (void)quiet;
    // The explicit length keeps zero bytes inside the input, which a plain C string would end at.
    parseAll(std::string(reinterpret_cast<const char*>(data), size));
    parseAll(recipe(data, size));
    return 0;
}
