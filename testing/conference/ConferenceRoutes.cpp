/*
 * Answers the conference service's HTTP API from accounts and meetings held in memory, for tests.
 * registerRoutes fills a table of method, path pattern, authentication mode and handler; a typical
 * handler finds its meeting, changes it, counts its version up with touch and answers with a
 * status body. Those versions decide whether a polling client gets the full details or just what
 * changed since the stamp it sends back. The public methods at the end let a test set up and alter
 * the same state while holding m_mutex. The helpers and handlers take no lock themselves, so
 * whoever calls them must hold it.
 */
#include "ConferenceServiceImpl.h"

#include <ctime>
#include <fstream>
#include <random>

namespace kc::testing {

namespace {

// Service status codes the client acts on.
constexpr int kSuccess = 1;
constexpr int kFailure = 0;
constexpr int kNotAuthorised = 2;
constexpr int kMeetingNotStarted = 4;
constexpr int kInvalidParticipant = 5;
constexpr int kInvalidMeeting = 7;
constexpr int kInvalidUserName = 9;
// Marks a details answer that carries changes only; the other details answer has kSuccess.
constexpr int kIncremental = 16;
constexpr int kInvalidViewer = -1;
// Not a status code but the pin that ties the owner's participant to his computer-audio leg.
// Participants carry it as a number, the VOIP configuration as text.
constexpr int kOwnerAttendeePin = 1234;

// The first digit is never 0, as in the service's codes: the share pipeline
// names its nodes by the session id's number, and "01234567" would upload
// under /meetings/1234567/ while viewers follow the text.
std::string digits(std::mt19937& random, int count)
{
    std::uniform_int_distribution<int> digit(0, 9), first(1, 9);
    std::string out;
    for (int i = 0; i < count; ++i)
        out += static_cast<char>('0' + (i == 0 ? first(random) : digit(random)));
    return out;
}

std::string text(const Json::Value& body, const char* key)
{
    // A missing key reads as null, so it gives an empty text, and so does a value of another type:
    // an id sent as the number 5 instead of "5" reads as "".
    const Json::Value& value = body[key];
    return value.isString() ? value.asString() : std::string();
}

// Accepts a text only when the whole of it is a number: "12" gives 12, while "12a" stops after two
// of three characters and gives the fallback. An empty or out-of-range text makes std::stoi throw
// and gives the fallback too.
int toInt(const std::string& text, int fallback = -1)
{
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        return used == text.size() ? value : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

Json::Value participantJson(const MeetingParticipantData& p)
{
    // jsoncpp keeps an object's members sorted by key, so the order of the assignments here has no
    // effect on the order in the answer.
    Json::Value json;
    if (p.attendeePin > 0)
        json["AttendeePin"] = p.attendeePin;
    json["MeetingParticipantID"] = p.id;
    json["FirstName"] = p.firstName;
    json["LastName"] = p.lastName;
    json["Email"] = p.email;
    json["Role"] = p.role;
    json["IPAddress"] = p.ipAddress;
    json["JoinTime"] = p.joinTime;
    json["LeaveTime"] = p.leaveTime;
    json["Muted"] = p.muted;
    json["HandRaised"] = p.handRaised;
    json["IsVideoOn"] = p.videoOn;
    json["VideoSharingID"] = p.videoSharingId;
    json["Type"] = 1;
    // "VideoState" sorts last and completes the participant in the client's walk.
    json["VideoState"] = p.videoState;
    return json;
}

Json::Value phoneParticipantJson(const PhoneParticipantData& p)
{
    Json::Value json;
    if (p.attendeePin > 0)
        json["AttendeePin"] = p.attendeePin;
    json["MeetingParticipantID"] = p.id;
    json["FirstName"] = p.name;
    json["LastName"] = "";
    json["CallingPartyNumber"] = p.callingPartyNumber;
    json["Muted"] = p.muted;
    json["HandRaised"] = p.handRaised;
    json["IsParticipantRemoved"] = p.removed;
    // A leg that left carries its leave time, as the service sends it: the
    // client takes a "ConferenceHost" leg without one as connected.
    if (p.removed)
        json["LeaveTime"] = ConferenceService::Impl::now();
    // Left out when empty, so an ordinary phone leg has no "Role"; addComputerAudioLeg sets one.
    if (!p.role.empty())
        json["Role"] = p.role;
    json["Type"] = 2;
    // No "VideoState": "WebCall" with Type 2 completes a conference participant.
    json["WebCall"] = false;
    return json;
}

// The members an entry of "ILGNumbers" and "ITFSNumbers" carries.
Json::Value accessNumberJson(const DialInEntry& d)
{
    Json::Value json;
    json["CountryCode"] = d.countryCode;
    json["CountryName"] = d.countryName;
    json["Alpha2Code"] = d.alpha2Code;
    json["CityName"] = d.cityName;
    json["TelephoneNumber"] = d.telephoneNumber;
    json["IsPrimary"] = d.isPrimary;
    json["TelephoneNumberFormatted"] = d.telephoneNumberFormatted;
    return json;
}

// An "LGNumbers" entry: "State" and "DisplayCode" only here, since those
// keys fill the local-number slot wherever they stand.
Json::Value dialInJson(const DialInEntry& d)
{
    Json::Value json = accessNumberJson(d);
    json["State"] = d.state;
    json["DisplayCode"] = d.displayCode;
    return json;
}

// One VP8 encoding of the video or screen-share configuration. Written out
// in key order, "Width" comes last: in a screen-share entry it completes it.
Json::Value encodingJson(int width, int height, int bitrate, int bitrateMode, int framerate)
{
    Json::Value json;
    json["Codec"] = "VP8";
    json["Width"] = width;
    json["Height"] = height;
    json["BitrateBPS"] = bitrate;
    json["BitrateMode"] = bitrateMode;
    json["Framerate"] = framerate;
    json["CPUUsed"] = 8;
    return json;
}

// The members of the account and full details answers that describe what the
// meeting offers: toll-free numbers, video and screen-share encodings, file
// transfer limits and the size limit, with the value types the client reads.
void addMeetingOffer(Json::Value& body, const std::string& tollFreeNumber)
{
    DialInEntry tollFree;
    tollFree.telephoneNumber = tollFree.telephoneNumberFormatted = tollFreeNumber;
    tollFree.isPrimary = true;
    // This list and "ScreenShareConfiguration" are appended to, so the function must run once per
    // body; a second call would list both entries twice.
    body["ITFSNumbers"].append(accessNumberJson(tollFree));
    body["ITFSEnabled"] = 1;
    body["ILGEnabled"] = 0;
    body["MaxParticipantCount"] = 100;
    body["FileTransferBWLimitkbps"] = 512;
    body["FileTransferBWLimitTriggerKB"] = 10240;
    body["VideoConfiguration"] = encodingJson(640, 360, 500000, 1, 15);
    Json::Value screen = encodingJson(1920, 1080, 1500000, 0, 5);
    // Both added keys sort before "Width", so "Width" still ends the entry.
    screen["ImageScale"] = 100;
    screen["Quality"] = 80;
    body["ScreenShareConfiguration"].append(screen);
}

// Finds participants who have left as well, so a caller that needs a present one must check
// leaveTime itself. The pointer leads into the meeting's own list: use it before that list
// changes.
MeetingParticipantData* findParticipant(MeetingData& meeting, int id)
{
    for (auto& p : meeting.participants)
        if (p.id == id)
            return &p;
    return nullptr;
}

// Unlike findParticipant this skips legs that are gone, so a removed leg's id counts as unknown:
// hanging up the same leg twice fails the second time.
PhoneParticipantData* findPhoneParticipant(MeetingData& meeting, int id)
{
    for (auto& p : meeting.phoneParticipants)
        if (p.id == id && !p.removed)
            return &p;
    return nullptr;
}

// A participant joining by a request body ("FirstName", "LastName",
// "EmailAddress", "IPAddress"), joined at joinTime; the caller gives id and role.
MeetingParticipantData joiningParticipant(const Json::Value& body, const std::string& joinTime)
{
    MeetingParticipantData p;
    p.firstName = text(body, "FirstName");
    p.lastName = text(body, "LastName");
    p.email = text(body, "EmailAddress");
    p.ipAddress = text(body, "IPAddress");
    p.joinTime = joinTime;
    return p;
}

// Ends the meeting at endTime; everyone still present leaves with it.
void endNow(MeetingData& m, const std::string& endTime)
{
    // Participants who left earlier keep their own leave time, and phone legs are not touched. The
    // version is not counted up here; the caller does that.
    m.ended = true;
    m.endTime = endTime;
    for (auto& p : m.participants)
        if (p.leaveTime.empty())
            p.leaveTime = endTime;
}

int stateOfStep(const std::string& step)
{
    // The position in this table is the state number sent to the client: "reset" is 0, "accept" 2,
    // "stop" 5. Reordering the entries would change the protocol. The route patterns let through
    // just these six words, so -1 does not arise from them.
    static const char* const kSteps[] = {"reset", "request", "accept", "reject", "start", "stop"};
    for (int i = 0; i < 6; ++i)
        if (step == kSteps[i])
            return i;
    return -1;
}

} // namespace

std::string ConferenceService::Impl::now()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    // UTC, without a zone suffix. The resolution is one second, so two changes can share a time
    // text; stampFor adds the version for that reason.
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &tm);
    return buffer;
}

