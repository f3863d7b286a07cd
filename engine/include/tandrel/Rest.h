#pragma once

// The REST half of the engine's exported interface.
//
// A caller makes a handle, calls request exports with it and releases it.
// Every request export takes a CallbackInfo_s last: with a null callback it
// blocks until the request is done; otherwise it returns null (or 0) at once
// and the callback runs later on the handle's "RESTAPIImplThread".
// A returned record belongs to the handle: it stays valid until the next
// request of that handle that parses into the same record, at the latest
// until ReleaseRestHandle. Copy what you keep.
// Refused calls log "Invalid Handle [0x%X]" or "Invalid State [%d]" and
// return null, 0, false or nothing. Failed requests are not refusals: they
// return the record with its HTTP code (0: no answer) and service status.
// Any thread may call any export. A completion callback must not make a
// blocking request on, or release, its own handle.

#include "tandrel/Export.h"
#include "tandrel/RestTypes.h"

TANDREL_EXPORT RestHandle GetRestHandle(RestAPIConfig config);
TANDREL_EXPORT RestHandle GetCtrlIntrpRestHandle(RestAPIConfig config, CtrlIntrpConfig channel);
TANDREL_EXPORT RestHandle GetPresenterRoleRestHandle(RestAPIConfig config, PresenterRoleConfig channel);
TANDREL_EXPORT RestHandle GetKeyFrameRequestRestHandle(RestAPIConfig config, KeyFrameRequestConfig channel);
TANDREL_EXPORT void UpdateCtrlIntrpConfig(RestHandle handle, CtrlIntrpConfig channel);
TANDREL_EXPORT void UpdatePresenterRoleConfig(RestHandle handle, PresenterRoleConfig channel);
// Run without the handle's lock, so they act while a blocking request waits;
// effective from the next transfer.
TANDREL_EXPORT void ChangeProxySettings(RestHandle handle, ProxySetting proxy);
TANDREL_EXPORT void ChangeAuthToken(RestHandle handle, AuthTokenSetting tokens);
// Lets the requests already queued run (their callbacks are called), then
// destroys the handle and every record it returned.
TANDREL_EXPORT void ReleaseRestHandle(RestHandle handle);

// Writes the record's statistics dump to the engine log, on the calling thread.
TANDREL_EXPORT void DisplayStats(RestHandle handle, const ConferenceInfo* record);

// GET "/api/account/detail" with Basic credentials (and bearer token when
// given); the credentials are kept for every later request of the handle.
TANDREL_EXPORT ConferenceInfo* GetAccountDetails(RestHandle handle, std::string userName, std::string password,
                                                 std::string token, CallbackInfo_s callback);

// POST "/api/meeting/<session id>/start" (60 s); on HTTP 200 or 204 the handle
// enters its meeting state, which the meeting requests need.
TANDREL_EXPORT ServerResponse* StartConferenceMeeting(RestHandle handle, std::string sessionId,
                                                      const System_Info* system, CallbackInfo_s callback);
// GET "/api/meeting/<session id>/end"; on HTTP 200 or 204 with StatusCode 1
// the handle is ready again. Meeting state only.
TANDREL_EXPORT ServerResponse* EndConferenceMeeting(RestHandle handle, std::string sessionId,
                                                    CallbackInfo_s callback);
