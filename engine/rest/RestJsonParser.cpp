/*
 * Turns JSON answers of the REST service into the ConferenceInfo, event, VOIP and sign-on records,
 * and builds the JSON bodies of requests. json_parse checks the text, prepares the lists, walks
 * the document and finishes the derived lists and counts. During the walk m_member remembers the
 * last known object or array entered, and store offers each value to a chain of key tables. List
 * entries are collected in "Pending" slots and pushed when a particular closing key arrives, which
 * relies on jsoncpp visiting an object's keys in sorted order. Values missing from an answer keep
 * what an earlier answer stored unless they are reset explicitly.
 */
#include "rest/RestJsonParser.h"

#include "rest/Base64.h"
#include "rest/JsonValue.h"
#include "rest/RestLog.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace tandrel::rest {
namespace {

using namespace tandrel::base;

// Keeps the order of the remaining entries.
template <class List, class Pred>
void eraseIf(List& list, Pred pred)
{
    list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

// "-1" is the placeholder resetAccessSlot writes, so a slot completed without a number is
// recognised by it.
bool isUnsetNumber(const std::string& number) { return number.empty() || number == "-1"; }

// The text between the first two double quotes after the first "apiKey:".
std::string firebaseApiKey(const std::string& config)
{
    // For {apiKey: "abc"} the match is at 1, the search for quotes starts at 8, the quotes are at
    // 9 and 13, and the three characters between them are returned. Without "apiKey:" the search
    // starts at the beginning; without a closing quote the rest of the text is taken.
    size_t start = config.find("apiKey:");
    start = start == std::string::npos ? 0 : start + 7;
    const size_t open = config.find('"', start);
    if (open == std::string::npos)
        return {};
    const size_t close = config.find('"', open + 1);
    return config.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

// The result is the position in the table counted from 1, so "TABLET_PORTRAIT" gives 3 and
// reordering the names would change the stored values. Unknown text gives 0, and the comparison is
// case-sensitive.
int32_t viewTypeOf(const std::string& text)
{
    static const char* const names[] = {"DESKTOP_LANDSCAPE", "TABLET_LANDSCAPE", "TABLET_PORTRAIT",
                                        "MOBILE_LANDSCAPE", "MOBILE_PORTRAIT"};
    for (int i = 0; i < 5; ++i) {
        if (text == names[i])
            return i + 1;
    }
    return 0;
}

// Takes the key by value because it is lowered in place. The words match anywhere in the key, so
// "TurnPassword" is caught by "password", and harmless keys such as "IsSendKeyframe" are masked
// too.
bool isCredentialKey(std::string key)
{
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    // These must be lower case, since they are compared with the lowered key.
    static const char* const words[] = {"token", "key", "password", "secret", "pin",
                                        "hostcode", "guestspeakercode", "firebaseconfigweb", "credential"};
    for (const char* word : words) {
        if (key.find(word) != std::string::npos)
            return true;
    }
    return false;
}

// Works in place and recursively, so the caller passes a copy. Objects and arrays are descended
// into whatever their key, which keeps the structure readable in the log.
void maskCredentials(Json::Value& value)
{
    if (value.isArray()) {
        for (Json::Value& element : value)
            maskCredentials(element);
        return;
    }
    if (!value.isObject())
        return;
    for (auto it = value.begin(); it != value.end(); ++it) {
        // Nulls stay visible, so the log still shows that a credential was absent.
        if (!it->isObject() && !it->isArray() && !it->isNull() && isCredentialKey(it.name()))
            *it = "****";
        else
            maskCredentials(*it);
    }
}

void resetAccessSlot(AccessNumber& slot)
{
    slot = AccessNumber();
    slot.TelephoneNumber = "-1";
}

void resetScreenShareSlot(ScreenShareConfiguration& slot)
{
    // Quality is the one field that survives the reset. The initialiser below is positional, so it
    // depends on the order in which ScreenShareConfiguration declares its fields.
    const int32_t quality = slot.Quality;
    slot = ScreenShareConfiguration{"VP8", -1, -1, -1, 0, 1, 0, 100, quality, 1, 0, 0, 0};
}

} // namespace

RestJsonParser::RestJsonParser() = default;

// ---------------------------------------------------------------- parsing

bool RestJsonParser::json_parse(const std::string& body, bool resetFirst)
{
    // Every failure up to the reset below leaves the records of the previous answer in place,
    // apart from ResponseSize.
    if (body.empty()) {
        RLOG(LOG_ERROR, "Memory is NULL. Check HTTP Error <407>");
        return false;
    }
    m_info.ResponseSize = body.size();
    try {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        // newCharReader hands over ownership, hence the unique_ptr.
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value document;
        std::string errors;
        if (!reader->parse(body.data(), body.data() + body.size(), &document, &errors)) {
            RLOG(LOG_ERROR, "Failed to parse JSON %s", errors.c_str());
            return false;
        }
        // A JSON null passes as an answer without members: the per-answer lists are cleared,
        // nothing is walked, and finishParse restores the dial-in lists. Other non-objects must
        // stop here, because the code below looks members up by name.
        if (!document.isObject() && !document.isNull()) {
            RLOG(LOG_ERROR, "Failed to parse JSON: the answer is not an object");
            return false;
        }
        if (LogIsOn(LOG_DEBUG)) // the masked copy costs as much as the parse
            RLOG(LOG_DEBUG, "Received: %s", MaskedForLog(document).c_str());
        // Done after the checks, so an unreadable answer does not wipe good records.
        if (resetFirst)
            ResetResponseRecords();
        // The order matters: the walk appends to the lists cleared here, and finishParse compares
        // the outcome with the backups made here. An exception during the walk leaves the values
        // stored so far.
        prepareForParse(document);
        walk(document);
        finishParse();
        return true;
    } catch (const std::exception& e) {
        // Nothing of jsoncpp's may leave the parser.
        RLOG(LOG_ERROR, "Failed to parse JSON: %s", e.what());
        return false;
    }
}

// Clears whatever is rebuilt from a single answer. WebParticipantsByID is left alone, since it
// gathers participants over several answers.
void RestJsonParser::prepareForParse(const Json::Value& document)
{
    m_info.MeetingServerList.clear();
    m_info.PendingMeetingServer = MeetingServer();
    // Keeps the participants' part as text; an answer without that member stores the text of a
    // JSON null.
    m_info.MeetingParticipantsJson = StyledText(document.isObject() ? document["MeetingParticipants"] : Json::Value());
    // The dial-in lists outlive answers that do not mention them: with three ITFS numbers known,
    // an answer without any gets those three back in finishParse. An empty list never replaces a
    // backup.
    if (!m_info.ITFSNumbers.empty())
        m_backupITFS = m_info.ITFSNumbers;
    if (!m_info.ILGNumbers.empty())
        m_backupILG = m_info.ILGNumbers;
    if (!m_info.LGNumbers.empty())
        m_backupLG = m_info.LGNumbers;
    m_info.ITFSNumbers.clear();
    m_info.ILGNumbers.clear();
    m_info.LGNumbers.clear();
    m_info.MeetingParticipants.clear();
    m_info.WebParticipants.clear();
    m_info.OnlineParticipants.clear();
    m_info.MCUParticipantList.clear();
    m_info.ActiveParticipantCount = 0;
    m_info.LeftParticipantCount = 0;
    m_info.OtherRoleParticipantCount = 0;
    // The pending slots are renewed too, so an entry left incomplete by the previous answer cannot
    // leak into this one.
    m_info.PendingParticipant = MeetingParticipant();
    resetAccessSlot(m_info.PendingITFSNumber);
    resetAccessSlot(m_info.PendingILGNumber);
    m_info.PendingLGNumber = DialInNumber();
    m_info.PendingLGNumber.TelephoneNumber = "-1";
    m_info.PendingMCUParticipant = MCUParticipant();
}

void RestJsonParser::finishParse()
{
    // Each list is judged separately, so an answer with new ITFS numbers and no ILG numbers
    // replaces the first and restores the second.
    if (m_info.ITFSNumbers.empty())
        m_info.ITFSNumbers = m_backupITFS;
    if (m_info.ILGNumbers.empty())
        m_info.ILGNumbers = m_backupILG;
    if (m_info.LGNumbers.empty())
        m_info.LGNumbers = m_backupLG;
    if (!m_info.MeetingParticipants.empty()) {
        // A participant without a leave time is taken to be still online.
        for (const MeetingParticipant& participant : m_info.MeetingParticipants) {
            if (participant.LeaveTime.empty())
                m_info.OnlineParticipants.push_back(participant);
        }
        // Five participants with LeftParticipantCount at 2 give 3. Without participants the zero
        // from prepareForParse stands.
        m_info.ActiveParticipantCount =
            static_cast<int32_t>(m_info.MeetingParticipants.size()) - m_info.LeftParticipantCount;
    }
}

// Visits the members in sorted key order and recurses into objects. m_member is not restored when
// a nested object ends, so a key that follows one is still read under the last member entered.
void RestJsonParser::walk(const Json::Value& object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string key = it.name();
        const Json::Value& value = *it;
        if (value.isObject()) {
            // An empty object or array is skipped before enterMember, so it neither changes
            // m_member nor clears an event record.
            if (value.empty())
                continue;
            enterMember(key);
            walk(value);
        } else if (value.isArray()) {
            if (value.empty())
                continue;
            // Entered once for the whole array; its elements share the member.
            enterMember(key);
            for (const Json::Value& element : value) {
                // The first null or empty element ends the array: from [a, {}, b] only a is
                // stored.
                if (element.isNull() || ((element.isObject() || element.isArray()) && element.empty()))
                    break;
                // Plain values and nested arrays inside an array are passed over.
                if (element.isObject())
                    walk(element);
            }
        } else if (!value.isNull()) {
            // Nulls are ignored without a log line, so a null does not erase the value stored
            // before. A key no table claims is logged with its value, masked when the key looks
            // like a credential.
            if (!store(key, value)) {
                std::string text;
                assignValue(text, value);
                RLOG(LOG_DEBUG, "Warning : Json element not found for [%s]....",
                     isCredentialKey(key) ? "****" : text.c_str());
            }
        }
    }
}

// A key missing from this table leaves m_member as it was, so the contents of an unlisted object
// are read as part of the member around it.
void RestJsonParser::enterMember(const std::string& key)
{
    static const std::pair<const char*, Member> members[] = {
        {"User", kUser}, {"Access", kAccess}, {"Meeting", kMeeting},
        {"MeetingParticipants", kMeetingParticipants}, {"ConferenceParticipants", kConferenceParticipants},
        {"MeetingCodes", kMeetingCodes}, {"MeetingServer", kMeetingServer},
        {"MeetingServerList", kMeetingServerList}, {"PrimaryNumbers", kPrimaryNumbers},
        {"LGNumbers", kLGNumbers}, {"ILGNumbers", kILGNumbers}, {"ITFSNumbers", kITFSNumbers},
        {"CtrlItrptMessage", kCtrlItrptMessage}, {"PresenterRoleEvent", kPresenterRoleEvent},
        {"RemoteControl", kRemoteControl}, {"KeyFrameRequestEvent", kKeyFrameRequestEvent},
        {"VideoConfiguration", kVideoConfiguration}, {"ScreenShareConfiguration", kScreenShareConfiguration},
        {"MCUParticipantList", kMCUParticipantList},
    };
    for (const auto& [name, member] : members) {
        if (key != name)
            continue;
        m_member = member;
        // An event describes one message, so its record starts empty each time; otherwise a field
        // absent from this message would still show the last one's value. The timetoken is cleared
        // along with it.
        if (member == kCtrlItrptMessage) {
            m_ctrlIntrpt = CtrlIntrptMessage();
            m_ctrlIntrptTimetoken = 0;
        } else if (member == kPresenterRoleEvent) {
            m_presenterRole = PresenterRoleEvent();
            m_presenterRoleTimetoken = 0;
        } else if (member == kKeyFrameRequestEvent) {
            m_keyFrameRequest = KeyFrameRequestEvent();
            m_keyFrameRequestTimetoken = 0;
        }
        return;
    }
}

// The first table that claims a key wins, so the order decides who gets shared names.
// "ParticipantID" goes to an event while one is open and to the pending participant otherwise;
// "FirstName" is declined by storeParticipant under "User" and then reaches storeConference.
// Moving a table can redirect such keys.
bool RestJsonParser::store(const std::string& key, const Json::Value& value)
{
    return storeEvent(key, value) || storeDialIn(key, value) || storeParticipant(key, value) ||
           storeServer(key, value) || storeEncoder(key, value) || storeMeeting(key, value) ||
           storeConference(key, value) || storeOthers(key, value);
}

// The field macros keep the key tables readable: a matching key stores the
// value (or skips it when it does not fit) and counts as recognised.
#define KEY(name, field)             \
    if (key == name) {               \
        assignValue(field, value);   \
        return true;                 \
    }

bool RestJsonParser::storeEvent(const std::string& key, const Json::Value& value)
{
    // The tables apply just inside their own member, which keeps an event's ParticipantID and
    // Timestamp out of the participant records.
    if (m_member == kCtrlItrptMessage) {
        CtrlIntrptMessage& m = m_ctrlIntrpt;
        KEY("Message", m.Message) KEY("MessageType", m.MessageType) KEY("ParticipantName", m.ParticipantName)
        KEY("ParticipantID", m.ParticipantID) KEY("SendTo", m.SendTo) KEY("ReceiveFrom", m.ReceiveFrom)
        KEY("Timestamp", m.Timestamp)
    } else if (m_member == kPresenterRoleEvent) {
        PresenterRoleEvent& e = m_presenterRole;
        KEY("Message", e.Message) KEY("MessageType", e.MessageType) KEY("ParticipantID", e.ParticipantID)
        KEY("SendTo", e.SendTo) KEY("ReceiveFrom", e.ReceiveFrom) KEY("Timestamp", e.Timestamp)
    } else if (m_member == kKeyFrameRequestEvent) {
        KEY("ParticipantID", m_keyFrameRequest.ParticipantID) KEY("Timestamp", m_keyFrameRequest.Timestamp)
    }
    // Event keys met outside their member fall through and stay unmapped.
    return false;
}

bool RestJsonParser::storeDialIn(const std::string& key, const Json::Value& value)
{
    // ILG and ITFS numbers share the AccessNumber layout and are reached through `access`; for any
    // other member it is null and the LG slot is filled instead.
    DialInNumber& lg = m_info.PendingLGNumber;
    AccessNumber* access = m_member == kILGNumbers    ? &m_info.PendingILGNumber
                           : m_member == kITFSNumbers ? &m_info.PendingITFSNumber
                                                      : nullptr;
    // State and DisplayCode go to the LG slot whatever the member is.
    KEY("State", lg.State)
    KEY("DisplayCode", lg.DisplayCode)
    if (key == "IsPrimary") {
        // Three kinds of record use this key, so the member decides. It has to be settled here,
        // since storeServer comes later in the chain and never sees it.
        if (access)
            assignValue(access->IsPrimary, value);
        else if (m_member == kMeetingServerList)
            assignValue(m_info.PendingMeetingServer.IsPrimary, value);
        else
            assignValue(lg.IsPrimary, value);
        return true;
    }
    // The same key names on both sides, routed to the slot chosen above.
    if (access) {
        KEY("CountryCode", access->CountryCode) KEY("Alpha2Code", access->Alpha2Code)
        KEY("CountryName", access->CountryName) KEY("CityName", access->CityName)
        KEY("TelephoneNumber", access->TelephoneNumber)
    } else {
        KEY("CountryCode", lg.CountryCode) KEY("Alpha2Code", lg.Alpha2Code) KEY("CountryName", lg.CountryName)
        KEY("CityName", lg.CityName) KEY("TelephoneNumber", lg.TelephoneNumber)
    }
    if (key == "TelephoneNumberFormatted") {
        // This key sorts after the other dial-in keys, so the slot is full by now and can be
        // pushed. An entry without it is not added to a list.
        assignValue(access ? access->TelephoneNumberFormatted : lg.TelephoneNumberFormatted, value);
        completeDialIn();
        return true;
    }
    return false;
}

// Pushes the pending slot to the list of the current member; any member other than ILG and ITFS,
// "PrimaryNumbers" for example, ends up in LGNumbers.
void RestJsonParser::completeDialIn()
{
    if (m_member == kILGNumbers || m_member == kITFSNumbers) {
        const bool ilg = m_member == kILGNumbers;
        AccessNumber& slot = ilg ? m_info.PendingILGNumber : m_info.PendingITFSNumber;
        std::vector<AccessNumber>& list = ilg ? m_info.ILGNumbers : m_info.ITFSNumbers;
        list.push_back(slot);
        // Also drops the entry just pushed if its number was never set, so the lists hold callable
        // numbers only.
        eraseIf(list, [](const AccessNumber& n) { return isUnsetNumber(n.TelephoneNumber); });
        resetAccessSlot(slot);
        return;
    }
    DialInNumber& slot = m_info.PendingLGNumber;
    m_info.LGNumbers.push_back(slot);
    eraseIf(m_info.LGNumbers, [](const DialInNumber& n) { return isUnsetNumber(n.TelephoneNumber); });
    // The formatted number is the one field carried over the reset; everything else starts again,
    // with "-1" as the mark for no number.
    const std::string formatted = slot.TelephoneNumberFormatted;
    slot = DialInNumber();
    slot.TelephoneNumber = "-1";
    slot.TelephoneNumberFormatted = formatted;
}

bool RestJsonParser::storeParticipant(const std::string& key, const Json::Value& value)
{
    // Fills one shared slot, key by key, until "VideoState" or "WebCall" completes it.
    // MeetingParticipantID and ParticipantID are two names for the same field.
    MeetingParticipant& p = m_info.PendingParticipant;
    KEY("MeetingParticipantID", p.MeetingParticipantID)
    KEY("ParticipantID", p.MeetingParticipantID)
    KEY("d", p.MeetingParticipantID)
    if (key == "AttendeePin") {
        // The same key belongs to a participant in conference answers and to the VOIP settings in
        // VOIP answers; the mode flag tells which is being read.
        if (!m_voipMode) {
            assignValue(p.AttendeePin, value);
        } else {
            // "AttendeePin" sorts before every other VOIP key: an answer that
            // carries it starts from a clean record.
            const ServerResponse response = m_voip.Response;
            // Response is saved around the reset because it is not part of what this key begins.
            m_voip = VOIPConfig();
            m_voip.Response = response;
            assignValue(m_voip.AttendeePin, value);
        }
        return true;
    }
    KEY("AttendeePinState", p.AttendeePinState)
    if (m_member != kUser) {
        // Under "User" these names describe the account holder and are left to storeConference.
        KEY("FirstName", p.FirstName) KEY("LastName", p.LastName) KEY("Email", p.Email) KEY("email", p.Email)
    }
    KEY("CallingPartyNumber", p.CallingPartyNumber)
    KEY("JoinTime", p.JoinTime)
    KEY("IPAddress", p.IPAddress)
    KEY("Muted", p.Muted)
    KEY("HandRaised", p.HandRaised)
    KEY("Type", p.Type)
    KEY("AudioDetected", p.AudioDetected)
    KEY("IsParticipantRemoved", p.IsParticipantRemoved)
    KEY("IsVideoOn", p.IsVideoOn)
    KEY("VideoSharingID", p.VideoSharingID)
    if (key == "Role") {
        assignValue(p.Role, value);
        // LeaveTime sorts before Role, so it is already known here. The host copy holds just what
        // has been read so far; Type and the video fields come later in the object. A role that is
        // neither "Host" nor "Attendee" counts as other while no leave time is set.
        if (p.Role == "Host")
            m_info.HostParticipant = p;
        else if (p.Role != "Attendee" && p.LeaveTime.empty())
            ++m_info.OtherRoleParticipantCount;
        return true;
    }
    if (key == "LeaveTime") {
        assignValue(p.LeaveTime, value);
        if (!p.LeaveTime.empty() || m_info.Meeting.EndTime.empty())
            ++m_info.LeftParticipantCount;
        return true;
    }
    if (key == "WebCall") {
        assignValue(p.WebCall, value);
        // Type sorts before WebCall and is known by now. If the entry had a VideoState, it was
        // completed there and Type is back at 1, so this branch takes web participants that come
        // without a VideoState.
        if (p.Type == 2)
            completeWebParticipant();
        return true;
    }
    if (key == "VideoState") {
        assignValue(p.VideoState, value);
        // VideoState closes an ordinary participant entry; the fields sorted before it are in the
        // slot by now.
        completeParticipant();
        return true;
    }
    return false;
}

// Puts the slot back to its "nothing read" values. The -1 in MeetingParticipantID matters most:
// the complete functions drop entries whose id is still negative.
void RestJsonParser::resetPendingParticipant()
{
    MeetingParticipant& p = m_info.PendingParticipant;
    p.MeetingParticipantID = -1;
    p.AttendeePin = 0;
    p.AttendeePinState = -1;
    p.Muted = p.HandRaised = false;
    p.Type = 1;
    p.AudioDetected = p.IsParticipantRemoved = p.WebCall = p.IsVideoOn = false;
    p.VideoSharingID = -1;
    p.VideoState = -1;
    p.Role.clear();
    p.FirstName.clear();
    p.LastName.clear();
    p.Email.clear();
    p.JoinTime.clear();
    p.LeaveTime.clear();
    p.IPAddress.clear();
}

void RestJsonParser::completeParticipant()
{
    m_info.MeetingParticipants.push_back(m_info.PendingParticipant);
    // Removes the entry again if no id was read. Repeated ids are kept, as this list mirrors the
    // answer.
    eraseIf(m_info.MeetingParticipants, [](const MeetingParticipant& p) { return p.MeetingParticipantID < 0; });
    resetPendingParticipant();
}

// Feeds two lists: WebParticipants, rebuilt with each answer, and WebParticipantsByID, which
// persists and holds the latest state by id. If id 7 arrives again, its old entry is overwritten
// instead of a second one being added.
void RestJsonParser::completeWebParticipant()
{
    // A reference to the slot, so the reset has to wait until both lists have their copy.
    const MeetingParticipant& p = m_info.PendingParticipant;
    m_info.WebParticipants.push_back(p);
    eraseIf(m_info.WebParticipants, [](const MeetingParticipant& w) { return w.MeetingParticipantID < 0; });
    bool found = false;
    for (MeetingParticipant& known : m_info.WebParticipantsByID) {
        if (known.MeetingParticipantID == p.MeetingParticipantID) {
            known = p;
            found = true;
        }
    }
    if (!found)
        m_info.WebParticipantsByID.push_back(p);
    resetPendingParticipant();
}

bool RestJsonParser::storeServer(const std::string& key, const Json::Value& value)
{
    MeetingServer& s = m_info.PendingMeetingServer;
    if (key == "ServerTypeID") {
        // In this format ServerTypeID sorts after ServerName and the other server keys, so it
        // closes the entry.
        m_meetingServerIdFormat = false;
        assignValue(s.ServerTypeID, value);
        completeServer();
        return true;
    }
    if (key == "MeetingServerID") {
        // In the other format the id arrives before the name, so the flag tells the name key below
        // to close the entry. Both ids share the ServerTypeID field.
        m_meetingServerIdFormat = true;
        assignValue(s.ServerTypeID, value);
        return true;
    }
    if (key == "ServerName" || key == "VendorName") {
        assignValue(s.ServerName, value);
        // Without the flag the entry stays open, because its ServerTypeID is still to come.
        if (m_meetingServerIdFormat)
            completeServer();
        return true;
    }
    if (key == "FirebaseConfigWeb") {
        std::string config;
        if (assignValue(config, value)) {
            // Inside "Meeting" the key belongs to the meeting. Elsewhere it goes to the pending
            // server and also to ChannelApiKey, where the last one read wins.
            if (m_member == kMeeting) {
                m_info.Meeting.FirebaseApiKey = firebaseApiKey(config);
            } else {
                s.APIKey = firebaseApiKey(config);
                m_info.ChannelApiKey = s.APIKey;
            }
        }
        return true;
    }
    KEY("BaseUrl", s.BaseUrl) KEY("BaseURL", s.BaseUrl)
    KEY("Key1", s.Key1) KEY("Key2", s.Key2) KEY("HeaderKey1", s.HeaderKey1) KEY("HeaderKey2", s.HeaderKey2)
    KEY("SecurityToken1", s.SecurityToken1) KEY("SecurityToken2", s.SecurityToken2) KEY("JWToken", s.JWToken)
    KEY("PayloadSize", s.PayloadSize)
    return false;
}

void RestJsonParser::completeServer()
{
    // The slot is renewed at once, so the next server does not inherit keys or tokens from this
    // one.
    m_info.MeetingServerList.push_back(m_info.PendingMeetingServer);
    m_info.PendingMeetingServer = MeetingServer();
}

bool RestJsonParser::storeEncoder(const std::string& key, const Json::Value& value)
{
    ScreenShareConfiguration& pending = m_info.PendingScreenShareConfiguration;
    const bool video = m_member == kVideoConfiguration;
    // Both configurations have the same type, so one key table serves the single Video record and
    // the pending screen share entry. ImageScale and Quality go to the screen share slot in either
    // case.
    ScreenShareConfiguration& c = video ? m_info.Video : pending;
    KEY("Codec", c.Codec)
    KEY("Height", c.Height) KEY("BitrateBPS", c.BitrateBPS) KEY("Framerate", c.Framerate) KEY("CPUUsed", c.CPUUsed)
    KEY("SecChMode", c.SecChMode) KEY("SecChModeTrigger", c.SecChModeTrigger)
    KEY("SecChModeBuffer", c.SecChModeBuffer) KEY("SecChModeWindow", c.SecChModeWindow)
    KEY("ImageScale", pending.ImageScale) KEY("Quality", pending.Quality)
    if (key == "BitrateMode") {
        int32_t mode = 0;
        // Any non-zero mode becomes 1, so 3 is stored as 1; a value that does not fit leaves the
        // old mode.
        if (assignValue(mode, value))
            c.BitrateMode = mode != 0 ? 1 : 0;
        return true;
    }
    if (key == "Width") {
        assignValue(c.Width, value);
        // Width sorts last among the encoder keys and closes a screen share entry. The video
        // configuration is a single record, so there is nothing to push.
        if (!video) {
            m_info.ScreenShareConfigurations.push_back(pending);
            resetScreenShareSlot(pending);
        }
        return true;
    }
    // Checked after the encoder keys, which do not share a name with the ones below.
    if (m_member == kMCUParticipantList) {
        MCUParticipant& m = m_info.PendingMCUParticipant;
        KEY("MCUParticipantID", m.MCUParticipantID) KEY("PageNo", m.PageNo)
        KEY("MCUParticipantStatus", m.MCUParticipantStatus)
        if (key == "ViewType") {
            std::string text;
            // ViewType sorts last and closes the entry, even if its value could not be read as
            // text; the entry then keeps its default view type.
            if (assignValue(text, value))
                m.ViewType = viewTypeOf(text);
            m_info.MCUParticipantList.push_back(m);
            m = MCUParticipant();
            return true;
        }
    }
    return false;
}

bool RestJsonParser::storeMeeting(const std::string& key, const Json::Value& value)
{
    // The member is not tested, so these keys land in the one Meeting record at whatever depth
    // they appear. MeetingID and MeetingUID share a field; when an object has both, MeetingUID
    // sorts later and wins.
    MeetingDetails& m = m_info.Meeting;
    KEY("ParticipantCount", m.ParticipantCount) KEY("MeetingUID", m.MeetingUID) KEY("MeetingID", m.MeetingUID)
    KEY("MeetingTopic", m.MeetingTopic) KEY("IsPaused", m.IsPaused) KEY("IsMeetingLocked", m.IsMeetingLocked)
    KEY("IsSendKeyframe", m.IsSendKeyframe) KEY("StartTime", m.StartTime) KEY("EndTime", m.EndTime)
    KEY("MeetingDurationMins", m.MeetingDurationMins) KEY("ScreenSharingStatus", m.ScreenSharingStatus)
    KEY("ScreenSharingID", m.ScreenSharingID) KEY("PresenterParticipantID", m.PresenterParticipantID)
    KEY("FileShareURL", m.FileShareURL) KEY("FileShareSecurityToken", m.FileShareSecurityToken)
    KEY("FileShareJWToken", m.FileShareJWToken) KEY("ViewerUrl", m.ViewerURL) KEY("ViewerURL", m.ViewerURL)
    KEY("RecordingStatus", m.RecordingStatus) KEY("MCUEnable", m.MCUEnable) KEY("MCUState", m.MCUState)

    MeetingCustomInfo_s& c = m_info.CustomInfo;
    // The comma operator discards the assign result: the key counts as recognised even when its
    // value is unusable, so it is not logged as unknown.
    if (key == "ChatToModeratorOnly")
        return assignLeadingInt(c.ChatToModeratorOnly, value), true;
    if (key == "DoNotDisplayParticipantCount")
        return assignLeadingInt(c.DoNotDisplayParticipantCount, value), true;
    if (key == "DisplayTollFreeOptions")
        return assignLeadingInt(c.DisplayTollFreeOptions, value), true;
    if (key == "MeetingPassword")
        return assignTextOnly(c.MeetingPassword, value), true;
    if (key == "CustomMeetingName")
        return assignTextOnly(c.CustomMeetingName, value), true;
    if (key == "MeetingCustomInfo") {
        std::string encoded;
        // Arrives Base64 encoded and is stored decoded. A value that is not accepted as text
        // leaves the previous one in place.
        if (assignTextOnly(encoded, value))
            c.MeetingCustomInfo = DecodeBase64(encoded);
        return true;
    }
    return false;
}

bool RestJsonParser::storeConference(const std::string& key, const Json::Value& value)
{
    ConferenceInfo& i = m_info;
    KEY("StatusCode", i.Response.StatusCode) KEY("Description", i.Response.Description)
    if (m_member == kUser) {
        // The account holder's fields, taken only under "User".
        KEY("FirstName", i.FirstName) KEY("LastName", i.LastName) KEY("Email", i.Email) KEY("email", i.Email)
        KEY("mobilephone", i.MobilePhone) KEY("workphone", i.WorkPhone) KEY("AccountID", i.AccountID)
    }
    // Reached for an AccountID outside "User", which belongs to the meeting; under "User" the
    // table above has already returned.
    KEY("AccountID", i.MeetingAccountID)
    KEY("PrimaryChannelJWToken", i.PrimaryChannelJWToken) KEY("SecondaryChannelJWToken", i.SecondaryChannelJWToken)
    KEY("TollNumber", i.TollNumber) KEY("TollFreeNumber", i.TollFreeNumber)
    KEY("IsPellinorEnabled", i.IsPellinorEnabled) KEY("IsTandrelEnabled", i.IsTandrelEnabled)
    KEY("VideoCallEnabled", i.VideoCallEnabled)
    KEY("SessionID", i.SessionID) KEY("ConferenceCode", i.ConferenceCode) KEY("HostCode", i.HostCode)
    KEY("GuestSpeakerCode", i.GuestSpeakerCode)
    if (key == "PublicKey")
        return assignTextOnly(i.PublicKey, value), true;
    KEY("ITFSEnabled", i.ITFSEnabled) KEY("ILGEnabled", i.ILGEnabled) KEY("TollEnabled", i.TollEnabled)
    KEY("TollFreeEnabled", i.TollFreeEnabled) KEY("IsBillingCodeEnabled", i.IsBillingCodeEnabled)
    KEY("IsRecordingON", i.IsRecordingON)
    KEY("IsRunning", i.IsRunning) KEY("SwitchID", i.SwitchID) KEY("ConferenceTitle", i.ConferenceTitle)
    KEY("MuteAll", i.MuteAll) KEY("IsRecording", i.IsRecording) KEY("RecordState", i.RecordState)
    KEY("CallContinuation", i.CallContinuation) KEY("Locked", i.Locked)
    KEY("MaxParticipantCount", i.MaxParticipantCount) KEY("TotalActiveAttendees", i.TotalActiveAttendees)
    KEY("TotalGuestSpeakers", i.TotalGuestSpeakers) KEY("AttendeesUnmuted", i.AttendeesUnmuted)
    KEY("AttendeesMuted", i.AttendeesMuted) KEY("IsLectureModeOn", i.IsLectureModeOn) KEY("RollCallOn", i.RollCallOn)
    KEY("IsToneOnEnter", i.IsToneOnEnter) KEY("IsNameAnnounceHostOnly", i.IsNameAnnounceHostOnly)
    KEY("IsNameAnnounceAll", i.IsNameAnnounceAll) KEY("IsToneOnExit", i.IsToneOnExit)
    KEY("IsExitToneHostOnly", i.IsExitToneHostOnly) KEY("IsExitToneOn", i.IsExitToneOn)
    KEY("IsHostRequired", i.IsHostRequired) KEY("IsMuteAll", i.IsMuteAll) KEY("IsDialOutEnabled", i.IsDialOutEnabled)
    KEY("IsAttendeePinEnabled", i.IsAttendeePinEnabled)
    KEY("IsHostJoinedAnnouncementEnabled", i.IsHostJoinedAnnouncementEnabled)
    KEY("IsHostLeftAnnouncementEnabled", i.IsHostLeftAnnouncementEnabled)
    if (key == "RemoteCtrlSessionState" || key == "PresenterRoleSessionState") {
        // Only the six session states 0 to 5 are taken.
        int32_t state = -1;
        // The first letter is enough to tell the two keys apart. A 7 leaves the old state
        // untouched but still counts as recognised.
        if (assignValue(state, value) && state >= 0 && state <= 5)
            (key[0] == 'R' ? i.RemoteCtrlSessionState : i.PresenterRoleSessionState) = state;
        return true;
    }
    KEY("RemoteCtrlParticipantID", i.RemoteCtrlParticipantID) KEY("RemoteCtrlSessionID", i.RemoteCtrlSessionID)
    KEY("ViewerBrowser", i.ViewerBrowser) KEY("ViewerOS", i.ViewerOS) KEY("PresenterOS", i.PresenterOS)
    KEY("PresenterRoleParticipantID", i.PresenterRoleParticipantID)
    KEY("PresenterRoleSessionID", i.PresenterRoleSessionID)
    KEY("FileTransferBWLimitkbps", i.FileTransferBWLimitkbps)
    KEY("FileTransferBWLimitTriggerKB", i.FileTransferBWLimitTriggerKB)
    KEY("ConferenceLastUpdateTime", i.ConferenceLastUpdateTime)
    return false;
}

// Last table of the chain: returning false here is what makes walk log the key as not found.
bool RestJsonParser::storeOthers(const std::string& key, const Json::Value& value)
{
    VOIPConfig& v = m_voip;
    KEY("VOIPServerViewer", v.VOIPServerViewer) KEY("VOIPServerTandrel", v.VOIPServerTandrel)
    KEY("VOIPCallID", v.VOIPCallID) KEY("VOIPUsername", v.VOIPUsername) KEY("VOIPPassword", v.VOIPPassword)
    KEY("VOIPSecretKey", v.VOIPSecretKey) KEY("StunServer", v.StunServer) KEY("TurnServer", v.TurnServer)
    KEY("TurnUsername", v.TurnUsername) KEY("TurnPassword", v.TurnPassword)
    KEY("IsTurnMandatory", v.IsTurnMandatory) KEY("IsVOIPEnabled", v.IsVOIPEnabled)
    KEY("IDPUserEmail", m_ssoUser.IDPUserEmail) KEY("APIToken", m_ssoUser.APIToken)
    KEY("IdentityProviderID", m_idpResponse.IdentityProviderID)
    return false;
}

#undef KEY

// Needed because a key missing from an answer, or sent as null, leaves its field untouched:
// without this a value from an earlier answer would pass for a current one. It covers session,
// role and conference status fields and the sign-on records; the lists are handled by
// prepareForParse.
void RestJsonParser::ResetResponseRecords()
{
    ConferenceInfo& i = m_info;
    i.Meeting.IsSendKeyframe = false;
    i.RemoteCtrlSessionState = i.RemoteCtrlParticipantID = 0;
    i.RemoteCtrlSessionID.clear();
    i.ViewerBrowser.clear();
    i.ViewerOS.clear();
    i.PresenterOS.clear();
    i.PresenterRoleSessionState = i.PresenterRoleParticipantID = 0;
    i.PresenterRoleSessionID.clear();
    i.IsRunning = false;
    i.SwitchID.clear();
    i.ConferenceTitle.clear();
    i.MuteAll = i.IsRecording = i.CallContinuation = i.Locked = i.IsLectureModeOn = false;
    i.RecordState = i.MaxParticipantCount = i.TotalActiveAttendees = i.TotalGuestSpeakers = 0;
    i.AttendeesUnmuted = i.AttendeesMuted = 0;
    m_ssoUser = SSOUser();
    m_idpResponse = IDPResponse();
}

// The one way in this parser to empty the list by id, which otherwise keeps growing from answer to
// answer.
void RestJsonParser::ClearParticipantList()
{
    m_info.WebParticipantsByID.clear();
}

// ---------------------------------------------------------------- bodies

std::string RestJsonParser::StyledText(const Json::Value& value)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The service expects this exact layout; only the deprecated writer makes it.
    Json::StyledWriter writer;
    // Returns indented text over several lines, ending in a line break.
    return writer.write(value);
#pragma GCC diagnostic pop
}