// Keeps two results apart: statusCode goes into the body, http is the transport's code. denied(),
// for example, sends StatusCode 2 with HTTP 403.
ConferenceService::Impl::Reply ConferenceService::Impl::status(int statusCode, const std::string& description,
                                                             int http)
{
    Reply reply;
    reply.http = http;
    reply.body["StatusCode"] = statusCode;
    reply.body["Description"] = description;
    return reply;
}

ConferenceService::Impl::Reply ConferenceService::Impl::denied() const
{
    return status(kNotAuthorised, "The account is not authorised for this meeting.", 403);
}

// The change stamp the client echoes as "LastUpdateTime": a time text made
// unique per version, so that any stamp maps back to the version it named.
std::string ConferenceService::Impl::stampFor(std::uint64_t version)
{
    // Asking again for a version returns the text made the first time, so a meeting that has not
    // changed keeps its stamp although the clock moves on. Version 7 gives the time text followed
    // by ".7", and both maps are filled together so that the stamp can be turned back into 7.
    const auto known = m_stampOfVersion.find(version);
    if (known != m_stampOfVersion.end())
        return known->second;
    std::string stamp = now() + "." + std::to_string(version);
    m_stampOfVersion[version] = stamp;
    m_versionOfStamp[stamp] = version;
    return stamp;
}

// Gives the next version to one of the meeting's two counters. A meeting change makes clients with
// an older stamp fetch the full answer; a conference change lets them have the incremental one.
// The number runs across all meetings, so no two changes share it. Some handlers write m_version +
// 1 into a leg before calling this, which holds only if no other touch comes in between.
std::uint64_t ConferenceService::Impl::touch(MeetingData& meeting, bool meetingChanged)
{
    ++m_version;
    if (meetingChanged)
        meeting.meetingVersion = m_version;
    else
        meeting.conferenceVersion = m_version;
    return m_version;
}

// Returns the meeting, or nullptr with refusal filled in; refusal is left alone on success. The
// owner check applies to calls that come with an account, and an account reaches just the meeting
// it owns. A call without one, possible on Auth::Optional paths, is looked up by session id alone.
MeetingData* ConferenceService::Impl::meetingFor(Call& call, const std::string& sessionId, Reply& refusal)
{
    const auto it = m_meetings.find(sessionId);
    if (it == m_meetings.end()) {
        refusal = status(kInvalidMeeting, "Invalid meeting.");
        return nullptr;
    }
    // Both sides are normalised addresses, since addAccount stores the same normalised text in the
    // account and in ownerEmail; a plain comparison is enough.
    if (call.account && call.account->data.email != it->second.ownerEmail) {
        refusal = denied();
        return nullptr;
    }
    return &it->second;
}

Json::Value ConferenceService::Impl::meetingServersJson() const
{
    // Typed as an array from the start, so that with no servers configured the answer holds an
    // empty list and not null.
    Json::Value list(Json::arrayValue);
    for (const MeetingServerEntry& s : m_options.meetingServers) {
        Json::Value json;
        json["BaseUrl"] = s.baseUrl;
        json["ServerName"] = s.serverName;
        json["Key1"] = s.key1;
        json["Key2"] = s.key2;
        json["HeaderKey1"] = s.headerKey1;
        json["HeaderKey2"] = s.headerKey2;
        json["SecurityToken1"] = s.securityToken1;
        json["SecurityToken2"] = s.securityToken2;
        json["JWToken"] = s.jwToken;
        // A JavaScript object text with unquoted keys, not JSON. The values are inserted as they
        // are, so neither may contain a double quote.
        json["FirebaseConfigWeb"] = "{apiKey:\"" + s.apiKey + "\",databaseURL:\"" + s.baseUrl + "\"}";
        json["PayloadSize"] = s.payloadSize;
        json["IsPrimary"] = s.isPrimary;
        // "ServerTypeID" sorts last and completes the entry.
        json["ServerTypeID"] = s.serverTypeId;
        list.append(json);
    }
    return list;
}

