// The statistics dump of a ConferenceInfo (DisplayStats).

#include "rest/Conference.h"

#include "rest/RestLog.h"

#include <cstdio>
#include <sstream>

namespace tandrel::rest {
namespace {

using namespace tandrel::base;

// Gathers the dump in memory so that it can leave as a single log entry instead of one entry per
// line.
class StatsText {
public:
    // The line break in front separates a heading from the group before it. For the very first
    // heading it is surplus, and DisplayStats removes it.
    void title(const char* text) { m_out << "\n" << text << "\n"; }
    void blank() { m_out << "\n"; }
    // Label padded to 32 characters, then ": " and the value; every group but
    // the first indents its labels by one space.
    template <class T>
    void line(const char* label, const T& value)
    {
        // The indent counts towards the 32 columns, so the colons line up in all groups: "
        // FirstName" has 10 characters and gets 22 spaces before ": ". The width is a minimum, so
        // a longer label is not cut but pushes its colon to the right, and snprintf cuts the field
        // at 63 characters.
        char field[64];
        snprintf(field, sizeof field, "%-32s: ", (std::string(m_indent ? " " : "") + label).c_str());
        m_out << field << value << "\n";
    }
    void flag(const char* label, bool value) { line(label, value ? 1 : 0); }
    // For keys, codes and tokens: a fixed eight asterisks give away neither the value nor its
    // length, while an empty value still shows up as empty. A new field of this kind belongs here
    // and not in line().
    void secret(const char* label, const std::string& value) { line(label, value.empty() ? "" : "********"); }
    // There is no way back, so call it once, after the group that is to stay at the left edge.
    void indent() { m_indent = true; }
    std::string str() const { return m_out.str(); }

private:
    std::ostringstream m_out;
    bool m_indent = false;
};

// Used for both the full and the online list, which therefore print the same fields. An empty list
// adds nothing below its heading.
void participants(StatsText& t, const std::vector<MeetingParticipant>& list)
{
    for (const MeetingParticipant& p : list) {
        t.line("FirstName", p.FirstName);
        t.line("LastName", p.LastName);
        t.line("Email", p.Email);
        t.line("JoinTime", p.JoinTime);
        t.line("LeaveTime", p.LeaveTime);
        t.line("MeetingParticipantID", p.MeetingParticipantID);
        t.line("ParticipantRole", p.Role);
        t.blank();
    }
}

} // namespace

// Writes each group in a fixed order and changes nothing in the record.
void Conference::DisplayStats(const ConferenceInfo& r)
{
    RLOG(LOG_TRACE, " %d:%s", __LINE__, __func__);
    StatsText t;
    t.title("==================== Rest_APIs_Stats ====================");
    t.line("Response Code Received", r.Response.StatusCode);
    t.line("Response Message Received", r.Response.Description);
    t.line("Received Buffer Size", r.ResponseSize);
    t.line("Client Type", r.ClientType);
    // From here on the labels are indented; headings are not, because title() does not look at the
    // flag.
    t.indent();
    t.title("USER :");
    t.line("FirstName", r.FirstName);
    t.line("LastName", r.LastName);
    t.line("Email", r.Email);
    t.line("Mobile Contact", r.MobilePhone);
    t.line("Work Contact", r.WorkPhone);
    t.title("Access :");
    t.flag("IsPellinorEnabled", r.IsPellinorEnabled);
    t.flag("IsTandrelEnabled", r.IsTandrelEnabled);
    t.title("MEETING :");
    t.line("MeetingUID", r.Meeting.MeetingUID);
    t.line("ConferenceCode", r.ConferenceCode);
    t.line("SessionID", r.SessionID);
    // The host and guest speaker codes are masked, whereas the conference code above them is
    // printed in full.
    t.secret("HostCode", r.HostCode);
    t.secret("GuestSpeakerCode", r.GuestSpeakerCode);
    t.line("ParticipantCount", r.Meeting.ParticipantCount);
    t.flag("IsPaused", r.Meeting.IsPaused);
    t.flag("IsSendKeyFrame", r.Meeting.IsSendKeyframe);
    t.line("StartTime", r.Meeting.StartTime);
    t.line("EndTime", r.Meeting.EndTime);
    t.line("File Share URL", r.Meeting.FileShareURL);
    t.secret("File Share Token", r.Meeting.FileShareSecurityToken);
    t.line("Viewer URL", r.Meeting.ViewerURL);
    t.title("MeetingServer :");
    // No blank line parts the servers, so a new BaseUrl line marks where the next one starts.
    for (const MeetingServer& s : r.MeetingServerList) {
        t.line("BaseUrl", s.BaseUrl);
        t.line("ServerName", s.ServerName);
        t.line("ServerTypeID", s.ServerTypeID);
        t.secret("Header Pub Key", s.HeaderKey1);
        t.secret("Header Sub Key", s.HeaderKey2);
        t.secret("Pub Key", s.Key1);
        t.secret("Sub Key", s.Key2);
        t.secret("SecurityToken1", s.SecurityToken1);
        t.secret("SecurityToken2", s.SecurityToken2);
        t.secret("JWTToken", s.JWToken);
        t.secret("APIKey", s.APIKey);
        t.line("Payload Size", s.PayloadSize);
        t.flag("Is Primary", s.IsPrimary);
    }
    t.title("Primary Numbers :");
    t.line("TollNumber", r.TollNumber);
    t.line("TollFreeNumber", r.TollFreeNumber);
    t.title("LGNumbers :");
    // Each entry closes with a blank line, which also leaves a wider gap before the next heading.
    for (const DialInNumber& n : r.LGNumbers) {
        t.line("DisplayCode", n.DisplayCode);
        t.line("State", n.State);
        t.line("TelephoneNumber", n.TelephoneNumber);
        t.flag("IsPrimary", n.IsPrimary);
        t.blank();
    }
    t.title("ILGNumbers :");
    for (const AccessNumber& n : r.ILGNumbers) {
        t.line("CountryCode", n.CountryCode);
        t.line("CountryName", n.CountryName);
        t.line("Alpha2Code", n.Alpha2Code);
        t.line("TelephoneNumber", n.TelephoneNumber);
        t.blank();
    }
    t.title("ITFSNumbers :");
    // Prints the same record type as the ILGNumbers loop, but without the Alpha2Code line and
    // without a blank line after each entry.
    for (const AccessNumber& n : r.ITFSNumbers) {
        t.line("CountryCode", n.CountryCode);
        t.line("CountryName", n.CountryName);
        t.line("TelephoneNumber", n.TelephoneNumber);
    }
    t.title("MeetingParticipants :");
    participants(t, r.MeetingParticipants);
    t.title("Online MeetingParticipants :");
    participants(t, r.OnlineParticipants);
    t.title("REMOTE CONTROL :");
    t.line("RemoteCtrlSessionState", r.RemoteCtrlSessionState);
    t.line("RemoteCtrlParticipantID", r.RemoteCtrlParticipantID);
    t.line("RemoteCtrlSessionID", r.RemoteCtrlSessionID);
    t.line("ViewerBrowser", r.ViewerBrowser);
    t.line("ViewerOS", r.ViewerOS);
    t.line("PresenterOS", r.PresenterOS);
    // The text holds at least the headings by now, so there is always a first character to remove.
    std::string text = t.str();
    text.erase(0, 1); // the heading line opens the text
    // The text is passed as an argument to "%s" and not as the format itself, because a name or
    // URL in it may contain percent signs. The line break in front starts the dump on a line of
    // its own.
    LogPrintf(LOG_DEBUG, __FILE__, __func__, __LINE__, "\n%s", text.c_str());
}

} // namespace tandrel::rest
