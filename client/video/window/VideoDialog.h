/*
 * Joins a meeting controller, a home window and a video area behind one dialog. Frames and meeting
 * events enter through the public slots, clicks on the form enter through the private ones, and
 * the signals pass requests outward. Button looks travel the other way, through the setters. The
 * slots share state kept as plain members, with no mutex among them, so calls from a worker thread
 * have to arrive through queued connections.
 */
#pragma once

#include "Conf_Meeting_Participant.h"
#include "SessionTypes.h"
#include "VideoFrame.h"

#include <QDialog>
#include <QList>
#include <QSharedPointer>
#include <QSize>
#include <QString>

class AlertDialog;
class ChatDialog;
class KelmoraConference;
class QMovie;
class RemoteControlHostInterface;
class VideoSessionLink;
// Only pointers and references to it are used here, so the declaration is enough. A queued
// connection carrying a pConferenceInfo copies the address alone, so the struct has to live until
// the slot has run.
struct ConferenceInfo;
using pConferenceInfo = ConferenceInfo *;

namespace Ui {
// A different type from the dialog of the same name below, which is why the code always writes
// Ui::VideoDialog for the form.
class VideoDialog;
}

// The in-meeting video window: the video area (VideoFrame), the meeting
// information overlay, the docked chat column and a top bar repeating the
// home window's meeting controls. It keeps its own copy of the participants
// and decides when the video area lays out again, starts or stops a feed or
// updates the carousel. No networking of its own: the controller, the home
// window (through the signals) or the VideoFrame act. GUI thread only.
class VideoDialog : public QDialog {
    Q_OBJECT

public:
    // controller null: the program's (KelmoraConference::getInstance()).
    explicit VideoDialog(QWidget *parent = nullptr, KelmoraConference *controller = nullptr);
    // Defined out of line because Ui::VideoDialog is incomplete here, and deleting ui needs the
    // full type. The form object is no QObject, so Qt's parent-child ownership does not free it.
    ~VideoDialog() override;

    void setVideoResolution(int width, int height);
    void addChatToVideo(ChatDialog *chat);
    void removeChatFromVideo();
    void setVideoButtonStyleSheet(int state);
    int getVideoButtonState() const { return videoButtonState; }
    void setAudioButtonStyleSheet(AudioConferencing::eAudioConferencingIcon state);
    void setRecordButtonStyleSheet(bool recording);
    void setShareButtonStyleSheet(bool sharing);
    void setLockButtonStyleSheet(int locked);
    void setChatButtonStyleSheet(int state);
    void on_chatBubble(bool showBubble);
    void clearAllVideos();
    void presenterRoleRevoke();
    QRect getVideoAreaGeometry() const;
    QPoint getVideoFramePosition() const;
    QRect getVideoFrameSize() const;
    void setTopicText(QString topic);

    VideoFrame *videoFrame() const;
    // Gives a reference to the live list, not a snapshot. Copy it before a loop whose body could
    // lead to a join or leave, since a change to the list invalidates iterators.
    const QList<Conf_Meeting_Participant> &participantList() const { return participants; }
    const McuDetails &mcuDetails() const { return mcu; }
    bool chatIsCollapsed() const { return chatCollapsed; }
    bool framesBlocked() const { return viewerFramesBlocked; }
    Ui::VideoDialog *form() const { return ui; }

signals:
    // The signals carry no arguments, so a receiver learns only that something was asked for and
    // has to get any state elsewhere, for example from getVideoButtonState().
    void sig_closeVideoCallingScreen();
    void sig_startVideoCall();
    void sig_audioConferenceButtonClicked();
    void sig_audioConferencePopupDialogClose();
    void sig_conferenceRecordButtonClicked();
    void sig_inviteParticipantButtonClicked();
    void sig_preferencesButtonClicked();
    void sig_meetingLockButtonClicked();
    void sig_chatButtonOnVideoCallScreen();
    void sig_closeVideoPresenterRole();

public slots:
    // Frames of the controller (own camera, remote cameras, shared screen).
    void on_displayFrame(QSharedPointer<unsigned char> frame, QSharedPointer<unsigned char> frameWithoutBackground,
                         int width, int height);
    // The buffer arrives without a byte count, so its extent follows from width and height alone
    // and both must match the data. Holding a copy of the shared pointer keeps the pixels alive.
    // Unlike the other two frame slots, this one needs viewerId to tell several senders apart.
    void on_displayRemoteVideoFrame(int viewerId, QSharedPointer<unsigned char> frame, int width, int height,
                                    qint64 timestamp);
    void on_displayViewerFrame(QSharedPointer<unsigned char> frame, int width, int height);
    void on_cameraConnectionFailed();
    void on_cameraConnectionConnected();

