/*
 * Reaches through the controller to its remote-control driver and mouse canvas, so tests can feed
 * in input events, count those that arrive and show a canvas. The functions keep no state of their
 * own; what they change lives in the controller's driver or in the object they return.
 */
#include "RemoteTestSupport.h"

#include "KelmoraConference.h"
#include "MouseCanvas.h"
#include "RemoteControlOperations.h"

#include <QGraphicsScene>

#include <cstring>

namespace remote_test {

bool injectViewerEscape(KelmoraConference &controller, int viewer)
{
    // This is a copy, so the grant made up here does not alter the controller's own conference
    // info.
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

std::shared_ptr<std::atomic<int>> countArrivals(KelmoraConference &controller)
{
    auto count = std::make_shared<std::atomic<int>>(0);
    // The direct connection runs the lambda on the emitting thread, hence the atomic. The lambda
    // shares ownership of the counter, which therefore stays valid even if the caller drops it.
    QObject::connect(controller.remoteControlDriver(), &RemoteControlOperations::RemoteCtrlEventReceived,
                     controller.remoteControlDriver(), [count](RemoteCtrlEvents) { ++*count; },
                     Qt::DirectConnection);
    return count;
}

void sendMouseMove(KelmoraConference &controller, int x, int y)
{
    RemoteCtrlEvents move;
    move.EventSource = REMOTE_EVENT_MOUSE;
    move.EventName = REMOTE_EVENT_MOUSEMOVE;
    move.MouseX = x;
    move.MouseY = y;
    controller.remoteCtrlSendMouseMoveEvent(move);
}

bool isInjectionArmed(KelmoraConference &controller) { return controller.remoteControlDriver()->isInjectionArmed(); }

QGraphicsView *newMouseCanvas(KelmoraConference &controller, const QRect &geometry)
{
    auto *canvas = new MouseCanvas(controller.mouseCanvasLink());
    auto *scene = new QGraphicsScene(canvas);
    scene->setSceneRect(0, 0, geometry.width(), geometry.height());
    canvas->setScene(scene);
    // Without frame, scroll bars or centring, view and scene coordinates agree: a click at (10,
    // 20) is scene point (10, 20).
    canvas->setFrameShape(QFrame::NoFrame);
    canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    canvas->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    canvas->setAttribute(Qt::WA_ShowWithoutActivating);
    canvas->setGeometry(geometry);
    canvas->frameWidth = geometry.width();
    canvas->frameHeight = geometry.height();
    canvas->show();
    return canvas;
}

} // namespace remote_test
