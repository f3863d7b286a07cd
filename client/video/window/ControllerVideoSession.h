#pragma once

#include "VideoSessionLink.h"

class KelmoraConference;

// The program's video session link: the session controller's remote video
// viewers, meeting queries and tile relays. The controller's relay signals
// come back as this link's signals, so the window listens in one place.
// GUI thread only.
class ControllerVideoSession : public VideoSessionLink {
    Q_OBJECT

public:
    explicit ControllerVideoSession(KelmoraConference *controller, QObject *parent = nullptr);

    // The link of the controller singleton, created on first use and made
    // VideoSessionLink::instance().
    static ControllerVideoSession *programLink();

    int videoFrameRate() const override;
    bool isPresenterRolePassed() const override;
    bool isPresenterRoleParticipant(int meetingParticipantId) const override;
    bool isConferenceCallActive() const override;
    bool remoteControlActive() const override;
    bool sharedScreenInVideo() const override { return m_sharedScreenInVideo; }
    void setSharedScreenInVideo(bool shown) override { m_sharedScreenInVideo = shown; }
    MouseCanvasLink *mouseCanvasLink() const override;

    bool initializeRemoteVideoViewer(int viewerId, int videoSharingId) override;
    void uninitRemoteVideoViewer(int viewerId) override;
    void uninitAllRemoteVideoViewer() override;
    bool processRemoteVideoFrame(int viewerId, ViewerFrame &frame) override;
    void updateRemoteVideoStatistics(int viewerId) override;

    void muteUnmute(QString participantId, bool mute, int scope) override;
    void emitPassPresenter(int meetingParticipantId) override;
    void emitRevokePresenterRole(bool startShareOnceRevoked) override;

    void pinVideo(int meetingParticipantId) override;
    void emitUnPinVideo(int meetingParticipantId) override;
    void subscribeVideo(int meetingParticipantId) override;
    void emitUnsubscribeVideo(int meetingParticipantId) override;
    void removeParticipantFromVideo(int meetingParticipantId, int confParticipantId, int type, QString name) override;
    void showMaximizedParticipantView(Conf_Meeting_Participant participant) override;
    void emitMinimizeMaximizeYouVideo(bool minimizeYou) override;

private:
    KelmoraConference *m_controller;
    bool m_sharedScreenInVideo = false;
};
