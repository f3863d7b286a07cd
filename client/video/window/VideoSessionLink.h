#pragma once

#include "Conf_Meeting_Participant.h"
#include "ShareCallbacks.h"
#include "tandrel/ScreenViewer.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>

class MouseCanvasLink;

// What the video window, its layout engine and its tiles use of the session
// controller: the remote video viewers, a few meeting queries, the meeting
// actions of the tile menu, and the relays of the tiles' requests. A tile
// never talks to the window: it calls a relay here, and the window, which
// listens to the relay signals, acts on the layout. GUI thread only; every
// signal is emitted on the GUI thread.
class VideoSessionLink : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The program's link, set once by the composition that creates it; null
    // until then.
    static VideoSessionLink *instance();
    static void setInstance(VideoSessionLink *link);

    // Frames per second of the meeting's camera stream (0 when unknown).
    virtual int videoFrameRate() const = 0;
    virtual bool isPresenterRolePassed() const = 0;
    virtual bool isPresenterRoleParticipant(int meetingParticipantId) const = 0;
    virtual bool isConferenceCallActive() const = 0;
    // This client controls the presenter's screen.
    virtual bool remoteControlActive() const = 0;
    // A shared screen is painted in the video window (or remotely controlled).
    virtual bool sharedScreenInVideo() const = 0;
    virtual void setSharedScreenInVideo(bool shown) = 0;
    // The canvas's input path of remote control; null when there is none.
    virtual MouseCanvasLink *mouseCanvasLink() const = 0;

    // Remote camera viewers, keyed by the participant's meeting participant
    // id. initialize returns true only when it created a new viewer.
    virtual bool initializeRemoteVideoViewer(int viewerId, int videoSharingId) = 0;
    virtual void uninitRemoteVideoViewer(int viewerId) = 0;
    virtual void uninitAllRemoteVideoViewer() = 0;
    // Takes the oldest decoded frame of that viewer (width x height x 4 bytes
    // of QImage::Format_ARGB32_Premultiplied, shared with the viewer's
    // queue); false leaves frame as it was.
    virtual bool processRemoteVideoFrame(int viewerId, ViewerFrame &frame) = 0;
    virtual void updateRemoteVideoStatistics(int viewerId) = 0;

    // Meeting actions of the tile menu.
    virtual void muteUnmute(QString participantId, bool mute, int scope) = 0;
    virtual void emitPassPresenter(int meetingParticipantId) = 0;
    virtual void emitRevokePresenterRole(bool startShareOnceRevoked) = 0;

    // Relays of the tiles' requests: each ends in the matching signal below
    // (the controller's link passes them through the controller).
    virtual void pinVideo(int meetingParticipantId) { emit sig_pinVideo(meetingParticipantId); }
    virtual void emitUnPinVideo(int meetingParticipantId) { emit sig_unPinVideo(meetingParticipantId); }
    virtual void subscribeVideo(int meetingParticipantId) { emit sig_subscribeVideo(meetingParticipantId); }
    virtual void emitUnsubscribeVideo(int meetingParticipantId) { emit sig_unsubscribeVideo(meetingParticipantId); }
    virtual void removeParticipantFromVideo(int meetingParticipantId, int confParticipantId, int type, QString name)
    {
        emit sig_removeParticipantFromVideo(meetingParticipantId, confParticipantId, type, name);
    }
    virtual void showMaximizedParticipantView(Conf_Meeting_Participant participant)
    {
        emit sig_ShowMaximizedParticipantView(participant);
    }
    virtual void emitMinimizeMaximizeYouVideo(bool minimizeYou) { emit sig_minimizeMaximizeYouVideo(minimizeYou); }

signals:
    void sig_pinVideo(int meetingParticipantId);
    void sig_unPinVideo(int meetingParticipantId);
    void sig_subscribeVideo(int meetingParticipantId);
    void sig_unsubscribeVideo(int meetingParticipantId);
    void sig_removeParticipantFromVideo(int meetingParticipantId, int confParticipantId, int type, QString name);
    void sig_ShowMaximizedParticipantView(Conf_Meeting_Participant participant);
    void sig_RestoreMaximizedParticipantView(Conf_Meeting_Participant participant);
    void sig_minimizeMaximizeYouVideo(bool minimizeYou);
    // The presenter's cursor over the shared screen.
    void sig_displayMouse(MousePayload payload);
};
