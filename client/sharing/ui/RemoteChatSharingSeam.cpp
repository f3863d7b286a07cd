/*
 * Gives the chat panel its sharing functions by passing calls on to one conference controller.
 * Most calls go straight to the controller or to its remote-control or presenter-role interface,
 * and results come back unchanged. Callers get their seam through `of`, which keeps one per
 * controller. The only state held here is whether the cursor is hidden, because Qt keeps override
 * cursors on a stack that has to stay balanced.
 */
#include "RemoteChatSharingSeam.h"

#include "KelmoraConference.h"
#include "PresenterRoleInterface.h"
#include "RemoteControlInterface.h"
#include "RemoteSharingProgressDialog.h"

#include <QGuiApplication>
#include <QHash>

RemoteChatSharingSeam::RemoteChatSharingSeam(KelmoraConference *controller) : c(controller) {}

RemoteChatSharingSeam *RemoteChatSharingSeam::of(KelmoraConference *controller)
{
    static QHash<KelmoraConference *, RemoteChatSharingSeam *> seams;
    // A new key yields a null pointer, which is what marks a controller without a seam. The
    // reference points into the hash, so nothing may be inserted between here and the return.
    RemoteChatSharingSeam *&seam = seams[controller];
    if (!seam) {
        seam = new RemoteChatSharingSeam(controller);
        // By the time `destroyed` fires the controller is partly torn down, so the lambda uses its
        // pointer only as a key. Taking the entry out also means a later controller at the same
        // address gets a fresh seam.
        QObject::connect(controller, &QObject::destroyed, [controller] { delete seams.take(controller); });
    }
    return seam;
}

QObject *RemoteChatSharingSeam::remoteControlSignals() { return c->remoteControlInterface(); }
QObject *RemoteChatSharingSeam::presenterRoleSignals() { return c->presenterRoleInterface(); }

int RemoteChatSharingSeam::remoteControlStart(const QString &participantId)
{
    return c->remoteControlInterface()->RemoteControlStart(participantId);
}

void RemoteChatSharingSeam::remoteControlRequestCancel() { c->remoteControlInterface()->RemoteControlRequestCancel(); }
void RemoteChatSharingSeam::remoteControlInit() { c->remoteControlInterface()->Init(); }
void RemoteChatSharingSeam::setRemoteControlState(int state) { c->remoteControlInterface()->setRemoteControlState(state); }

int RemoteChatSharingSeam::passPresenterRole(const QString &participantId)
{
    return c->presenterRoleInterface()->passPresenterRole(participantId);
}

void RemoteChatSharingSeam::presenterRoleRequestCancel() { c->presenterRoleInterface()->presenterRoleRequestCancel(); }
void RemoteChatSharingSeam::presenterRoleInit() { c->presenterRoleInterface()->init(); }
bool RemoteChatSharingSeam::isPresenterRolePassed() const { return c->isPresenterRolePassed(); }
bool RemoteChatSharingSeam::isScreenShareActive() const { return c->isScreenShareActive(); }
bool RemoteChatSharingSeam::isVideoStarted() const { return c->isVideoStarted(); }
void RemoteChatSharingSeam::setScreenSharingStatus(bool sharing) { c->emitSetScreenSharingStatus(sharing); }
void RemoteChatSharingSeam::displayToastForSharePresenterRole() { c->emitDisplayToastForSharePresenterRole(); }
void RemoteChatSharingSeam::displayToastForRemoteControl() { c->emitDisplayToastForRemoteControl(); }

// The video window's start notice belongs to the video window; nothing
// listens for it before that window exists.
void RemoteChatSharingSeam::emitVideoCallStarted() {}

void RemoteChatSharingSeam::handlePresenterRoleOnVideo(const QString &presenterName)
{
    c->handlePresenterRoleOnVideo(presenterName);
}

void RemoteChatSharingSeam::revokePresenterRole(bool flag) { c->emitRevokePresenterRole(flag); }

void RemoteChatSharingSeam::setCursorHidden(bool hidden)
{
    // Each setOverrideCursor needs exactly one restoreOverrideCursor. Hiding twice and showing
    // once must bring the cursor back, so the second hide ends here without pushing another blank
    // cursor.
    if (hidden == cursorHidden)
        return;
    cursorHidden = hidden;
    if (hidden)
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

QWidget *RemoteChatSharingSeam::createRemoteProgressWindow(const QString &viewerName, const QString &viewerAddress)
{
    return new RemoteSharingProgressDialog(c->remoteSessionControl(), nullptr, viewerName, viewerAddress);
}