// Builds the sign-in answer from the stored account alone. The meeting's live state, such as its
// participants or locks, is not in it; clients get that from detailsJson.
Json::Value ConferenceService::Impl::accountJson(const StoredAccount& stored)
{
    const AccountData& a = stored.data;
    Json::Value body;
    body["User"]["FirstName"] = a.firstName;
    body["User"]["LastName"] = a.lastName;
    body["User"]["Email"] = a.email;
    body["User"]["AccountID"] = a.accountId;
    // The meeting's account, outside "User".
    body["AccountID"] = a.accountId;
    body["User"]["mobilephone"] = a.mobilePhone;
    body["User"]["workphone"] = a.workPhone;
    body["Access"]["IsTandrelEnabled"] = a.tandrelEnabled;
    body["Access"]["IsPellinorEnabled"] = a.pellinorEnabled;
    body["Access"]["VideoCallEnabled"] = a.videoCallEnabled;
    body["IsBillingCodeEnabled"] = a.billingCodeEnabled;
    body["MeetingCodes"]["SessionID"] = a.sessionId;
    body["MeetingCodes"]["ConferenceCode"] = a.conferenceCode;
    body["MeetingCodes"]["HostCode"] = a.hostCode;
    body["MeetingCodes"]["GuestSpeakerCode"] = a.guestSpeakerCode;
    body["Meeting"]["MeetingID"] = a.meetingId;
    body["Meeting"]["MeetingTopic"] = a.meetingTopic;
    body["Meeting"]["ViewerURL"] = viewerUrl(a.sessionId);
    body["MeetingServerList"] = meetingServersJson();
    body["PrimaryChannelJWToken"] = m_options.primaryChannelJWToken;
    body["SecondaryChannelJWToken"] = m_options.secondaryChannelJWToken;
    body["TollNumber"] = a.tollNumber;
    body["TollFreeNumber"] = a.tollFreeNumber;
    body["TollEnabled"] = 1;
    body["TollFreeEnabled"] = 1;
    Json::Value numbers(Json::arrayValue);
    for (const DialInEntry& d : a.dialIn)
        numbers.append(dialInJson(d));
    // With no numbers the key is left out rather than sent as an empty list. Accounts made by
    // addAccount have at least one entry.
    if (!numbers.empty())
        body["LGNumbers"] = numbers;
    body["Meeting"]["MeetingDurationMins"] = 0; // no time limit
    addMeetingOffer(body, a.tollFreeNumber);
    body["StatusCode"] = kSuccess;
    body["Description"] = "Success";
    return body;
}

// Full answer: everything, StatusCode 1. Incremental answer (StatusCode 16):
// only the conference state and the phone participants changed after `since`.
Json::Value ConferenceService::Impl::detailsJson(MeetingData& m, bool full, std::uint64_t since)
{
    // A meeting that was never started and one that has ended both report false here; the answer
    // is still given.
    const bool running = m.started && !m.ended;
    Json::Value body;
    body["IsRunning"] = running;
    body["ConferenceTitle"] = m.topic;
    body["MuteAll"] = m.muteAll;
    body["IsMuteAll"] = m.muteAll;
    body["Locked"] = m.conferenceLocked;
    body["IsLectureModeOn"] = m.lectureMode;
    body["IsRecording"] = m.recording;
    body["RecordState"] = m.recordState;
    // The totals cover the legs present now, whichever of them the answer lists. With three legs,
    // one removed and one of the others muted, active is 2, muted 1 and unmuted 1, even if an
    // incremental answer lists a single leg.
    int active = 0, muted = 0;
    Json::Value phones(Json::arrayValue);
    for (const PhoneParticipantData& p : m.phoneParticipants) {
        if (!p.removed) {
            ++active;
            muted += p.muted ? 1 : 0;
        }
        // A full answer replaces what the client knows, so legs that are gone can simply be
        // missing. An incremental one must name them: with since 7, a leg removed in version 8 is
        // listed with "IsParticipantRemoved" true, while a leg last changed in version 7 is not.
        if (full ? !p.removed : p.changed > since)
            phones.append(phoneParticipantJson(p));
    }
    if (!phones.empty())
        body["ConferenceParticipants"] = phones;
    body["TotalActiveAttendees"] = active;
    body["AttendeesMuted"] = muted;
    body["AttendeesUnmuted"] = active - muted;
    // The stamp names the newer of the two versions. With meetingVersion 5 and conferenceVersion 9
    // the client gets the stamp of 9; sent back unchanged it is not older than 5, so the next
    // answer is incremental.
    body["ConferenceLastUpdateTime"] = stampFor(std::max(m.meetingVersion, m.conferenceVersion));
    body["Description"] = "Success";
    body["StatusCode"] = full ? kSuccess : kIncremental;
    // From here on the members belong to the full answer. A change to any of them must be marked
    // as a meeting change, or polling clients would not receive it.
    if (!full)
        return body;

    body["MeetingCodes"]["SessionID"] = m.sessionId;
    body["MeetingCodes"]["ConferenceCode"] = m.conferenceCode;
    // This reference stays valid while more members are added to body below, because jsoncpp
    // stores members in a std::map.
    Json::Value& meeting = body["Meeting"];
    meeting["MeetingID"] = m.meetingId;
    meeting["MeetingTopic"] = m.topic;
    meeting["ViewerURL"] = viewerUrl(m.sessionId);
    meeting["IsMeetingLocked"] = m.meetingLocked;
    meeting["IsPaused"] = false;
    meeting["IsSendKeyframe"] = false;
    meeting["StartTime"] = m.startTime;
    meeting["EndTime"] = m.endTime;
    meeting["ScreenSharingStatus"] = m.screenSharing;
    meeting["ScreenSharingID"] = m.screenSharingId;
    meeting["PresenterParticipantID"] = m.presenterParticipantId;
    meeting["RecordingStatus"] = m.meetingRecording ? 1 : 0;
    Json::Value people(Json::arrayValue);
    int present = 0;
    for (const MeetingParticipantData& p : m.participants) {
        // Participants who left stay in the list with their "LeaveTime", but "ParticipantCount"
        // counts those still present: three entries with one left give 2.
        people.append(participantJson(p));
        present += p.leaveTime.empty() ? 1 : 0;
    }
    meeting["ParticipantCount"] = present;
    if (!m_options.fileShareUrl.empty()) {
        meeting["FileShareURL"] = m_options.fileShareUrl;
        meeting["FileShareSecurityToken"] = m_options.fileShareToken;
    }
    if (!people.empty())
        body["MeetingParticipants"] = people;
    body["MeetingServerList"] = meetingServersJson();
    meeting["MeetingDurationMins"] = 0;
    // The offer depends on the owner's toll-free number; when no account has that address, the
    // whole block is left out.
    const auto owner = m_accounts.find(m.ownerEmail);
    if (owner != m_accounts.end())
        addMeetingOffer(body, owner->second.data.tollFreeNumber);
    Json::Value& control = body["RemoteControl"];
    control["RemoteCtrlSessionState"] = m.remoteCtrlState;
    control["RemoteCtrlParticipantID"] = m.remoteCtrlParticipantId;
    // The key is left out while no id is set, so the client never sees an empty session id.
    if (!m.remoteCtrlSessionId.empty())
        control["RemoteCtrlSessionID"] = m.remoteCtrlSessionId;
    control["PresenterRoleSessionState"] = m.presenterRoleState;
    control["PresenterRoleParticipantID"] = m.presenterRoleParticipantId;
    return body;
}

