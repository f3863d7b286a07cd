#pragma once

#include <json/value.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kc::testing {

// One request as the service received it.
struct ConferenceRequest {
    std::string method;
    std::string target; // raw request target, percent-escapes and query included
    std::string path;   // decoded path, base path included
    std::string apiPath; // decoded path after the base path ("/api/...")
    std::string query;  // raw text after "?", empty when none
    std::multimap<std::string, std::string> headers; // names as sent
    std::string body;

    // First value of the header, compared case-insensitively; empty when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

// How the service answers the requests that match a script.
struct ScriptedAnswer {
    enum class Fault {
        None,
        DropAfterHeaders, // status line and headers sent, then the connection closes
        TruncatedBody,    // Content-Length of the whole body, only its first half sent
        MalformedBody,    // a body that is not valid JSON
        EmptyBody,        // the status with no body at all
    };
    int httpStatus = 200;
    std::optional<int> statusCode;          // replaces the answer's "StatusCode"
    std::optional<std::string> description; // replaces the answer's "Description"
    std::optional<std::string> body;        // replaces the whole body (sent as is)
    std::chrono::milliseconds delay{0};     // waited before answering (cut short by stop())
    Fault fault = Fault::None;
    int times = -1; // requests it applies to; -1 for every one
};

// A realtime-database entry of the meeting-server list (strings as the client reads them).
struct MeetingServerEntry {
    std::string baseUrl;
    std::string serverName = "FireBase"; // "firebase" in lower case would start the identity-service token exchange
    std::string serverTypeId = "1";
    std::string key1, key2, headerKey1, headerKey2;
    std::string securityToken1, securityToken2;
    std::string jwToken;
    std::string apiKey; // sent inside "FirebaseConfigWeb" as apiKey:"..."
    int payloadSize = 16372;
    bool isPrimary = true;
};

struct DialInEntry {
    int countryCode = 1;
    std::string state, displayCode, cityName;
    std::string telephoneNumber, telephoneNumberFormatted;
    bool isPrimary = false;
    std::string countryName = "United States", alpha2Code = "US";
};

struct AccountData {
    std::string email;
    std::string password; // clear text; the service keeps and checks only its hash
    std::string apiToken; // bearer token of the account (single sign-on); empty: none
    std::string identityProviderId; // answered by the identity-provider look-up
    std::string firstName = "Demo", lastName = "User";
    std::string mobilePhone, workPhone;
    int accountId = 4100;
    bool tandrelEnabled = true;
    bool pellinorEnabled = false;
    bool videoCallEnabled = true;
    bool billingCodeEnabled = false;
    // The account's meeting.
    std::string sessionId;       // eight digits, generated when empty
    std::string conferenceCode;  // generated when empty
    std::string hostCode = "424242";
    std::string guestSpeakerCode = "313131";
    int meetingId = 0;           // generated when 0
    std::string meetingTopic = "Demo meeting";
    std::string tollNumber = "+1 555 0100";
    std::string tollFreeNumber = "+1 800 555 0100";
    std::vector<DialInEntry> dialIn;
};

struct MeetingParticipantData {
    int id = 0;
    std::string firstName, lastName, email, role = "Attendee";
    std::string ipAddress, joinTime, leaveTime;
    bool viewer = false; // added through the viewer paths
    bool muted = false, handRaised = false;
    bool videoOn = false;
    int videoSharingId = -1;
    int videoState = 0;
    int attendeePin = 0; // sent as "AttendeePin" when set
};

struct PhoneParticipantData {
    int id = 0;
    std::string name, callingPartyNumber;
    std::string role; // "ConferenceHost" for the user's own audio leg; empty: none sent
    int attendeePin = 0; // sent as "AttendeePin" when set; a computer-audio leg carries its user's
    bool muted = false, handRaised = false, removed = false;
    std::uint64_t changed = 0; // version of its last change
};

// Everything the service knows about one meeting; tests read it and change it
// through ConferenceService::updateMeeting.
struct MeetingData {
    std::string sessionId, conferenceCode;
    int meetingId = 0;
    std::string ownerEmail;
    std::string topic, billingCode;
    bool started = false, ended = false;
    bool runningElsewhere = false; // the start answers "Meeting Already Started"
    bool meetingLocked = false, conferenceLocked = false, lectureMode = false, muteAll = false;
    bool recording = false;
    int recordState = 0; // 1 audio, 2 video, 3 both
    bool meetingRecording = false;
    bool screenSharing = false;
    std::string screenSharingId, presenterParticipantId;
    int remoteCtrlState = 0, remoteCtrlParticipantId = 0;
    std::string remoteCtrlSessionId; // sent when not empty
    int presenterRoleState = 0, presenterRoleParticipantId = 0;
    std::string startTime, endTime;
    std::vector<MeetingParticipantData> participants;
    std::vector<PhoneParticipantData> phoneParticipants;
    Json::Value customInfo;         // last customisation body
    Json::Value conferenceSettings; // last conference-settings body
    std::uint64_t meetingVersion = 0;    // participants and meeting-level state
    std::uint64_t conferenceVersion = 0; // conference state and phone participants
};

// An uploaded crash log, decoded.
struct CrashLogUpload {
    std::string emailAddress;
    std::string description;
    std::string zip; // the decoded bytes of "Data"
    std::string storedPath; // file written under the state folder, empty without one
};

// Double of the conferencing service's REST API, on 127.0.0.1 only.
// Offers:
//  - every "/api/..." path of the client (account, identity provider, viewer,
//    crash log, meeting lifecycle and details with incremental answers, VOIP,
//    conference control, recording, lock, phone participants, screen share,
//    camera, remote control, presenter role, statistics), answered from the
//    accounts and meetings it holds, under an optional base path;
//  - HTTP Basic (e-mail and the password hash the client computes) and Bearer
//    checks: missing or wrong credentials give 401, another account's meeting 403;
//  - a record of every request (thread-safe) and waitForRequest with a bound;
//  - scripted answers per method and path pattern (status, service StatusCode,
//    delay, dropped connection, truncated, malformed or empty body);
//  - plain files at fixed paths (downloads, "versioninfo.xml"), whole or cut short;
//  - updateMeeting and helpers so that a test can drive a story (phone
//    participant joins, the user is removed, the meeting ends).
// All methods are thread-safe; handlers run on the server's worker threads.
class ConferenceService {
public:
    struct Options {
        bool tls = true;
        std::string certFile, keyFile; // empty: TestCertificates::instance()
        int port = 0;                  // 0: a free port
        std::string basePath;          // prefix of every API path, e.g. "/webconference/v3"
        std::string stateDir;          // crash logs are written here when set
        std::vector<MeetingServerEntry> meetingServers;
        std::string fileShareUrl, fileShareToken; // the meeting's chat file share; empty: none
        std::string primaryChannelJWToken = "primary-channel-token";
        std::string secondaryChannelJWToken = "secondary-channel-token";
        Json::Value voipConfiguration; // members of the VOIP answer; null: a disabled default
    };

