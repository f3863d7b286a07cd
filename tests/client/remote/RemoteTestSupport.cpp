#include "RemoteTestSupport.h"

#include "KelmoraConference.h"
#include "RemoteControlOperations.h"

#include <cstring>

namespace remote_test {

bool injectViewerEscape(KelmoraConference &controller, int viewer)
{
    ConferenceInfo granted = *controller.getConferenceInfo();
    granted.RemoteCtrlSessionState = RC_START;
    granted.RemoteCtrlParticipantID = viewer;
    RemoteControlOperations *driver = controller.remoteControlDriver();
    driver->updateGrant(granted);
    RemoteCtrlEvents escape;
    escape.EventSource = REMOTE_EVENT_KEYBOARD;
    escape.EventName = REMOTE_EVENT_KEYDOWN;
    std::strcpy(escape.KeyScanCode, "escape");
    driver->OnRemoteCtrlEventReceived(escape);
    return driver->isEscapeKeyFromViewer();
}

} // namespace remote_test