void ConferenceService::Impl::registerRoutes()
{
    // Compiles the pattern once, at registration; std::regex throws on a malformed one, so a
    // mistake shows at start and not at the first request.
    const auto add = [this](const char* method, const char* pattern, Auth auth, Handler handler) {
        m_routes.push_back({method, std::regex(pattern), auth, std::move(handler)});
    };
    // Shorthand for the many paths that address one meeting by its session id.
    const auto inMeeting = [this](Call& call, int group, const std::function<Reply(MeetingData&)>& body) {
        // Looks up the meeting named by the given capture group and runs body on it, or returns
        // the refusal without running body. Handlers built on it can therefore take the meeting's
        // existence and the owner check as settled.
        Reply refusal;
        MeetingData* meeting = meetingFor(call, call.match[group].str(), refusal);
        return meeting ? body(*meeting) : refusal;
    };
    // The handlers outlive registerRoutes, so they must capture this and the other local helpers
    // by value; a reference would dangle once the function returns.
    const auto ok = [] { return status(kSuccess, "Success"); };
    // A path that only needs the addressed meeting to exist and answers success.
    const auto meetingKnown = [=](Call& call) { return inMeeting(call, 1, [=](MeetingData&) { return ok(); }); };
    // A path that only changes the addressed meeting and answers success.
    enum class Marks { Nothing, Meeting, Conference };
    // Registers a path that cannot fail once its meeting is found. Group 1 of the pattern must be
    // the session id. apply runs before touch, and Marks::Nothing skips touch, so polling clients
    // are not told of such a change.
    const auto change = [=](const char* method, const char* pattern, Marks marks,
                            std::function<void(Call&, MeetingData&)> apply) {
        add(method, pattern, Auth::Required, [=](Call& call) {
            // Capturing call by reference is fine here, unlike in the outer handler, because this
            // inner function runs before the handler returns.
            return inMeeting(call, 1, [=, &call](MeetingData& m) {
                apply(call, m);
                if (marks != Marks::Nothing)
                    touch(m, marks == Marks::Meeting);
                return ok();
            });
        });
    };

    // Account and identity.
    add("GET", "/api/account/detail", Auth::Required,
        [this](Call& call) { return Reply{200, accountJson(*call.account)}; });
    add("GET", "/api/account/([^/]+)/(password/recover|video/enable)", Auth::Optional, [this](Call& call) {
        // Accounts are keyed by normalised address, so the path's text is normalised before the
        // lookup.
        const auto it = m_accounts.find(normalisedEmail(call.match[1].str()));
        if (it == m_accounts.end())
            return status(kInvalidUserName, "Invalid user name.");
        // "password/recover" changes nothing: it answers success for a known account and
        // kInvalidUserName for an unknown one.
        if (call.match[2].str() == "video/enable")
            it->second.data.videoCallEnabled = true;
        return status(kSuccess, "Success");
    });
    add("POST", "/api/meeting/idp/token/validate", Auth::Optional, [this](Call& call) {
        const auto it = m_idpTokens.find(text(call.json, "Token"));
        // An unknown token is turned into "no account", so the one test below covers it along with
        // a token whose account is missing. The stored address is used as the account key as it
        // stands and must already be normalised.
        const auto account = it == m_idpTokens.end() ? m_accounts.end() : m_accounts.find(it->second);
        if (account == m_accounts.end()
            || account->second.data.identityProviderId != text(call.json, "IdentityProviderID"))
            return status(kNotAuthorised, "Invalid identity provider token.");
        Reply reply = status(kSuccess, "Success");
        reply.body["IDPUserEmail"] = account->second.data.email;
        reply.body["APIToken"] = account->second.data.apiToken;
        return reply;
    });
    add("POST", "/api/meeting/idp/get", Auth::Optional, [this](Call& call) {
        const auto it = m_accounts.find(normalisedEmail(text(call.json, "EmailAddress")));
        // An account without an identity provider gets the same answer as an unknown address.
        if (it == m_accounts.end() || it->second.data.identityProviderId.empty())
            return status(kInvalidUserName, "No identity provider for this e-mail address.");
        Reply reply = status(kSuccess, "Success");
        reply.body["IdentityProviderID"] = it->second.data.identityProviderId;
        return reply;
    });
    add("GET", "/api/meeting/participant/([^/]+)/([^/]+)/jwtoken/get", Auth::Required, [=](Call& call) {
        // The participant id in the path is not looked up; the tokens are the configured ones and
        // the same for each participant.
        return inMeeting(call, 1, [this](MeetingData&) {
            Reply reply = status(kSuccess, "Success");
            reply.body["PrimaryChannelJWToken"] = m_options.primaryChannelJWToken;
            reply.body["SecondaryChannelJWToken"] = m_options.secondaryChannelJWToken;
            // The key comes from the first configured server; with none configured it is empty.
            const std::string key = m_options.meetingServers.empty() ? "" : m_options.meetingServers.front().apiKey;
            reply.body["FirebaseConfigWeb"] = "{apiKey:\"" + key + "\"}";
            return reply;
        });
    });
    add("POST", "/api/meeting/participant/([^/]+)/([^/]+)/([^/]+)/jwtokens/refresh", Auth::Required,
        meetingKnown);

    // Viewer paths: sent without credentials.
    add("POST", "/api/viewer/participant/add", Auth::Optional, [this](Call& call) {
        const auto it = m_meetings.find(text(call.json, "SessionID"));
        // A viewer can join only a running meeting. Unknown, not yet started and ended all give
        // the same code, -1.
        if (it == m_meetings.end() || !it->second.started || it->second.ended)
            return status(kInvalidViewer, "Invalid meeting viewer.");
        MeetingParticipantData p = joiningParticipant(call.json, now());
        p.id = newParticipantId();
        p.role = "Viewer";
        // The detail and remove paths for viewers test this flag, not the role text, so an id
        // handed out by the signed-in join is refused there.
        p.viewer = true;
        it->second.participants.push_back(p);
        // A meeting change, because participants are listed in the full answer only.
        touch(it->second, true);
        Reply reply = status(kSuccess, "Success");
        reply.body["MeetingParticipantID"] = p.id;
        return reply;
    });
    add("POST", "/api/viewer/([^/]+)/meeting/detail", Auth::Optional, [this](Call& call) {
        const auto it = m_meetings.find(call.match[1].str());
        // A missing id, or one not sent as text, becomes -1 and not 0, so it is not mistaken for a
        // presenter that has yet to join.
        const int asking = toInt(text(call.json, "MeetingParticipantID"));
        MeetingParticipantData* viewer = it == m_meetings.end() ? nullptr : findParticipant(it->second, asking);
        // Participant 0: a remote presenter that has not joined yet reads the
        // running meeting it was launched for.
        const bool notJoined = asking == 0 && it != m_meetings.end() && it->second.started;
        // An unknown meeting always returns here: viewer is then null and notJoined false. The
        // lines below may therefore use the iterator. A viewer who has left is refused as well.
        if (!notJoined && (!viewer || !viewer->viewer || !viewer->leaveTime.empty()))
            return status(kInvalidViewer, "Invalid meeting viewer.");
        // Needed for both kinds of caller: started stays true after the end, so notJoined alone
        // would let an ended meeting through.
        if (it->second.ended)
            return status(kInvalidViewer, "Invalid meeting viewer.");
        return Reply{200, detailsJson(it->second, true, 0)};
    });
    add("POST", "/api/viewer/([^/]+)/participant/([^/]+)/remove", Auth::Optional, [this](Call& call) {
        const auto it = m_meetings.find(call.match[1].str());
        MeetingParticipantData* viewer = it == m_meetings.end()
            ? nullptr : findParticipant(it->second, toInt(call.match[2].str()));
        // viewer is null when the meeting is unknown, so this one test also guards the use of the
        // iterator below.
        if (!viewer || !viewer->viewer)
            return status(kInvalidViewer, "Invalid meeting viewer.");
        // There is no check for an earlier leave: a repeated removal succeeds again and moves the
        // leave time on.
        viewer->leaveTime = now();
        touch(it->second, true);
        return status(kSuccess, "Success");
    });

    // Crash log: kept decoded, and written under the state folder when there is one.
    add("POST", "/api/crashlog/upload", Auth::Optional, [this](Call& call) {
        const auto zip = decodeBase64(text(call.json, "Data"));
        // Decoded first, so that a bad upload is refused before anything is stored or written.
        if (!zip)
            return status(kFailure, "The crash log is not valid Base64.");
        CrashLogUpload upload{text(call.json, "EmailAddress"), text(call.json, "Description"), *zip, {}};
        if (!m_options.stateDir.empty()) {
            // Numbered by the logs already held, so the first becomes crashlog-1.zip. The count
            // must be read before the new log is added below.
            upload.storedPath = m_options.stateDir + "/crashlog-" + std::to_string(m_crashLogs.size() + 1) + ".zip";
            std::ofstream(upload.storedPath, std::ios::binary) << upload.zip;
        }
        m_crashLogs.push_back(std::move(upload));
        return status(kSuccess, "Crash log uploaded.");
    });

    // Meeting lifecycle.
    add("POST", "/api/meeting/([^/]+)/start", Auth::Required, [=](Call& call) {
        return inMeeting(call, 1, [this](MeetingData& m) {
            // Lets a test play a meeting that is already open in another place: the start is
            // refused and nothing changes.
            if (m.runningElsewhere)
                return status(kFailure, "Meeting Already Started");
            // A first start or a restart after the end begins with empty lists and a new start
            // time. Starting a meeting that is already running keeps its participants and its
            // start time, and still answers success. The flags are set after this test because it
            // reads their old values.
            if (!m.started || m.ended) {
                m.participants.clear();
                m.phoneParticipants.clear();
                m.startTime = now();
                m.endTime.clear();
            }
            m.started = true;
            m.ended = false;
            touch(m, true);
            return status(kSuccess, "Success");
        });
    });
    add("GET", "/api/meeting/([^/]+)/end", Auth::Required, [=](Call& call) {
        return inMeeting(call, 1, [this](MeetingData& m) {
            // Ending twice fails the second time, so the first end time stands.
            if (!m.started || m.ended)
                return status(kMeetingNotStarted, "Meeting not started.");
            endNow(m, now());
            touch(m, true);
            return status(kSuccess, "Success");
        });
    });
    add("GET", "/api/meeting/([^/]+)/detail", Auth::Optional,
        [=](Call& call) { return inMeeting(call, 1, [this](MeetingData& m) { return Reply{200, detailsJson(m, true, 0)}; }); });
    add("POST", "/api/conference/([^/]+)/([^/]+)/detail/version/1", Auth::Optional, [=](Call& call) {
        return inMeeting(call, 1, [this, &call](MeetingData& m) {
            if (m.conferenceCode != call.match[2].str())
                return status(kInvalidMeeting, "Invalid conference code.");
            const auto since = m_versionOfStamp.find(text(call.json, "LastUpdateTime"));
            // Full when the stamp is unknown, as on a first request with an empty text, or when
            // the meeting changed after it. Suppose the stamp means version 7: with meetingVersion
            // 5 and conferenceVersion 9 the answer is incremental and lists legs changed in 8 or
            // 9; with meetingVersion 8 it is full.
            const bool full = since == m_versionOfStamp.end() || m.meetingVersion > since->second;
            return Reply{200, detailsJson(m, full, full ? 0 : since->second)};
        });
    });
    add("POST", "/api/meeting/participant/add", Auth::Required, [this](Call& call) {
        Reply refusal;
        // The session id is in the body here, not in the path, so meetingFor is called directly
        // instead of through inMeeting.
        MeetingData* m = meetingFor(call, text(call.json, "SessionID"), refusal);
        if (!m)
            return refusal;
        if (!m->started || m->ended)
            return status(kMeetingNotStarted, "Meeting not started.");
        MeetingParticipantData p = joiningParticipant(call.json, now());
        p.id = newParticipantId();
        // ownerEmail is stored normalised, so the address sent must be normalised too, or the
        // owner joining with different spelling would become an attendee.
        p.role = normalisedEmail(p.email) == m->ownerEmail ? "Host" : "Attendee";
        // The owner's participant carries, from the join on, the pin his VOIP
        // configuration hands out: his computer-audio leg dials in with it.
        if (p.role == "Host")
            p.attendeePin = kOwnerAttendeePin;
        // The list gets a copy, so id, role and pin must all be set before this line.
        m->participants.push_back(p);
        touch(*m, true);
        Reply reply = status(kSuccess, "Success");
        reply.body["MeetingParticipantID"] = p.id;
        return reply;
    });
    add("GET", "/api/meeting/participant/([^/]+)/([^/]+)/remove", Auth::Required, [=](Call& call) {
        return inMeeting(call, 1, [this, &call](MeetingData& m) {
            MeetingParticipantData* p = findParticipant(m, toInt(call.match[2].str()));
            // Unlike the viewer's removal, a second one is refused here and the first leave time
            // stays.
            if (!p || !p->leaveTime.empty())
                return status(kInvalidParticipant, "Invalid meeting participant.");
            p->leaveTime = now();
            touch(m, true);
            return status(kSuccess, "Success");
        });
    });
    add("POST", "/api/conference/([^/]+)/voip/([^/]*)/detail", Auth::Required, [=](Call& call) {
        return inMeeting(call, 1, [this](MeetingData& m) {
            Reply reply = status(kSuccess, "Success");
            Json::Value& body = reply.body;
            body["AttendeePin"] = std::to_string(kOwnerAttendeePin);
            body["VOIPCallID"] = m.conferenceCode;
            body["IsVOIPEnabled"] = false;
            body["IsTurnMandatory"] = false;
            // Configured members come last and replace the defaults above: a configuration with
            // "IsVOIPEnabled" true overrides the false. With nothing configured the loop does not
            // run.
            for (const auto& key : m_options.voipConfiguration.getMemberNames())
                body[key] = m_options.voipConfiguration[key];
            return reply;
        });
    });
    add("GET", "/api/conference/([^/]+)/([^/]+)/(end|status)", Auth::Required, [=](Call& call) {
        return inMeeting(call, 1, [this, &call](MeetingData& m) {
            if (call.match[3].str() == "end") {
                // Takes all phone legs out of the conference but leaves the meeting running, so
                // "IsRunning" below can still be true after "end". With m_version at 7 the legs
                // are marked 8, and the touch that follows makes the version 8; a client that
                // holds the stamp of 7 then gets them in its incremental answer.
                for (auto& p : m.phoneParticipants)
                    p.removed = true, p.changed = m_version + 1;
                touch(m, false);
            }
            Reply reply = status(kSuccess, "Success");
            reply.body["IsRunning"] = m.started && !m.ended;
            return reply;
        });
    });

    // Meeting settings and conference control.
    change("POST", "/api/meeting/([^/]+)/billingcode/update", Marks::Nothing,
           [](Call& call, MeetingData& m) { m.billingCode = text(call.json, "BillingCode"); });
    // A request without "MeetingTopic" sets an empty topic. Marked as a meeting change because
    // "MeetingTopic" is part of the full answer.
    change("POST", "/api/meeting/([^/]+)/topic/set", Marks::Meeting,
           [](Call& call, MeetingData& m) { m.topic = text(call.json, "MeetingTopic"); });
    // Locks the meeting, which the full answer reports as "IsMeetingLocked"; the conference path
    // below sets a separate flag, reported as "Locked" in both answers.
    change("GET", "/api/meeting/([^/]+)/(lock|unlock)", Marks::Meeting,
           [](Call& call, MeetingData& m) { m.meetingLocked = call.match[2].str() == "lock"; });
    add("GET", "/api/conference/([^/]+)/([^/]+)/(lock|unlock|muteall|unmuteall|lowerallhands)", Auth::Required,
        [=](Call& call) {
            return inMeeting(call, 1, [=, &call](MeetingData& m) {
                const std::string action = call.match[3].str();
                if (action == "lock" || action == "unlock") {
                    m.conferenceLocked = action == "lock";
                } else if (action == "lowerallhands") {
                    // Only legs whose hand was up are marked as changed, so the next incremental
                    // answer does not repeat the others.
                    for (auto& p : m.phoneParticipants)
                        if (!p.removed && p.handRaised)
                            p.handRaised = false, p.changed = m_version + 1;
                } else {
                    // Mutes or unmutes every present leg and marks it as changed, even one that
                    // was already in that state.
                    m.muteAll = action == "muteall";
                    for (auto& p : m.phoneParticipants)
                        if (!p.removed)
                            p.muted = m.muteAll, p.changed = m_version + 1;
                }
                // Must follow the loops directly: they wrote m_version + 1 into the legs, and this
                // call makes that number the current version.
                touch(m, false);
                return ok();
            });
        });
    add("POST", "/api/conference/([^/]+)/([^/]+)/conferencemode", Auth::Required, [=](Call& call) {
        return inMeeting(call, 1, [=, &call](MeetingData& m) {
            // This path does not use change because it can refuse: the text "true" or a missing
            // member is an error and leaves the mode as it was.
            if (!call.json["IsLectureMode"].isBool())
                return status(kFailure, "IsLectureMode must be a boolean.");
            m.lectureMode = call.json["IsLectureMode"].asBool();
            touch(m, false);
            return ok();
        });
    });
    // The custom information and the conference settings appear in no details answer, so no
    // version is counted up for them; a test reads them from the meeting's data.
    change("POST", "/api/account/([^/]+)/customize", Marks::Nothing,
           [](Call& call, MeetingData& m) { m.customInfo = call.json; });
    change("POST", "/api/account/conference/([^/]+)/([^/]+)/settings/set", Marks::Nothing,
           [](Call& call, MeetingData& m) { m.conferenceSettings = call.json; });
    // Sets the meeting's own recording flag, sent as "RecordingStatus" in the full answer. The
    // conference recording below is separate and has its own state number.
    change("GET", "/api/meeting/record/ext/([^/]+)/([^/]+)/(start|stop)", Marks::Meeting,
           [](Call& call, MeetingData& m) { m.meetingRecording = call.match[3].str() == "start"; });
    // The kind follows an empty segment: ".../record/S//Audio/start"; none: ".../record/S//start".
    add("GET", "/api/meeting/record/([^/]+)//(?:(Audio|Video|AudioVideo)/)?(start|stop)", Auth::Required,
        [=](Call& call) {
            return inMeeting(call, 1, [=, &call](MeetingData& m) {
                const std::string kind = call.match[2].str();
                // The pattern lets a path without a kind through on purpose: its unmatched group
                // reads as an empty text, and the client gets a failure body from here.
                if (kind.empty())
                    return status(kFailure, "Unknown recording option.");
                const bool start = call.match[3].str() == "start";
                m.recording = start;
                // Any stop gives 0, whatever the kind; a start gives 1 for Audio, 2 for Video and
                // 3 for AudioVideo.
                m.recordState = !start ? 0 : kind == "Audio" ? 1 : kind == "Video" ? 2 : 3;
                // A conference change is enough, since "IsRecording" and "RecordState" are in the
                // incremental answer too.
                touch(m, false);
                return ok();
            });
        });

    // Phone participants.
    add("GET", "/api/conference/participant/([^/]+)/([^/]+)/([^/]+)/call/(mute|unmute|lowerhand|unmuteandlowerhand|hangup)",
        Auth::Required, [=](Call& call) {
            return inMeeting(call, 1, [=, &call](MeetingData& m) {
                PhoneParticipantData* p = findPhoneParticipant(m, toInt(call.match[3].str()));
                if (!p)
                    return status(kInvalidParticipant, "Invalid conference participant.");
                const std::string action = call.match[4].str();
                // The actions are tested one after the other, not as exclusive cases:
                // "unmuteandlowerhand" passes both tests below, which sets muted to false and
                // lowers the hand.
                if (action == "hangup")
                    p->removed = true;
                if (action == "mute" || action == "unmute" || action == "unmuteandlowerhand")
                    p->muted = action == "mute";
                if (action == "lowerhand" || action == "unmuteandlowerhand")
                    p->handRaised = false;
                // The leg takes the version that touch returns, so the next incremental answer
                // lists it, also after a hangup.
                p->changed = touch(m, false);
                return ok();
            });
        });
    add("POST", "/api/conference/([^/]+)/callme", Auth::Required, [=](Call& call) {
        return inMeeting(call, 1, [=, &call](MeetingData& m) {
            if (text(call.json, "ConferenceCode") != m.conferenceCode)
                return status(kInvalidMeeting, "Invalid conference code.");
            PhoneParticipantData p;
            p.id = newParticipantId();
            p.name = "Host phone";
            p.callingPartyNumber = text(call.json, "CalledPartyNumber");
            // touch runs before the leg is added because the copy put into the list must already
            // carry the new version. The leg counts as connected at once; nothing is dialled.
            p.changed = touch(m, false);
            m.phoneParticipants.push_back(p);
            return ok();
        });
    });

    // Screen share, camera, remote control and presenter role.
    add("POST", "/api/meeting/screensharing/ext/([^/]+)/start", Auth::Required, [=](Call& call) {
        return inMeeting(call, 1, [this, &call](MeetingData& m) {
            m.screenSharing = true;
            // Camera streams draw from the same counter, so a screen share and a video never have
            // the same number. This one is kept and sent as text, the camera's as a number.
            m.screenSharingId = std::to_string(m_nextSharingId++);
            m.presenterParticipantId = text(call.json, "ParticipantID");
            touch(m, true);
            Reply reply = status(kSuccess, "Success");
            reply.body["ScreenSharingID"] = m.screenSharingId;
            return reply;
        });
    });
    // Clears the id and the presenter along with the flag, so the next full answer no longer names
    // a share that has ended.
    change("GET", "/api/meeting/screensharing/ext/([^/]+)/stop", Marks::Meeting, [](Call&, MeetingData& m) {
        m.screenSharing = false;
        m.screenSharingId.clear();
        m.presenterParticipantId.clear();
    });
    // Answers success without looking up the meeting and stores nothing; "IsPaused" in the details
    // is always false.
    add("GET", "/api/meeting/screensharing/([^/]+)/pause", Auth::Required, [=](Call&) { return ok(); });
    add("GET", "/api/meeting/participant/([^/]+)/([^/]+)/camera/(start|stop)", Auth::Required, [=](Call& call) {
        return inMeeting(call, 1, [this, &call](MeetingData& m) {
            MeetingParticipantData* p = findParticipant(m, toInt(call.match[2].str()));
            if (!p)
                return status(kInvalidParticipant, "Invalid meeting participant.");
            const bool start = call.match[3].str() == "start";
            p->videoOn = start;
            // Each start gets a new id, even if the camera was already on; -1 means that there is
            // no stream. The id is returned for a start only.
            p->videoSharingId = start ? m_nextSharingId++ : -1;
            p->videoState = start ? 1 : 0;
            touch(m, true);
            Reply reply = status(kSuccess, "Success");
            if (start)
                reply.body["VideoSharingID"] = p->videoSharingId;
            return reply;
        });
    });
    // Remote control names no session: it acts on the signed-in account's meeting.
    add("GET", "/api/meeting/remotecontrol/([^/]+)/(reset|request|accept|reject|start|stop)", Auth::Required,
        [this](Call& call) {
            // The account is used without a null test, which relies on Auth::Required having
            // supplied one.
            const auto it = m_meetings.find(call.account->data.sessionId);
            if (it == m_meetings.end())
                return status(kInvalidMeeting, "Invalid meeting.");
            it->second.remoteCtrlState = stateOfStep(call.match[2].str());
            // A participant text that is not a number becomes 0 here, not the -1 that toInt gives
            // by default.
            it->second.remoteCtrlParticipantId = toInt(call.match[1].str(), 0);
            touch(it->second, true);
            return status(kSuccess, "Success");
        });
    change("GET", "/api/meeting/role/presenter/([^/]+)/([^/]+)/(reset|request|accept|reject|start|stop)",
           Marks::Meeting, [](Call& call, MeetingData& m) {
               // Group 1 is the session, 2 the participant and 3 the step, whereas the
               // remote-control path above has the participant in group 1.
               m.presenterRoleState = stateOfStep(call.match[3].str());
               m.presenterRoleParticipantId = toInt(call.match[2].str(), 0);
           });

    // Statistics: recorded with the request; the viewer's upload carries no credentials.
    add("POST", "/api/meeting/statistics/([^/]+)/[^/]+/[^/]+/[^/]+/screenshare/receive/save", Auth::Optional,
        meetingKnown);
    // Only the session id is used: the handler checks that the meeting exists and is the caller's,
    // and does not read the figures. The other path segments may be any text without a slash.
    add("POST", "/api/meeting/statistics/([^/]+)/[^/]+/[^/]+/[^/]+/(screenshare/transmit|video/transmit|video/receive)/save",
        Auth::Required, meetingKnown);
    add("POST", "/api/meeting/statistics/([^/]+)/[^/]+/[^/]+/(meeting|audio)/save", Auth::Required,
        meetingKnown);
}

