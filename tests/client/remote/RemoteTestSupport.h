#pragma once

class KelmoraConference;

// Helpers that need the engine's chat header, which cannot share a
// translation unit with the REST request header the session fixture includes.
namespace remote_test {
// Arms the controller's driver for `viewer` (as the meeting details would)
// and delivers the viewer's Escape key; true when the driver flagged it.
bool injectViewerEscape(KelmoraConference &controller, int viewer);
} // namespace remote_test
