#pragma once

// The shape every request export shares: the frame (lookup, lock, state
// class, trace), then the request posted to the handle's REST worker.
// `work` runs on the worker and must own copies of its arguments, since the
// callback form returns before it runs.

#include "rest/RestFrame.h"

namespace tandrel::rest {

template <class Record, class Work>
Record* RequestExport(const char* function, RestHandle handle, StateClass stateClass, CallbackInfo_s callback,
                      Work work, int level = kTraceLevel)
{
    return RestFrame<Record*>(
        function, handle, stateClass, nullptr,
        [&](RestHandleInfo& info, Conference& conference) {
            Conference* c = &conference;
            return info.rest->RunRecord<Record>([c, work] { return work(*c); }, callback);
        },
        level);
}

// "/api/conference/<session id>/<conference code>", both escaped.
inline std::string ConferencePath(const std::string& sessionId, const std::string& conferenceCode)
{
    return "/api/conference/" + Conference::Segment(sessionId) + "/" + Conference::Segment(conferenceCode);
}

// 200 and 204 only.
inline bool IsOkHttp(uint32_t code) { return code == 200 || code == 204; }

} // namespace tandrel::rest