// Registers an account together with its meeting and returns the completed copy. Callers need that
// copy, as it holds the session id, the conference code and the meeting id generated where they
// were left empty or 0.
AccountData ConferenceService::addAccount(AccountData account)
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    std::random_device seed;
    std::mt19937 random(seed());
    // Comes first because the normalised address is the account's key, the bearer token's value,
    // the meeting's owner and an input of the password hash. All of them must hold the same text.
    account.email = normalisedEmail(account.email);
    if (account.sessionId.empty())
        account.sessionId = digits(random, 8); // shown and dialled as 123-45-678
    if (account.conferenceCode.empty())
        account.conferenceCode = digits(random, 8);
    if (account.meetingId == 0)
        account.meetingId = m_impl->m_nextMeetingId++;
    // Gives an account without numbers one primary entry made from its toll number, so the sign-in
    // answer always has an "LGNumbers" list.
    if (account.dialIn.empty())
        account.dialIn.push_back({1, "NY", "US", "New York", account.tollNumber, account.tollNumber, true});
    if (!account.apiToken.empty())
        m_impl->m_bearerTokens[account.apiToken] = account.email;
    m_impl->m_accounts[account.email] = {account, passwordHash(account.email, account.password)};

    // Creates the meeting, or takes up the existing one when the session id is already known. In
    // that case the codes, the owner and the topic are replaced, while participants and running
    // state stay.
    MeetingData& meeting = m_impl->m_meetings[account.sessionId];
    meeting.sessionId = account.sessionId;
    meeting.conferenceCode = account.conferenceCode;
    meeting.meetingId = account.meetingId;
    meeting.ownerEmail = account.email;
    meeting.topic = account.meetingTopic;
    m_impl->touch(meeting, true);
    return account;
}

