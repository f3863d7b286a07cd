#pragma once

#include "tandrel/RestTypes.h"

#include <cstdint>

namespace tandrel::rest {

// Reconciles a details answer just parsed into `result` with the kept
// account record, by the request's HTTP status and whether an answer was
// read (`answered`):
//  - not 200/204, or nothing read: the kept record (without its pending
//    key-frame request) replaces the result, so callers keep showing the last
//    known state; a 200/204 without a readable answer keeps the result's own
//    failure status, so it never passes for the kept record's success;
//  - 200/204 with StatusCode 16 (an increment): the conference state and the
//    web-participant lists of the answer go into the kept record, which then
//    replaces the result (its StatusCode is the last full answer's);
//  - otherwise the full answer replaces the kept record.
// The result's HttpResponseCode is the request's status in every case.
// Returns true for an increment.
bool MergeDetailsWithKept(ConferenceInfo& result, ConferenceInfo& kept, uint32_t httpStatus, bool answered);

// StatusCode of an incremental details answer.
constexpr int32_t kIncrementalDetails = 16;

} // namespace tandrel::rest
