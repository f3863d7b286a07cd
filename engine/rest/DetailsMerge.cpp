/*
 * Reconciles a stored conference record with a newly parsed answer, so that callers get a complete
 * record whether the answer was full, partial or failed. Failure is tested first, then an
 * increment, whose fields go into the stored record before that record is copied back out. Both
 * records are changed in place without a lock here, so the caller must keep other threads away
 * from them during the call.
 */
#include "rest/DetailsMerge.h"

#include "rest/RequestExport.h"

namespace tandrel::rest {
namespace {

// Works field by field so that whatever is not listed, such as Meeting and Response, keeps its
// stored value. Empty lists in the answer clear the stored ones.
void takeConferenceState(ConferenceInfo& kept, const ConferenceInfo& answer)
{
    kept.IsRunning = answer.IsRunning;
    kept.SwitchID = answer.SwitchID;
    kept.ConferenceTitle = answer.ConferenceTitle;
    kept.MuteAll = answer.MuteAll;
    kept.IsRecording = answer.IsRecording;
    kept.RecordState = answer.RecordState;
    kept.CallContinuation = answer.CallContinuation;
    kept.Locked = answer.Locked;
    kept.MaxParticipantCount = answer.MaxParticipantCount;
    kept.TotalActiveAttendees = answer.TotalActiveAttendees;
    kept.TotalGuestSpeakers = answer.TotalGuestSpeakers;
    kept.AttendeesUnmuted = answer.AttendeesUnmuted;
    kept.AttendeesMuted = answer.AttendeesMuted;
    kept.IsLectureModeOn = answer.IsLectureModeOn;
    kept.RollCallOn = answer.RollCallOn;
    kept.IsToneOnEnter = answer.IsToneOnEnter;
    kept.IsNameAnnounceHostOnly = answer.IsNameAnnounceHostOnly;
    kept.IsNameAnnounceAll = answer.IsNameAnnounceAll;
    kept.IsToneOnExit = answer.IsToneOnExit;
    kept.IsExitToneHostOnly = answer.IsExitToneHostOnly;
    kept.IsExitToneOn = answer.IsExitToneOn;
    kept.IsHostRequired = answer.IsHostRequired;
    kept.IsMuteAll = answer.IsMuteAll;
    kept.IsDialOutEnabled = answer.IsDialOutEnabled;
    kept.IsAttendeePinEnabled = answer.IsAttendeePinEnabled;
    kept.IsHostJoinedAnnouncementEnabled = answer.IsHostJoinedAnnouncementEnabled;
    kept.IsHostLeftAnnouncementEnabled = answer.IsHostLeftAnnouncementEnabled;
    kept.ConferenceLastUpdateTime = answer.ConferenceLastUpdateTime;
    kept.WebParticipants = answer.WebParticipants;
    kept.WebParticipantsByID = answer.WebParticipantsByID;
}

} // namespace

bool MergeDetailsWithKept(ConferenceInfo& result, ConferenceInfo& kept, uint32_t httpStatus, bool answered)
{
    bool incremental = false;
    if (!IsOkHttp(httpStatus) || !answered) {
        // Saved first because the copy from kept overwrites Response.
        const ServerResponse own = result.Response;
        kept.Meeting.IsSendKeyframe = false;
        result = kept;
        if (IsOkHttp(httpStatus))
            result.Response = own;
    } else if (result.Response.StatusCode == kIncrementalDetails) {
        incremental = true;
        // Cleared before the copy below, so neither record repeats an earlier key-frame request.
        kept.Meeting.IsSendKeyframe = false;
        takeConferenceState(kept, result);
        result = kept;
    } else {
        kept = result;
    }
    // Comes after the branches because copying kept brings an older Response along; kept itself
    // does not receive this status.
    result.Response.HttpResponseCode = httpStatus;
    return incremental;
}

} // namespace tandrel::rest