// Returns a copy made under the lock: it does not follow later changes, and altering it has no
// effect on the service.
std::optional<AccountData> ConferenceService::account(const std::string& email) const
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    const auto it = m_impl->m_accounts.find(normalisedEmail(email));
    if (it == m_impl->m_accounts.end())
        return std::nullopt;
    return it->second.data;
}

// A copy as well; use updateMeeting to change the meeting itself.
std::optional<MeetingData> ConferenceService::meeting(const std::string& sessionId) const
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    const auto it = m_impl->m_meetings.find(sessionId);
    if (it == m_impl->m_meetings.end())
        return std::nullopt;
    return it->second;
}

// The way for a test to change a meeting from outside. change runs with m_mutex held, so it must
// not call the public methods here that lock it, since std::mutex is not recursive. An unknown
// session returns false without running change.
bool ConferenceService::updateMeeting(const std::string& sessionId, const std::function<void(MeetingData&)>& change,
                                      bool meetingChanged)
{
    std::lock_guard<std::mutex> lock(m_impl->m_mutex);
    const auto it = m_impl->m_meetings.find(sessionId);
    if (it == m_impl->m_meetings.end())
        return false;
    change(it->second);
    // A leg's changed value of 0 asks for the new version. A change that alters an existing leg
    // must therefore set it back to 0, as removeParticipant does; otherwise the leg keeps its old
    // version and is missing from the next incremental answer.
    const std::uint64_t version = m_impl->touch(it->second, meetingChanged);
    // Phone participants the change touched carry the new version, so that the
    // next incremental answer lists them.
    for (auto& p : it->second.phoneParticipants)
        if (p.changed == 0)
            p.changed = version;
    return true;
}