std::string RestJsonParser::MaskedForLog(const Json::Value& value)
{
    // json_parse still has to walk the original, so the masking is done on a copy.
    Json::Value copy = value;
    maskCredentials(copy);
    Json::StreamWriterBuilder builder;
    // An empty indentation puts the whole document on one log line.
    builder["indentation"] = "";
    return Json::writeString(builder, copy);
}

Json::Value RestJsonParser::BuildCrashLogJson(const std::string& data, const std::string& email,
                                              const std::string& description)
{
    // As in the builders below, the order of the assignments does not matter, because jsoncpp
    // sorts an object's members by name. Empty strings are sent as empty strings, not left out.
    Json::Value body;
    body["Data"] = data;
    body["EmailAddress"] = email;
    body["Description"] = description;
    return body;
}

Json::Value RestJsonParser::BuildIdpTokenJson(const std::string& token, const std::string& identityProviderId)
{
    Json::Value body;
    body["Token"] = token;
    body["IdentityProviderID"] = identityProviderId;
    return body;
}

Json::Value RestJsonParser::BuildIdpInfoJson(const std::string& email)
{
    Json::Value body;
    body["EmailAddress"] = email;
    return body;
}

Json::Value RestJsonParser::BuildJWTokenRefreshJson(JWTokenRefreshType type)
{
    Json::Value body;
    body["JWTokenRefreshType"] = type;
    return body;
}