    // Meeting events.
    void on_UpdateMeetingDetails(pConferenceInfo info);
    // The participant comes by value, so the slot works on its own copy, and changing that copy
    // leaves the stored list untouched.
    void on_NewParticipantJoin(Conf_Meeting_Participant participant);
    void on_ParticipantLeave(Conf_Meeting_Participant leftParticipant);
    void on_VideoCapableParticipantFound(pConferenceInfo info, Conf_Meeting_Participant videoCapableParticipant);
    void on_VideoCapableParticipantLeave(Conf_Meeting_Participant videoCapableParticipant);
    void on_ParticipantStateChange(Conf_Meeting_Participant participant);
    void on_RemoveAllConferenceParticipants();
    void on_pinVideo(int participantToUnPin);
    void on_unPinVideo(int participantToPin);
    void on_subscribeVideo(int participantToUnPin);
    void on_unsubscribeVideo(int participantToPin);
    void on_minimizeMaximizeYouVideo(bool minimizeYou);
    void on_showMaximizedParticipantView(Conf_Meeting_Participant participant);
    void on_RestoreMaximizedParticipantView(Conf_Meeting_Participant participant);
    void on_gridViewClicked(bool show);
    void on_displayAnimation();
    void on_RemoteControlRequestReceived();
    void on_RemoteControlSessionStartReceived();
    void on_RemoteControlSessionStopReceived();
    void on_RemoteControlSessionCancelReceived();
    void on_AcceptRemoteControlButtonClicked();
    void on_RejectRemoteControlButtonClicked();
    void on_RemoteControlStartedOkButtonClicked();
    void on_RemoteControlStoppedOkButtonClicked();
    void on_RemoteControlCancelledOkButtonClicked();
    void on_handlePresenterRoleOnVideo(QString name);
    void on_updatePresenterRoleStateClosed();
    void on_displayScreenSharingText(bool sharing);
    void on_AcceptButtonClicked();
    void on_RejectButtonClicked();
    void on_lowerVideoWindow();

private slots:
    // Connected by name when the form is built.
    void on_videoCallButton_clicked();
    // Qt binds these by the pattern on_<object name>_<signal>: this one needs a child named
    // screenSharingButton with a clicked signal. Renaming either side still compiles but leaves
    // the button without effect.
    void on_screenSharingButton_clicked();
    void on_audioCallButton_clicked();
    void on_recordButton_clicked();
    void on_meetingInviteButton_clicked();
    void on_preferencesButton_clicked();
    void on_lockMenu_clicked();
    void on_lockMeetingButton_clicked();
    void on_chatButton_clicked();
    void on_closeButton_clicked();
    void on_maximizeButton_clicked();
    void on_minimizeButton_clicked();
    void on_topicEditButton_clicked();
    // returnPressed is a signal of QLineEdit that QTextEdit lacks, so the widget must be a line
    // edit in spite of its name.
    void on_topicTextEdit_returnPressed();
    void on_RoleRevokeButton_clicked();
    void on_actualSize_clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // QDialog itself turns Escape into reject() and Enter into a click on the default button; keys
    // not passed on to the base class lose that behaviour.
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void placeAtTopCentre();
    void loadParticipantsFromChat();
    void connectChatPanel();
    void applyOverlayRule();
    int countVideoCapableParticipants() const;
    void replaceParticipant(const Conf_Meeting_Participant &participant);
    void playAudioAnimation(const QString &gif);
    void restartComputerAudio();
    void setActualSizeLook(bool scaleToFit);
    // The pointer is taken by reference so that the helper can set the very alert field the caller
    // names, letting one function serve several prompts.
    AlertDialog *remoteControlPrompt(AlertDialog *&member, const QString &text, bool twoButtons);
    void dismissPrompt(AlertDialog *&member);
    static McuDetails mcuFrom(const ConferenceInfo &info);
    static bool mcuChanged(const McuDetails &a, const McuDetails &b);
    // A QImage built over an existing buffer does not copy or own the pixels, so the frame must
    // outlive any image made that way.
    QSharedPointer<QImage> wrap(const QSharedPointer<unsigned char> &frame, int width, int height);

    // Members initialise in declaration order: session may be built from controller, but neither
    // initialiser may use ui, which comes later.
    KelmoraConference *controller;
    VideoSessionLink *session;
    ChatDialog *chatPanel = nullptr;
    QString presenterName;
    Ui::VideoDialog *ui;
    QList<Conf_Meeting_Participant> participants;
    // Four separate flags, not one value, so two can hold at once: left and top together describe
    // the top left corner.
    bool onLeftEdge = false;
    bool onRightEdge = false;
    bool onBottomEdge = false;
    bool onTopEdge = false;
    int videoButtonState = 0;
    int audioIconState = -1;
    QMovie *audioMovie = nullptr;
    bool actualSizeMode = false;
    AlertDialog *remoteControlRequestAlert = nullptr;
    AlertDialog *remoteControlStartedAlert = nullptr;
    AlertDialog *remoteControlStoppedAlert = nullptr;
    AlertDialog *remoteControlCancelledAlert = nullptr;
    AlertDialog *roleRevokeAlert = nullptr;
    bool viewerFramesBlocked = false;
    bool chatCollapsed = false;
    bool presenterRoleOnVideo = false;
    RemoteControlHostInterface *remoteControlHandler = nullptr;
    // Starts at 640 by 480, so there is a usable size even before setVideoResolution is called.
    QSize videoResolution{640, 480};
    // Held by value, so it stays readable after the ConferenceInfo it was taken from is gone.
    McuDetails mcu;
};