    ConferenceService();
    explicit ConferenceService(Options options);
    ~ConferenceService();
    ConferenceService(const ConferenceService&) = delete;
    ConferenceService& operator=(const ConferenceService&) = delete;

    // Binds 127.0.0.1 and serves; false when the port cannot be bound.
    bool start();
    void stop();
    int port() const;
    // "https://127.0.0.1:<port>" + base path (http for a plain server).
    std::string baseUrl() const;
    std::string origin() const; // without the base path

    // The password hash the client sends: PBKDF2-HMAC-SHA1 of the password,
    // salted with the e-mail address, 1000 rounds, 16 bytes as upper-case hex.
    static std::string passwordHash(const std::string& email, const std::string& password);

    // Accounts: the e-mail address is trimmed and lower-cased.
    // Returns the account as stored (generated meeting codes filled in).
    AccountData addAccount(AccountData account);
    std::optional<AccountData> account(const std::string& email) const;
    void addIdpToken(const std::string& idpToken, const std::string& email);
    void addBearerToken(const std::string& token, const std::string& email);

    std::optional<MeetingData> meeting(const std::string& sessionId) const;
    // Runs change on the meeting under the service's lock and marks what changed:
    // meetingChanged for participants and meeting state, conference state otherwise.
    bool updateMeeting(const std::string& sessionId, const std::function<void(MeetingData&)>& change,
                       bool meetingChanged = true);
    int addMeetingParticipant(const std::string& sessionId, MeetingParticipantData participant);
    int addPhoneParticipant(const std::string& sessionId, const std::string& name,
                            const std::string& number);
    // The user's computer-audio leg, dialled in with his attendee pin: listed as
    // his "ConferenceHost" leg, and his present meeting participant takes the
    // same pin, so the two are one person in the client's list. Returns the leg's id.
    int addComputerAudioLeg(const std::string& sessionId, int attendeePin);
    bool removeParticipant(const std::string& sessionId, int participantId); // meeting or phone
    bool endMeeting(const std::string& sessionId);

    // Scripts: method "" matches any; pathPattern is an ECMAScript regex over the
    // whole API path. Later scripts are tried first.
    void script(const std::string& method, const std::string& pathPattern, ScriptedAnswer answer);
    void clearScripts();

    // Files at an exact path (outside the base path). cutAt >= 0 announces the
    // whole length but sends only that many bytes, then closes.
    void serveFile(const std::string& path, std::string content,
                   std::string contentType = "application/octet-stream", long cutAt = -1);

    // A file that sends sentBefore bytes of its announced length, then waits
    // `stall` (cut short by stop()) and closes: a download that hangs.
    void serveStalledFile(const std::string& path, std::string content, long sentBefore,
                          std::chrono::milliseconds stall);

    std::vector<ConferenceRequest> requests() const;
    std::size_t requestCount() const;
    void clearRequests();
    // The first request at index >= from whose method matches (empty: any) and
    // whose API path matches the regex; waits up to timeout.
    std::optional<ConferenceRequest> waitForRequest(const std::string& method,
                                                  const std::string& pathPattern,
                                                  std::chrono::milliseconds timeout,
                                                  std::size_t from = 0) const;

    std::vector<CrashLogUpload> crashLogs() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace kc::testing