Json::Value RestJsonParser::BuildViewerParticipantJson(const std::string& sessionId, const std::string& participantId)
{
    // The participant id is sent as text here, although the parser keeps it as a number.
    Json::Value body;
    body["SessionID"] = sessionId;
    body["MeetingParticipantID"] = participantId;
    return body;
}

Json::Value RestJsonParser::BuildAddParticipantJson(const std::string& sessionId, const User& user,
                                                    ClientType clientType, const System_Info& system,
                                                    const std::string& attendeePin, const std::string& role,
                                                    int32_t applicationId)
{
    std::string userAgent;
    // Two independent, case-sensitive tests: "Windows 10" gives WIN_DESKTOP, and a system naming
    // neither gives an empty UserAgent. If both words occurred, the second test would win.
    if (system.OperatingSystem.find("Windows") != std::string::npos)
        userAgent = "WIN_DESKTOP";
    if (system.OperatingSystem.find("Mac") != std::string::npos)
        userAgent = "MAC_DESKTOP";
    Json::Value body;
    body["SessionID"] = sessionId;
    body["EmailAddress"] = user.EmailAddress;
    body["FirstName"] = user.FirstName;
    body["LastName"] = user.LastName;
    body["IPAddress"] = system.IPAddress.empty() ? std::string("0.0.0.0") : system.IPAddress;
    // Present in the body but always empty.
    body["Browser"] = "";
    body["DisplayResolution"] = system.DisplayResolution;
    body["OperatingSystem"] = system.OperatingSystem;
    body["ClientType"] = clientType;
    body["AppVersion"] = system.AppVersion;
    body["Role"] = role;
    body["AttendeePin"] = attendeePin;
    body["ApplicationID"] = applicationId;
    body["UserAgent"] = userAgent;
    return body;
}

