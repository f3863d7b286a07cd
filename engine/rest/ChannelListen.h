#pragma once

#include "rest/RestFrame.h"

namespace tandrel::rest {

// Asks for the listener of a channel handle to start (nothing for a REST
// handle, or while one runs). After a proxy change every channel kind
// restarts; after a token change the key-frame listener is left as it is
// (`keyFrameToo` false).
void RestartChannelListener(RestHandleInfo& info, Conference& conference, bool keyFrameToo);

} // namespace tandrel::rest