// Returns the new id, or -1 for an unknown session, since the function that assigns it is then not
// run. The meeting need not be running.
int ConferenceService::addMeetingParticipant(const std::string& sessionId, MeetingParticipantData participant)
{
    int id = -1;
    updateMeeting(sessionId, [&](MeetingData& m) {
        // Drawn inside the change, where the lock is held that guards the id counter.
        participant.id = id = m_impl->newParticipantId();
        if (participant.joinTime.empty())
            participant.joinTime = Impl::now();
        m.participants.push_back(participant);
    });
    return id;
}

int ConferenceService::addPhoneParticipant(const std::string& sessionId, const std::string& name,
                                           const std::string& number)
{
    int id = -1;
    updateMeeting(sessionId, [&](MeetingData& m) {
        PhoneParticipantData p;
        p.id = id = m_impl->newParticipantId();
        p.name = name;
        p.callingPartyNumber = number;
        m.phoneParticipants.push_back(p);
    }, false);
    // The false above marks a conference change: a new leg fits into the incremental answer, so
    // clients need not fetch everything. An unknown session gives -1.
    return id;
}

int ConferenceService::addComputerAudioLeg(const std::string& sessionId, int attendeePin)
{
    int id = -1;
    // A meeting change: the user's participant takes the pin.
    updateMeeting(sessionId, [&](MeetingData& m) {
        PhoneParticipantData leg;
        leg.id = id = m_impl->newParticipantId();
        leg.name = "Computer Audio";
        leg.role = "ConferenceHost";
        leg.attendeePin = attendeePin;
        m.phoneParticipants.push_back(leg);
        // The same pin on the leg and on the host's present participant is what links the two.
        // Participants are sent in the full answer only, so a conference change would bring the
        // client the leg without the matching pin.
        for (auto& p : m.participants)
            if (p.role == "Host" && p.leaveTime.empty())
                p.attendeePin = attendeePin;
    });
    return id;
}