Json::Value RestJsonParser::BuildSystemInfoJson(const System_Info& system)
{
    Json::Value body;
    body["AppVersion"] = system.AppVersion;
    body["OperatingSystem"] = system.OperatingSystem;
    return body;
}

Json::Value RestJsonParser::BuildConferenceDetailsJson(const std::string& participantId,
                                                       const std::string& lastUpdateTime)
{
    Json::Value body;
    body["MeetingParticipantID"] = participantId;
    // Left out altogether when empty, so the body differs between a request with an update time
    // and one without.
    if (!lastUpdateTime.empty())
        body["LastUpdateTime"] = lastUpdateTime;
    return body;
}

Json::Value RestJsonParser::BuildVoipClientInfoJson(const std::string& osInfo, const std::string& clientInfo)
{
    Json::Value body;
    body["OSInfo"] = osInfo;
    body["ClientInfo"] = clientInfo;
    return body;
}

// Also the base of BuildConferenceSettingsJson, so a key added or renamed here changes both
// request bodies.
Json::Value RestJsonParser::BuildMeetingCustomInfoJson(const MeetingCustomInfo_s& info)
{
    Json::Value body;
    body["MeetingPassword"] = info.MeetingPassword;
    body["MeetingCustomInfo"] = info.MeetingCustomInfo;
    body["ChatToModeratorOnly"] = info.ChatToModeratorOnly;
    body["DoNotDisplayParticipantCount"] = info.DoNotDisplayParticipantCount;
    body["SymmetricKey"] = info.SymmetricKey;
    body["CustomMeetingName"] = info.CustomMeetingName;
    body["DisplayTollFreeOptions"] = info.DisplayTollFreeOptions;
    return body;
}

