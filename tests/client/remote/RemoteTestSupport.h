#pragma once

#include <atomic>
#include <memory>

class KelmoraConference;
class QGraphicsView;
class QRect;

// Helpers that need the engine's chat header, which cannot share a
// translation unit with the REST request header the session fixture includes.
namespace remote_test {
// Arms the controller's driver for `viewer` (as the meeting details would)
// and delivers the viewer's Escape key; true when the driver flagged it.
bool injectViewerEscape(KelmoraConference &controller, int viewer);
// Counts (from the engine's threads) the events the controller's driver
// receives from the remote-control channel, armed or not.
std::shared_ptr<std::atomic<int>> countArrivals(KelmoraConference &controller);
// The controlling side's mouse move to (x, y), through the controller.
void sendMouseMove(KelmoraConference &controller, int x, int y);
bool isInjectionArmed(KelmoraConference &controller);
// The controller's mouse canvas over a remote frame of the geometry's size
// (one canvas pixel for one remote pixel), shown there without taking the focus.
QGraphicsView *newMouseCanvas(KelmoraConference &controller, const QRect &geometry);
} // namespace remote_test
