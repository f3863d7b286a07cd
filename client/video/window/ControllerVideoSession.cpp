/*
 * Lets users of the VideoSessionLink interface reach the conference controller without depending
 * on it. Controller signals are passed on as the link's own, and calls go the other way, straight
 * to the controller with their arguments unchanged. The request methods emit nothing themselves,
 * so a listener hears of a change only when the controller raises its signal. The controller
 * pointer is used without a check, so the controller must exist for as long as the link is called.
 */
#include "ControllerVideoSession.h"

#include "KelmoraConference.h"

ControllerVideoSession::ControllerVideoSession(KelmoraConference *controller, QObject *parent)
    : VideoSessionLink(parent), m_controller(controller)
{
    using Self = ControllerVideoSession;
    // The link's signal carries the id alone, so a lambda drops the conference record. Passing
    // `this` as the context ends the connection when the link is destroyed, which keeps the lambda
    // from emitting on a dead object.
    connect(controller, &KelmoraConference::sig_pinVideo, this, [this](pConferenceInfo, int id) { emit sig_pinVideo(id); });
    connect(controller, &KelmoraConference::sig_unPinVideo, this, &Self::sig_unPinVideo);
    connect(controller, &KelmoraConference::sig_subscribeVideo, this,
            [this](pConferenceInfo, int id) { emit sig_subscribeVideo(id); });
    connect(controller, &KelmoraConference::sig_unsubscribeVideo, this, &Self::sig_unsubscribeVideo);
    connect(controller, &KelmoraConference::sig_removeParticipantFromVideo, this, &Self::sig_removeParticipantFromVideo);
    connect(controller, &KelmoraConference::sig_ShowMaximizedParticipantView, this,
            &Self::sig_ShowMaximizedParticipantView);
    connect(controller, &KelmoraConference::sig_RestoreMaximizedParticipantView, this,
            &Self::sig_RestoreMaximizedParticipantView);
    connect(controller, &KelmoraConference::sig_minimizeMaximizeYouVideo, this, &Self::sig_minimizeMaximizeYouVideo);
    connect(controller, &KelmoraConference::sig_displayMouse, this, &Self::sig_displayMouse);
    // A new meeting starts without a shared screen in the video window.
    connect(controller, &KelmoraConference::sig_sessionStarted, this, [this](bool) { m_sharedScreenInVideo = false; });
}

ControllerVideoSession *ControllerVideoSession::programLink()
{
    // The initialiser runs once, on the first call, and later calls return the same link. The
    // controller is also the parent, so it deletes the link with itself. Nothing run inside the
    // initialiser may call programLink, as re-entering the initialisation of a static is
    // undefined.
    static ControllerVideoSession *link = [] {
        auto *created = new ControllerVideoSession(KelmoraConference::getInstance(), KelmoraConference::getInstance());
        VideoSessionLink::setInstance(created);
        return created;
    }();
    return link;
}

int ControllerVideoSession::videoFrameRate() const
{
    // Without a conference record the rate is 0, and a record's own rate is returned as it stands,
    // so a caller must test for values below 1 before computing an interval such as 1000 / rate.
    const ConferenceInfo *info = m_controller->getConferenceInfo();
    return info ? info->Video.Framerate : 0;
}

bool ControllerVideoSession::isPresenterRolePassed() const { return m_controller->isPresenterRolePassed(); }

bool ControllerVideoSession::isPresenterRoleParticipant(int id) const
{
    return m_controller->isPresenterRoleParticipant(id);
}

bool ControllerVideoSession::isConferenceCallActive() const { return m_controller->isConferenceCallActive(); }

bool ControllerVideoSession::remoteControlActive() const { return m_controller->isRemoteControlSending(); }

MouseCanvasLink *ControllerVideoSession::mouseCanvasLink() const { return m_controller->mouseCanvasLink(); }

bool ControllerVideoSession::initializeRemoteVideoViewer(int viewerId, int videoSharingId)
{
    return m_controller->initializeRemoteVideoViewer(viewerId, videoSharingId);
}

void ControllerVideoSession::uninitRemoteVideoViewer(int viewerId) { m_controller->uninitRemoteVideoViewer(viewerId); }

void ControllerVideoSession::uninitAllRemoteVideoViewer() { m_controller->uninitAllRemoteVideoViewer(); }

bool ControllerVideoSession::processRemoteVideoFrame(int viewerId, ViewerFrame &frame)
{
    // The frame goes on by reference, so the caller sees whatever the controller changes in it.
    return m_controller->processRemoteVideoFrame(viewerId, frame);
}

void ControllerVideoSession::updateRemoteVideoStatistics(int viewerId)
{
    m_controller->updateRemoteVideoStatistics(viewerId);
}

void ControllerVideoSession::muteUnmute(QString participantId, bool mute, int scope)
{
    m_controller->muteUnmute(participantId, mute, scope);
}

void ControllerVideoSession::emitPassPresenter(int id) { m_controller->emitPassPresenter(id); }

void ControllerVideoSession::emitRevokePresenterRole(bool start) { m_controller->emitRevokePresenterRole(start); }

void ControllerVideoSession::pinVideo(int id) { m_controller->pinVideo(id); }

void ControllerVideoSession::emitUnPinVideo(int id) { m_controller->emitUnPinVideo(id); }

void ControllerVideoSession::subscribeVideo(int id) { m_controller->subscribeVideo(id); }

void ControllerVideoSession::emitUnsubscribeVideo(int id) { m_controller->emitUnsubscribeVideo(id); }

void ControllerVideoSession::removeParticipantFromVideo(int id, int confId, int type, QString name)
{
    // With three ints in a row, a swap of id, confId and type would still compile, so the order
    // must be kept by hand.
    m_controller->removeParticipantFromVideo(id, confId, type, name);
}

void ControllerVideoSession::showMaximizedParticipantView(Conf_Meeting_Participant participant)
{
    m_controller->showMaximizedParticipantView(participant);
}

void ControllerVideoSession::emitMinimizeMaximizeYouVideo(bool minimizeYou)
{
    m_controller->emitMinimizeMaximizeYouVideo(minimizeYou);
}
