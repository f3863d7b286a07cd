#pragma once

// The host's answer to a proxy's 407, and the report of a 403, through
// fpOnHTTPError's 1024-byte credentials buffer (user name at byte 0, password
// at byte 512). Used by the fetchers and the key-frame requests.

#include "tandrel/RestTypes.h"
#include "viewer/ViewerConfiguration.h"

namespace tandrel::viewer {

// False without a callback. Otherwise the host is asked and `proxy` takes
// the credentials it wrote (each at most 511 bytes; longer current ones are
// offered empty); the buffer is wiped afterwards.
bool askProxyCredentials(const ViewerConfiguration& config, int32_t origin, ProxySetting& proxy);
// Tells the host of a 403 (an all-zero buffer). False without a callback.
bool reportForbidden(const ViewerConfiguration& config, int32_t origin);

} // namespace tandrel::viewer
