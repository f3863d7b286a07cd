#pragma once

#include "tandrel/Chat.h"

#include <functional>

namespace tandrel::chat {

// The proxy-credential exchange with the application: a zeroed 1024-byte
// buffer gets the current user name at byte 0 and the password at byte 512
// (each cut to 511 bytes), the HTTP-error callback sees it, and for a 407 the
// two texts it leaves there become the new credentials in `proxy`. The
// buffer is wiped afterwards. Returns whether the credentials changed.
// Without a callback nothing happens (false).
bool ExchangeProxyCredentials(ChatHTTPErrorCallback callback, void* userData, ChatAPIResponse& response,
                              ChatProxySetting& proxy);

// Reports a status to the callback with a zero-filled buffer (403 and other refusals).
void ReportHTTPError(ChatHTTPErrorCallback callback, void* userData, ChatAPIResponse& response);

} // namespace tandrel::chat