Json::Value RestJsonParser::BuildConferenceSettingsJson(const MeetingCustomInfo_s& info,
                                                        const ConferencePreference& p,
                                                        const AccountSetting& account)
{
    // Extends the custom info body with preferences. Many names differ between the two directions:
    // "ToneOnEnter" is sent, while storeConference reads "IsToneOnEnter", so the two tables cannot
    // be merged.
    Json::Value body = BuildMeetingCustomInfoJson(info);
    body["RollCallOnInt"] = p.RollCallOnInt;
    body["ToneOnEnter"] = p.ToneOnEnter;
    body["NameAnnounceHostOnly"] = p.NameAnnounceHostOnly;
    body["NameAnnounceAll"] = p.NameAnnounceAll;
    body["ToneOnExit"] = p.ToneOnExit;
    body["ExitToneHostOnly"] = p.ExitToneHostOnly;
    body["ExitToneOn"] = p.ExitToneOn;
    body["HostRequired"] = p.HostRequired;
    body["MuteAll"] = p.MuteAll;
    body["DialOutEnabled"] = p.DialOutEnabled;
    body["HostJoinedAnnouncementEnabled"] = p.HostJoinedAnnouncementEnabled;
    body["HostLeftAnnouncementEnabled"] = p.HostLeftAnnouncementEnabled;
    // Comes from the account settings, not from the conference preferences.
    body["TollFreeEnabled"] = account.TollFreeEnabled;
    return body;
}