bool ConferenceService::removeParticipant(const std::string& sessionId, int participantId)
{
    bool found = false;
    bool phone = false;
    {
        // Finds out the kind beforehand, because updateMeeting needs to know which version to
        // count up before the change runs. The block ends to release the mutex, which
        // updateMeeting locks again; the change looks the participant up anew, as the state may
        // differ by then.
        std::lock_guard<std::mutex> lock(m_impl->m_mutex);
        const auto it = m_impl->m_meetings.find(sessionId);
        if (it == m_impl->m_meetings.end())
            return false;
        phone = findPhoneParticipant(it->second, participantId) != nullptr;
    }
    updateMeeting(sessionId, [&](MeetingData& m) {
        if (PhoneParticipantData* p = findPhoneParticipant(m, participantId)) {
            p->removed = true;
            // Makes updateMeeting stamp the leg with the new version, so that the incremental
            // answer reports the removal.
            p->changed = 0;
            found = true;
        } else if (MeetingParticipantData* p = findParticipant(m, participantId)) {
            if (p->leaveTime.empty())
                p->leaveTime = Impl::now();
            // Also true for a participant who had already left; the earlier leave time is kept.
            found = true;
        }
    }, !phone);
    return found;
}

bool ConferenceService::endMeeting(const std::string& sessionId)
{
    // True means that the session is known, not that the meeting was running. Unlike the "end"
    // path it does not refuse a meeting that has already ended, but gives it a new end time.
    return updateMeeting(sessionId, [](MeetingData& m) { endNow(m, Impl::now()); });
}

} // namespace kc::testing