Json::Value RestJsonParser::BuildConferenceModeJson(bool lectureMode)
{
    Json::Value body;
    // Sent as "IsLectureMode"; answers report the mode as "IsLectureModeOn".
    body["IsLectureMode"] = lectureMode;
    return body;
}

Json::Value RestJsonParser::BuildBillingCodeJson(const std::string& billingCode)
{
    Json::Value body;
    body["BillingCode"] = billingCode;
    return body;
}

Json::Value RestJsonParser::BuildMeetingTopicJson(const std::string& topic)
{
    Json::Value body;
    body["MeetingTopic"] = topic;
    return body;
}

Json::Value RestJsonParser::BuildParticipantIdJson(const std::string& participantId)
{
    Json::Value body;
    // Uses the key "ParticipantID", unlike the bodies that send "MeetingParticipantID".
    body["ParticipantID"] = participantId;
    return body;
}

Json::Value RestJsonParser::BuildCallMeJson(const CallMEHost_s& callMe)
{
    // Copies the fields as given, without checking that numbers or codes are filled in.
    Json::Value body;
    body["ConferenceCode"] = callMe.ConferenceCode;
    body["HostCode"] = callMe.HostCode;
    body["AttendeePin"] = callMe.AttendeePin;
    body["BillingCode"] = callMe.BillingCode;
    body["CalledPartyNumber"] = callMe.CalledPartyNumber;
    body["CallingPartyNumber"] = callMe.CallingPartyNumber;
    return body;
}

} // namespace tandrel::rest
