// The video window: construction, button looks, the frame paths, the top
// bar's buttons, the topic, the chat column and the window handling.
#include "VideoDialog.h"
#include "ui_VideoDialog.h"

#include "AlertDialog.h"
#include "ChatDialog.h"
#include "ControllerVideoSession.h"
#include "FrameBufferTable.h"
#include "KelmoraConference.h"
#include "PlatformUtilities.h"
#include "RemoteControlInterface.h"
#include "VideoLog.h"
#include "VideoSessionLink.h"
#include "VideoWindowImages.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMovie>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>

namespace {

// Appended to a button's own sheet by look(), so the rule reaches that button's tool tip.
const char *const kToolTipRule = "QToolTip {border: 0px; background-color: rgb(238, 75, 130); color:white;}";

// The four looks of the top bar's buttons.
enum class Variant { A, B, C, D };

// Builds a button's sheet from three picture names in the resource folder. A and C drop the border
// in the normal state. A and B put the pressed picture into the image property, which the later
// hover rule does not set, so hovering cannot replace it.
QString look(Variant variant, const QString &normal, const QString &pressed, const QString &hover, bool toolTipRule = true)
{
    const QString base = (variant == Variant::A || variant == Variant::C) ? QStringLiteral("border: none;") : QString();
    const bool background = variant == Variant::C || variant == Variant::D;
    // Both values go into one arg() call, which fills %1 and %2 in a single pass. For A and B the
    // base differs, for example "border: none;" against an empty string.
    QString sheet = QStringLiteral("QPushButton {%1background-image: url(:/Images/images/%2);background-repeat: "
                                   "no-repeat;background-position: center center;}")
                        .arg(base, normal);
    if (background)
        sheet += QStringLiteral("QPushButton:pressed{background-image: url(:/Images/images/%1);}").arg(pressed);
    else if (variant == Variant::B)
        sheet += QStringLiteral("QPushButton:pressed{image: url(:/Images/images/%1);border:none;}").arg(pressed);
    else
        sheet += QStringLiteral("QPushButton:pressed{image: url(:/Images/images/%1);}").arg(pressed);
    sheet += QStringLiteral("QPushButton:hover{background-image: url(:/Images/images/%1);}").arg(hover);
    if (toolTipRule)
        sheet += QLatin1String(kToolTipRule);
    return sheet;
}

// The stem ic_edit gives ic_edit.png, ic_edit_press.png and ic_edit_hover.png, so all three
// pictures must exist under these names.
QString triple(Variant variant, const QString &stem)
{
    return look(variant, stem + ".png", stem + "_press.png", stem + "_hover.png");
}

QFont arialPixels(int pixels, bool italic = false)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    font.setItalic(italic);
    return font;
}

} // namespace

// Sets up the form and its first looks, connects the controller, session and remote-control
// signals, and then brings the buttons and the topic in line with a meeting that may already be
// running.
VideoDialog::VideoDialog(QWidget *parent, KelmoraConference *controllerToUse)
    : QDialog(parent), controller(controllerToUse ? controllerToUse : KelmoraConference::getInstance()),
      ui(new Ui::VideoDialog)
{
    kcInitVideoWindowImages();
    session = VideoSessionLink::instance();
    // The session's own instance comes first; the link of the program's controller is the
    // fallback.
    if (!session)
        session = ControllerVideoSession::programLink();
    remoteControlHandler = controller->remoteControlHostInterface();
    // Must come before any use of a ui member, since it creates the widgets. It also connects
    // slots by name, which is why on_chatButton_clicked() and its like have no connect() below;
    // renaming a button in the form would silently cut that link.
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::MaximizeUsingFullscreenGeometryHint);
    ui->gridLayout->setContentsMargins(0, 0, 0, 0);
    // mouseMoveEvent() picks the resize cursor while no button is down, and without tracking Qt
    // sends no such moves. The children need it too, since a move over a child reaches the dialog
    // through that child.
    setMouseTracking(true);
    for (QWidget *tracked : {static_cast<QWidget *>(ui->titlebarFrame), static_cast<QWidget *>(ui->titleLabel),
                             static_cast<QWidget *>(ui->mainFrame), static_cast<QWidget *>(ui->videoViewFrame)})
        tracked->setMouseTracking(true);

    // The lock menu becomes a direct child of the dialog, so it can float over the other widgets
    // and on_lockMeetingButton_clicked() can place it in dialog coordinates.
    ui->lockFrame->setParent(this);
    ui->lockFrame->setStyleSheet(QStringLiteral(
        ".QFrame{background-color: rgb(37,31,74); border: 1px solid rgb(37,31,74); border-radius: 2px;}"));
    ui->lockFrame->hide();

    // First looks.
    setShareButtonStyleSheet(false);
    ui->RoleRevokeButton->setStyleSheet(look(Variant::A, "bt_back.png", "bt_back_press.png", "bt_back_hover.png"));
    ui->RoleRevokeButton->setToolTip(QStringLiteral("Presenter Role Revoke"));
    ui->RoleRevokeButton->hide();
    setActualSizeLook(false);
    ui->actualSize->hide();
    setVideoButtonStyleSheet(0);
    // Asked from the controller, because a recording can already run when the window is built.
    setRecordButtonStyleSheet(controller->isRecordingInProgress());
    setChatButtonStyleSheet(0);
    ui->preferencesButton->setStyleSheet(look(Variant::A, "ic_gear.png", "ic_gear_hover.png", "ic_gear_hover.png"));
    // The text to replace must match the one in look() letter for letter. If it changes there,
    // replace() finds nothing and the picture stays centred, with no colour set for the text.
    ui->meetingInviteButton->setStyleSheet(
        look(Variant::A, "ic_add_participant.png", "ic_add_participant_press.png", "ic_add_participant_hover.png")
            .replace("background-position: center center;", "background-position: left center;color: white;"));
    setLockButtonStyleSheet(-1);
    for (QWidget *button : {ui->minimizeButton, ui->maximizeButton, ui->closeButton})
        button->hide();
    ui->minimizeButton->setStyleSheet(look(Variant::A, "Minimize_bt.png", "Minimize_bt.png", "Minimize_bt.png"));
    ui->maximizeButton->setStyleSheet(look(Variant::A, "Maximize_bt.png", "Maximize_bt.png", "Maximize_bt.png"));
    ui->closeButton->setStyleSheet(look(Variant::A, "Close_bt.png", "Close_bt.png", "Close_bt.png"));
    ui->actualSize->move(80, ui->actualSize->y());
    ui->topicHelpTxt->hide();

    ui->titleLabel->setFont(arialPixels(12));
    ui->participantCountLable->setFont(arialPixels(12));
    ui->meetingInviteButton->setFont(arialPixels(12));
    ui->hostTodayLbl->setFont(arialPixels(10));
    // The casts give the braced list a single element type, which these differing widget classes
    // would not have on their own.
    for (QWidget *label : {static_cast<QWidget *>(ui->hostNameLbl), static_cast<QWidget *>(ui->meetingIdLbl),
                           static_cast<QWidget *>(ui->meetingIdValueLbl), static_cast<QWidget *>(ui->topicLbl),
                           static_cast<QWidget *>(ui->topicTextEdit)})
        label->setFont(arialPixels(13));
    ui->topicHelpTxt->setFont(arialPixels(13, true));
    ui->topicTextEdit->setFrame(false);
    ui->topicTextEdit->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Names and topics come from other participants: plain text only.
    for (QLabel *label : {ui->hostNameLbl, ui->meetingIdValueLbl, ui->participantCountLable})
        label->setTextFormat(Qt::PlainText);

    connect(ui->videoViewFrame, &VideoFrame::sig_gridViewClicked, this, &VideoDialog::on_gridViewClicked);
    connect(controller, &KelmoraConference::sig_cameraConnectionFailed, this, &VideoDialog::on_cameraConnectionFailed);
    connect(controller, &KelmoraConference::sig_cameraConnectionConnected, this,
            &VideoDialog::on_cameraConnectionConnected);
    connect(controller, &KelmoraConference::sig_displayLocalView, this, &VideoDialog::on_displayFrame);
    connect(controller, &KelmoraConference::sig_displayRemoteView, this, &VideoDialog::on_displayRemoteVideoFrame);
    connect(controller, &KelmoraConference::sig_displayViewerFrames, this, &VideoDialog::on_displayViewerFrame);
    connect(controller, &KelmoraConference::sig_displayAnimation, this, &VideoDialog::on_displayAnimation);
    connect(controller, &KelmoraConference::sig_updatePresenterRoleStateClosed, this,
            &VideoDialog::on_updatePresenterRoleStateClosed);
    connect(controller, &KelmoraConference::sig_handlePresenterRoleOnVideo, this,
            &VideoDialog::on_handlePresenterRoleOnVideo);
    // A shared application window comes to the front: this window must not cover it.
    connect(controller, &KelmoraConference::sig_lowerVideoWindow, this, &VideoDialog::on_lowerVideoWindow);
    connect(controller, &KelmoraConference::sig_displayScreenSharingText, this,
            &VideoDialog::on_displayScreenSharingText);
    connect(session, &VideoSessionLink::sig_ShowMaximizedParticipantView, this,
            &VideoDialog::on_showMaximizedParticipantView);
    connect(session, &VideoSessionLink::sig_RestoreMaximizedParticipantView, this,
            &VideoDialog::on_RestoreMaximizedParticipantView);
    // The handler can be null; the window then works without the remote-control prompts.
    if (remoteControlHandler) {
        connect(remoteControlHandler, &RemoteControlHostInterface::sig_displayRemoteControlSelection, this,
                &VideoDialog::on_RemoteControlRequestReceived);
        connect(remoteControlHandler, &RemoteControlHostInterface::sig_displayRemoteControlStarts, this,
                &VideoDialog::on_RemoteControlSessionStartReceived);
        connect(remoteControlHandler, &RemoteControlHostInterface::sig_displayRemoteControlStop, this,
                &VideoDialog::on_RemoteControlSessionStopReceived);
        connect(remoteControlHandler, &RemoteControlHostInterface::sig_displayRemoteControlCancel, this,
                &VideoDialog::on_RemoteControlSessionCancelReceived);
    }

    videoButtonState = 0;
    // Maps the call state to an icon state: 2 to 6, 3 to 7 and 1 to 5. In the other cases an
    // active conference call gives 3, and state 0 gives 1 when no such call is active. Icon 5 also
    // starts the connecting animation and disables the button.
    switch (controller->getAudioCallState()) {
    case 2:
        setAudioButtonStyleSheet(AudioConferencing::eAudioConferencingIcon(6));
        break;
    case 3:
        setAudioButtonStyleSheet(AudioConferencing::eAudioConferencingIcon(7));
        break;
    case 1:
        setAudioButtonStyleSheet(AudioConferencing::eAudioConferencingIcon(5));
        break;
    default:
        if (controller->isConferenceCallActive())
            setAudioButtonStyleSheet(AudioConferencing::eAudioConferencingIcon(3));
        else if (controller->getAudioCallState() == 0)
            setAudioButtonStyleSheet(AudioConferencing::eAudioConferencingIcon(1));
    }
    // Replaces the state 0 set above, so that on_displayFrame() does not drop the frames of a
    // video that is already running.
    if (controller->isVideoStarted())
        setVideoButtonStyleSheet(2);
    connect(controller, &KelmoraConference::sig_updateMeetingDetails, this, &VideoDialog::on_UpdateMeetingDetails);
    setShareButtonStyleSheet(controller->isScreenShareActive());
    // Without conference information the topic is empty and the page list stays as it was
    // constructed. The pages serve on_displayRemoteVideoFrame() for finding the grid.
    if (ConferenceInfo *info = controller->getConferenceInfo()) {
        setTopicText(QString::fromStdString(info->Meeting.MeetingTopic));
        mcu = mcuFrom(*info);
    } else {
        setTopicText(QString());
    }
    ui->topicEditButton->setStyleSheet(look(Variant::A, "ic_edit.png", "ic_edit_press.png", "ic_edit_hover.png"));
    ui->topicEditButton->setToolTip(QStringLiteral("Edit Topic"));
}

VideoDialog::~VideoDialog()
{
    for (AlertDialog **prompt : {&remoteControlRequestAlert, &remoteControlStartedAlert, &remoteControlStoppedAlert,
                                 &remoteControlCancelledAlert, &roleRevokeAlert})
        dismissPrompt(*prompt);
    // The movie has no parent, and QLabel::setMovie() does not take ownership, so nobody else
    // would free it.
    if (audioMovie)
        audioMovie->deleteLater();
    // Frees just the struct of pointers; the widgets are children of the dialog and go with it.
    delete ui;
}

VideoFrame *VideoDialog::videoFrame() const { return ui->videoViewFrame; }

void VideoDialog::setVideoResolution(int width, int height)
{
    // Kept here and passed on at once, so the dialog and the video frame hold the same resolution.
    videoResolution = QSize(width, height);
    ui->videoViewFrame->setVideoResolution(width, height);
}

// ---- Looks ----

void VideoDialog::setVideoButtonStyleSheet(int state)
{
    // More than a look: on_displayFrame() drops local frames while this is 0, and
    // on_videoCallButton_clicked() chooses its action by it.
    videoButtonState = state;
    static const QMap<int, QString> stems{{0, "ic_nav_video"}, {2, "ic_nav_video_con"}, {3, "ic_nav_video_fail"}};
    // States 0, 2 and 3 have pictures. Another value, such as 1, clears the sheet and leaves a
    // plain button.
    ui->videoCallButton->setStyleSheet(stems.contains(state) ? triple(Variant::B, stems.value(state)) : QString());
    ui->videoCallButton->setToolTip(QStringLiteral("Video Conferencing"));
}

void VideoDialog::setChatButtonStyleSheet(int state)
{
    // 0 is used while the chat column is open, 1 while it is collapsed, and 2 when a message comes
    // in while it is collapsed. Other values clear the sheet.
    static const QMap<int, QString> stems{
        {0, "ic_nav_chat_open"}, {1, "ic_nav_chat_close"}, {2, "ic_nav_chat_close_unread"}};
    ui->chatButton->setStyleSheet(stems.contains(state) ? triple(Variant::A, stems.value(state)) : QString());
    ui->chatButton->setToolTip(QStringLiteral("Chat"));
}

void VideoDialog::setRecordButtonStyleSheet(bool recording)
{
    ui->recordButton->setStyleSheet(recording ? triple(Variant::B, "ic_nav_rec_on") : triple(Variant::A, "ic_nav_rec"));
    ui->recordButton->setToolTip(QStringLiteral("Record Meeting"));
}

// The picture name doubles as the button's state, because on_screenSharingButton_clicked() reads
// it back from the sheet. Renaming a stem here means changing that test as well.
void VideoDialog::setShareButtonStyleSheet(bool sharing)
{
    ui->screenSharingButton->setStyleSheet(triple(Variant::B, sharing ? "ic_nav_pause" : "ic_nav_share"));
    ui->screenSharingButton->setToolTip(sharing ? QStringLiteral("Stop Sharing") : QStringLiteral("Begin Sharing"));
}

// The status button shows the present state and the menu entry offers the opposite: 1 shows the
// lock picture with the entry Unlock, 0 the online picture with the entry Lock.
void VideoDialog::setLockButtonStyleSheet(int locked)
{
    if (locked == 1)
        ui->lockMeetingButton->setStyleSheet(
            look(Variant::C, "ic_status_lock.png", "ic_status_lock.png", "ic_status_hover_arrow.png"));
    else
        ui->lockMeetingButton->setStyleSheet(
            look(Variant::C, "ic_status_online.png", "ic_status_unlock.png", "ic_status_hover_arrow.png"));
    if (locked != 0) {
        ui->lockMenu->setStyleSheet(triple(Variant::D, "bt_status_unlock"));
        ui->lockMenu->setToolTip(QStringLiteral("Unlock"));
    } else {
        ui->lockMenu->setStyleSheet(triple(Variant::D, "bt_status_lock"));
        ui->lockMenu->setToolTip(QStringLiteral("Lock"));
    }
    // A new lock state also closes the menu, which would otherwise stay open after its entry was
    // used.
    ui->lockFrame->hide();
}

// Stores the icon state, which the click handlers test later, ends a running animation, sets the
// sheet and starts a new animation for states 2 and 5.
void VideoDialog::setAudioButtonStyleSheet(AudioConferencing::eAudioConferencingIcon state)
{
    audioIconState = int(state);
    // Comes before the animation is started, because playAudioAnimation() disables the button
    // again. Leaving state 2 or 5 thus makes it clickable once more.
    ui->audioCallButton->setEnabled(true);
    if (audioMovie) {
        audioMovie->stop();
        // deleteLater() keeps the movie valid until control is back in the event loop, and the
        // null pointer tells the rest of the class that none is running.
        audioMovie->deleteLater();
        audioMovie = nullptr;
    }
    ui->audioConnectingLabel->hide();
    QString sheet;
    // State 2 and unknown values fall to the default and get an empty sheet; for 2 the animation
    // takes the place of the picture.
    switch (audioIconState) {
    case 1:
        // Pressed shows the hover picture and hover the pressed one.
        sheet = look(Variant::A, "ic_nav_hangup.png", "ic_nav_hangup_hover.png", "ic_nav_hangup_press.png", false);
        break;
    case 3:
        sheet = triple(Variant::B, "ic_nav_call_con");
        break;
    case 4:
    case 8:
        sheet = triple(Variant::B, "ic_nav_muted");
        break;
    case 5:
        sheet = triple(Variant::B, "ic_nav_voip");
        break;
    case 6:
        sheet = triple(Variant::B, "ic_nav_voip_con");
        break;
    case 7:
        sheet = triple(Variant::B, "ic_nav_voip_dis");
        break;
    default:
        break;
    }
    ui->audioCallButton->setStyleSheet(sheet);
    ui->audioCallButton->setToolTip(QStringLiteral("Audio Conferencing"));
    if (audioIconState == 2)
        playAudioAnimation(QStringLiteral(":/Images/images/ic_nav_call_con.gif"));
    else if (audioIconState == 5)
        playAudioAnimation(QStringLiteral(":/Images/images/ic_nav_voip_connecting.gif"));
}

// Expects that no movie is running: setAudioButtonStyleSheet() has removed the old one, and a
// second movie would overwrite the pointer and leak the first.
void VideoDialog::playAudioAnimation(const QString &gif)
{
    audioMovie = new QMovie(gif);
    ui->audioConnectingLabel->show();
    ui->audioConnectingLabel->setMovie(audioMovie);
    audioMovie->start();
    // Nothing reacts to clicks while the animation runs.
    ui->audioCallButton->setEnabled(false);
}

// One picture serves all three button states, so the button does not react visibly to hovering or
// pressing. The picture and the tool tip change together.
void VideoDialog::setActualSizeLook(bool scaleToFit)
{
    const QString image = scaleToFit ? QStringLiteral("ic-nav-scaletofit.png") : QStringLiteral("ic-nav-actualsize.png");
    ui->actualSize->setStyleSheet(look(Variant::A, image, image, image));
    ui->actualSize->setToolTip(scaleToFit ? QStringLiteral("Scale To Fit") : QStringLiteral("Actual Size"));
}

// ---- Topic ----

void VideoDialog::setTopicText(QString topic)
{
    VIDEO_LOG(INFO, "setTopicText");
    topic = topic.trimmed();
    // An empty topic is measured as "Untitled", so the field keeps a usable width although its
    // text stays empty.
    const QString measured = topic.isEmpty() ? QStringLiteral("Untitled") : topic;
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(13);
    const QFontMetrics metrics(font);
    // The 15 pixels are room beside the text: a topic 100 pixels wide gives a field of 115.
    ui->topicTextEdit->setFixedSize(metrics.horizontalAdvance(measured) + 15, metrics.height());
    ui->topicTextEdit->adjustSize();
    ui->topicTextEdit->setText(topic);
    // Read-only by being disabled, until on_topicEditButton_clicked() enables the field.
    ui->topicTextEdit->setEnabled(false);
    ui->topicTextEdit->show();
    // Read after the resize, so the edit button follows the new width. A field at x = 100 and 115
    // wide puts the button at 216.
    const QRect edit = ui->topicTextEdit->geometry();
    ui->topicEditButton->move(edit.x() + edit.width() + 1, ui->topicEditButton->y());
}

void VideoDialog::on_topicEditButton_clicked()
{
    ui->topicTextEdit->setEnabled(true);
    // The limit matches the width below, which has room for 70 times the letter W, one of the
    // widest, so a topic of full length fits without scrolling.
    ui->topicTextEdit->setMaxLength(70);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(13);
    const QFontMetrics metrics(font);
    ui->topicTextEdit->setFixedSize(70 * metrics.horizontalAdvance(QLatin1Char('W')), metrics.height());
    ui->topicTextEdit->adjustSize();
    ui->topicTextEdit->show();
    ui->topicTextEdit->setFocus();
    ui->topicHelpTxt->show();
    // Hidden while editing; on_topicTextEdit_returnPressed() brings it back.
    ui->topicEditButton->hide();
}

void VideoDialog::on_topicTextEdit_returnPressed()
{
    VIDEO_LOG(INFO, "on_topicTextEdit_returnPressed");
    const QString topic = ui->topicTextEdit->text().trimmed();
    // Matches a "<", at least one character other than ">", and then a ">". So "<b>Plan" is
    // refused, and so is "1 < 2 > 0", while "a < b" and "<>" pass.
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"), QRegularExpression::CaseInsensitiveOption);
    if (!tag.match(topic).hasMatch()) {
        // setTopicText() shrinks the field to the new topic and disables it; the trimmed text then
        // goes to the controller. A refused topic does neither.
        setTopicText(topic);
        controller->setMeetingTopic(topic);
    } else {
        VIDEO_LOG(ERROR, "HTML/XML injection is not allowed");
    }
    ui->topicHelpTxt->hide();
    ui->topicEditButton->show();
}

// ---- Frames ----

QSharedPointer<QImage> VideoDialog::wrap(const QSharedPointer<unsigned char> &frame, int width, int height)
{
    // No pixels are copied: the image points into the buffer, which the table keeps alive until
    // the last image on it is gone. The result is null for a null buffer or a size that is not
    // positive, so callers test it. The table is for the GUI thread alone.
    return wrapFrameBuffer(frame, width, height);
}

void VideoDialog::on_displayFrame(QSharedPointer<unsigned char> frame, QSharedPointer<unsigned char>, int width,
                                  int height)
{
    // Frames still queued when the video is switched off arrive after the state went to 0; without
    // this test they would bring the local picture back.
    if (videoButtonState == 0)
        return;
    if (const QSharedPointer<QImage> image = wrap(frame, width, height))
        ui->videoViewFrame->displayLocalVideoFrame(image->width(), image->height(), image);
}

void VideoDialog::on_displayRemoteVideoFrame(int viewerId, QSharedPointer<unsigned char> frame, int width, int height,
                                             qint64)
{
    // Wrapped once for both lookups below, which then share one image.
    const QSharedPointer<QImage> image = wrap(frame, width, height);
    if (image) {
        // The id is looked up among the participants first and then among the grid pages. The two
        // searches are independent, so an id found in both is shown in both places, and an unknown
        // id is shown in neither.
        for (const Conf_Meeting_Participant &participant : participants) {
            if (participant.getMeetingParticipantID() == viewerId) {
                ui->videoViewFrame->displayRemoteVideoFrame(participant, image->width(), image->height(), image);
                break;
            }
        }
        for (const McuPage &page : mcu.pages) {
            if (page.mcuParticipantId == viewerId) {
                ui->videoViewFrame->showGridVideoFrame(image->width(), image->height(), image);
                break;
            }
        }
    }
    // Outside the tests above, so a frame that could not be wrapped or matched still counts.
    session->updateRemoteVideoStatistics(viewerId);
}

// Shows a frame of the shared screen in the current size mode. The wrapped image's own size is
// passed on, and a buffer that cannot be wrapped leaves the view untouched.
void VideoDialog::on_displayViewerFrame(QSharedPointer<unsigned char> frame, int width, int height)
{
    // A blocked frame is dropped entirely, so it is missing from the statistics as well.
    if (viewerFramesBlocked)
        return;
    // Runs for the first shown frame of a remote-control session: setting the flag keeps later
    // frames from hiding the cursor again and again.
    if (controller->getRemoteControlState() == 1 && !session->sharedScreenInVideo()) {
        session->setSharedScreenInVideo(true);
        setCursorHidden(true);
    }
    if (const QSharedPointer<QImage> image = wrap(frame, width, height))
        ui->videoViewFrame->displayViewerFrame(image->width(), image->height(), image, actualSizeMode);
    // Shared-screen frames carry no viewer id here and are counted under 0.
    session->updateRemoteVideoStatistics(0);
}

void VideoDialog::on_cameraConnectionConnected()
{
    // Set before the capture is started, since on_displayFrame() refuses local frames as long as
    // the state is 0.
    setVideoButtonStyleSheet(2);
    controller->initCameraCapture(true);
    ui->videoViewFrame->showLocalLoadingAnimation();
}

void VideoDialog::on_cameraConnectionFailed()
{
    // State 3 is remembered beyond the picture: with failure reason 2, the next click on the video
    // button tries startVideo() again.
    setVideoButtonStyleSheet(3);
    controller->stopVideo();
    ui->videoViewFrame->stopLocalView();
}

// ---- Buttons ----

void VideoDialog::on_videoCallButton_clicked()
{
    VIDEO_LOG(INFO, "on_videoCallButton_clicked [videoState = %d] [AudioState = %d]", videoButtonState, audioIconState);
    // Icon state 5 is the connecting one with the animation; the audio popup is left alone during
    // it, as in mousePressEvent().
    if (audioIconState != 5)
        emit sig_audioConferencePopupDialogClose();
    // Stopping needs both the controller's word and the button's own state. If they disagree, the
    // click goes on to the starting paths below.
    if (controller->isVideoStarted() && videoButtonState == 2) {
        controller->stopVideo();
        setVideoButtonStyleSheet(0);
        return;
    }
    const int reason = controller->getCallFailureReason();
    VIDEO_LOG(INFO, "Call Failure reason [%d]", reason);
    // Any reason other than 2 takes the ordinary way: the signal asks the listener to start the
    // call, and the states below do not matter.
    if (reason != 2) {
        VIDEO_LOG(INFO, "Start Video Call");
        emit sig_startVideoCall();
        return;
    }
    // With reason 2 the two icon states decide. Video 3 restarts the video, and the audio too if
    // its state is 7. Video 0 with audio 6 emits the start signal. Audio 7 with a video state
    // other than 3 restarts just the audio. Other pairs do nothing.
    if (videoButtonState == 3) {
        controller->startVideo();
        if (audioIconState == 7)
            restartComputerAudio();
    } else if (audioIconState == 6 && videoButtonState == 0) {
        VIDEO_LOG(INFO, "Start Video Call...");
        emit sig_startVideoCall();
    } else if (audioIconState == 7) {
        restartComputerAudio();
    }
}

// Starts the audio call with the devices saved in the settings, looked up by name.
void VideoDialog::restartComputerAudio()
{
    QSettings settings;
    const int mic = controller->getDevIDOfDevice(settings.value(QStringLiteral("MicDevName")).toString(), true);
    const int speaker = controller->getDevIDOfDevice(settings.value(QStringLiteral("SpkDevName")).toString(), false);
    // An id of -3 for either device gives up before the call is started, so there is no call with
    // just one of the two.
    if (mic == -3 || speaker == -3)
        return;
    VIDEO_LOG(INFO, "Microphone - ");
    controller->displayDeviceInformation(mic);
    VIDEO_LOG(INFO, "Speaker - ");
    controller->displayDeviceInformation(speaker);
    controller->audioCallStart(mic, speaker);
}

void VideoDialog::on_screenSharingButton_clicked()
{
    VIDEO_LOG(INFO, "on_screenSharingButton_clicked");
    // The style sheet is the record of the sharing state here. The normal picture's name is
    // searched with its ending, so ic_nav_share_press.png and ic_nav_share_hover.png do not count
    // as a match.
    const QString sheet = ui->screenSharingButton->styleSheet();
    if (sheet.contains(QLatin1String("ic_nav_share.png"))) {
        // The user's own name is set before the start is announced, so the video frame already has
        // it when sharing begins.
        ui->videoViewFrame->setSharingParticipantName(
            controller->getParticipantNameById(QString::number(controller->getMeetingParticipantID())));
        controller->emitScreenShareStartInVideo();
    } else if (sheet.contains(QLatin1String("ic_nav_pause.png"))) {
        ui->videoViewFrame->setSharingParticipantName(QString());
        controller->emitScreenShareStopInVideo();
    }
}

// Like the record, invite, preferences and lock menu buttons, this one just logs and emits a
// signal. Its look changes later, when setAudioButtonStyleSheet() is called.
void VideoDialog::on_audioCallButton_clicked()
{
    VIDEO_LOG(INFO, "on_audioCall_clicked");
    emit sig_audioConferenceButtonClicked();
}

void VideoDialog::on_recordButton_clicked()
{
    VIDEO_LOG(INFO, "on_recordButton_clicked");
    emit sig_conferenceRecordButtonClicked();
}

void VideoDialog::on_meetingInviteButton_clicked()
{
    VIDEO_LOG(INFO, "on_meetingInviteButton_clicked");
    emit sig_inviteParticipantButtonClicked();
}

void VideoDialog::on_preferencesButton_clicked()
{
    VIDEO_LOG(INFO, "on_preferencesButton_clicked");
    emit sig_preferencesButtonClicked();
}

void VideoDialog::on_lockMenu_clicked()
{
    VIDEO_LOG(INFO, "on_lockMenu_clicked");
    emit sig_meetingLockButtonClicked();
}

void VideoDialog::on_lockMeetingButton_clicked()
{
    // The button toggles its menu. This works although mousePressEvent() hides the menu, because a
    // left press on a button is handled by the button and does not reach the dialog.
    if (ui->lockFrame->isVisible()) {
        ui->lockFrame->hide();
        return;
    }
    ui->lockFrame->show();
    ui->lockFrame->raise();
    // The menu is a child of the dialog, so the button's corner is converted to dialog coordinates
    // first. A button at (200,30) puts the menu at (200,78).
    const QPoint at = ui->lockMeetingButton->mapTo(this, QPoint(0, 0));
    ui->lockFrame->move(at.x(), at.y() + 48);
}

// ---- Chat column ----

void VideoDialog::on_chatButton_clicked()
{
    VIDEO_LOG(INFO, "on_chatButton_clicked[%d]", chatCollapsed ? 1 : 0);
    // chatCollapsed is the state before the click. Opening restores the widths that collapsing
    // took away, and both ways end in the same signal and bring the window to the front.
    if (chatCollapsed) {
        // 1186 is the collapsed minimum of 926 plus the 260 of the chat column. mouseMoveEvent()
        // also reads this minimum as its limit when resizing.
        for (QWidget *w : {static_cast<QWidget *>(this), static_cast<QWidget *>(ui->mainFrame),
                           static_cast<QWidget *>(ui->titlebarFrame)})
            w->setMinimumWidth(1186);
        ui->line->setMinimumWidth(1);
        ui->line->setMaximumWidth(1);
        // Equal minimum and maximum fix the width, so the layout gives extra space to the video
        // and not to the chat.
        ui->chatFrame->setMinimumWidth(260);
        ui->chatFrame->setMaximumWidth(260);
        if (chatPanel) {
            chatPanel->setMinimumWidth(260);
            chatPanel->setMaximumWidth(260);
            chatPanel->show();
        }
        setChatButtonStyleSheet(0);
        chatCollapsed = false;
        // Widening can move the window, so its top is brought back if it ended up above the
        // primary screen.
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            if (y() < screen->geometry().top())
                move(x(), screen->geometry().top());
        }
    } else {
        for (QWidget *w : {static_cast<QWidget *>(this), static_cast<QWidget *>(ui->mainFrame),
                           static_cast<QWidget *>(ui->titlebarFrame)})
            w->setMinimumWidth(926);
        // The separator and the column get width 0 instead of being hidden, which leaves showing
        // and hiding the column to showEvent() and hideEvent().
        for (QWidget *w : {static_cast<QWidget *>(ui->line), static_cast<QWidget *>(ui->chatFrame)}) {
            w->setMinimumWidth(0);
            w->setMaximumWidth(0);
        }
        if (chatPanel) {
            chatPanel->setMinimumWidth(0);
            chatPanel->setMaximumWidth(0);
            chatPanel->hide();
        }
        setChatButtonStyleSheet(1);
        chatCollapsed = true;
    }
    // Emitted after chatCollapsed and the look are updated, so a listener finds the new state.
    emit sig_chatButtonOnVideoCallScreen();
    ui->verticalLayout->update();
    show();
    raise();
    activateWindow();
}

void VideoDialog::on_chatBubble(bool showBubble)
{
    // A new message changes the look just when the column is collapsed; with the chat in view
    // there is nothing unread to mark.
    if (showBubble) {
        if (chatCollapsed)
            setChatButtonStyleSheet(2);
        return;
    }
    // on_chatButton_clicked() opens the column and raises the window itself, so nothing more is
    // needed here.
    if (chatCollapsed && !isMinimized()) {
        on_chatButton_clicked();
        return;
    }
    setChatButtonStyleSheet(0);
    if (chatCollapsed)
        on_chatButton_clicked();
    // Replaces the whole window state, which takes a minimized window back to the screen before it
    // is raised.
    setWindowState(Qt::WindowActive);
    raise();
    activateWindow();
}

// Uses the screen of the chat panel's parent window and otherwise the primary screen. On an area
// starting at 1920 and 1920 wide, a window of 1186 goes to x = 1920 + 960 - 593 = 2287.
void VideoDialog::placeAtTopCentre()
{
    QRect area;
    QWidget *owner = chatPanel ? chatPanel->parentWidget() : nullptr;
    if (owner && owner->screen())
        area = owner->screen()->availableGeometry();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->geometry();
    move(area.left() + area.width() / 2 - width() / 2, area.top());
}

// Takes the chat panel into this window: it replaces the form's empty widget in the layout, and
// removeChatFromVideo() undoes that. The chat may be null; the window is then shown without a
// panel.
void VideoDialog::addChatToVideo(ChatDialog *chat)
{
    show();
    // Changing the flags hides the window in Qt, so the show() further down is required and not a
    // repetition.
    setWindowFlags(windowFlags() & ~Qt::WindowStaysOnTopHint);
    ui->gridLayout->setContentsMargins(0, 0, 0, 0);
    if (controller->isVideoStarted())
        setVideoButtonStyleSheet(2);
    chatPanel = chat;
    if (chatPanel)
        chatPanel->show();
    // Must run before replaceWidget(), which gives the panel a parent in this window; after that,
    // the screen of the chat's former owner could no longer be found through it.
    placeAtTopCentre();
    loadParticipantsFromChat();
    if (chatPanel) {
        // The replaced widget leaves the layout but still exists, so it is hidden to keep it from
        // lying over the panel. removeChatFromVideo() needs it again.
        ui->verticalLayout->replaceWidget(ui->widget, chatPanel, Qt::FindChildrenRecursively);
        ui->widget->hide();
    }
    ui->verticalLayout->update();
    show();
    raise();
    activateWindow();
    connectChatPanel();
}

void VideoDialog::removeChatFromVideo()
{
    VIDEO_LOG(INFO, "removeChatFromVideo");
    // Opening the column first lifts the zero width that collapsing put on the panel. Otherwise
    // the panel would be handed back with a maximum width of 0 and stay invisible elsewhere.
    if (chatCollapsed)
        on_chatButton_clicked();
    if (!chatPanel)
        return;
    chatPanel->hide();
    ui->verticalLayout->replaceWidget(chatPanel, ui->widget, Qt::FindChildrenRecursively);
    ui->widget->show();
    ui->verticalLayout->removeWidget(chatPanel);
    // Cuts the connections from the panel to this window, so adding the same panel again does not
    // make its signals arrive twice.
    disconnect(chatPanel, nullptr, this, nullptr);
    // The panel is let go, not deleted. The methods above test this pointer and then work without
    // a chat.
    chatPanel = nullptr;
}

void VideoDialog::clearAllVideos()
{
    VIDEO_LOG(INFO, "Clear Participant Videos");
    session->uninitAllRemoteVideoViewer();
}

void VideoDialog::presenterRoleRevoke() { VIDEO_LOG(INFO, "presenterRoleRevoke"); }

void VideoDialog::on_lowerVideoWindow()
{
    VIDEO_LOG(INFO, "on_lowerVideoWindow");
    lower();
}

QRect VideoDialog::getVideoAreaGeometry() const
{
    // The video starts below the title bar and the top bar: with the window at y = 100 and bars of
    // 30 and 50 the result starts at y = 180.
    return QRect(x(), y() + ui->titlebarFrame->height() + ui->topBarFrame->height(), ui->videoViewFrame->width(),
                 ui->videoViewFrame->height());
}

QPoint VideoDialog::getVideoFramePosition() const
{
    const QPoint inMain = ui->videoViewFrame->mapTo(ui->mainFrame, QPoint(0, 0));
    return ui->videoViewFrame->mapToParent(inMain);
}

// The size alone, with the origin at (0,0); getVideoAreaGeometry() is the one that gives a place
// on the screen.
QRect VideoDialog::getVideoFrameSize() const { return QRect(QPoint(0, 0), ui->videoViewFrame->size()); }

// ---- Window handling ----

void VideoDialog::closeEvent(QCloseEvent *event)
{
    // The window never closes by itself: ignoring the event keeps it open, and the signal leaves
    // the decision to the listener. The close button emits the same signal.
    event->ignore();
    VIDEO_LOG(INFO, "on_closeVideo_clicked");
    emit sig_closeVideoCallingScreen();
}

void VideoDialog::on_closeButton_clicked()
{
    VIDEO_LOG(INFO, "on_closeButton_clicked");
    emit sig_closeVideoCallingScreen();
}

void VideoDialog::on_maximizeButton_clicked()
{
    VIDEO_LOG(INFO, "on_maximizeButton_clicked");
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void VideoDialog::on_minimizeButton_clicked() { VIDEO_LOG(INFO, "on_minimizeButton_clicked"); }

void VideoDialog::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A label passes mouse events on to its parent, so a double click on the title arrives here,
    // and underMouse() tells it from one on another part of the window.
    if (event->button() == Qt::LeftButton && ui->titleLabel->underMouse())
        on_maximizeButton_clicked();
    event->ignore();
}

void VideoDialog::mousePressEvent(QMouseEvent *event)
{
    event->ignore();
    // A press that no child has taken counts as a click outside the menu and closes it. The audio
    // popup is closed too, except in the connecting state 5.
    if (ui->lockFrame->isVisible())
        ui->lockFrame->hide();
    if (audioIconState != 5)
        emit sig_audioConferencePopupDialogClose();
}

void VideoDialog::mouseReleaseEvent(QMouseEvent *event) { event->ignore(); }

// Accepting without calling QDialog keeps its key handling out, so Escape does not reject the
// dialog and Enter does not press a default button.
void VideoDialog::keyPressEvent(QKeyEvent *event) { event->accept(); }

void VideoDialog::resizeEvent(QResizeEvent *event) { QDialog::resizeEvent(event); }

void VideoDialog::showEvent(QShowEvent *event)
{
    // The chat column is shown with the window and hidden with it in hideEvent().
    ui->chatFrame->show();
    QDialog::showEvent(event);
}

void VideoDialog::hideEvent(QHideEvent *event)
{
    ui->chatFrame->hide();
    QDialog::hideEvent(event);
}

// Resizes the window by its edges in two phases: moves without a button record which edges are
// under the pointer, and moves with the left button drag those edges.
void VideoDialog::mouseMoveEvent(QMouseEvent *event)
{
    // A maximized window has no edges to drag.
    if (isMaximized()) {
        event->accept();
        return;
    }
    const QPoint p = event->pos();
    // The flags are updated just here and stay fixed during a drag, so an edge is not lost when
    // the pointer runs ahead of it.
    if (event->buttons() == Qt::NoButton) {
        const int w = width(), h = height();
        onLeftEdge = std::abs(p.x()) < 3;
        // Within two pixels of the last column: for a width of 1186 that column is 1185, so x from
        // 1183 to 1187 counts.
        onRightEdge = std::abs(p.x() - (w - 1)) < 3;
        onTopEdge = std::abs(p.y()) < 3;
        onBottomEdge = std::abs(p.y() - (h - 1)) < 3;
        // Corners are tested before single edges, because a corner also meets the tests for its
        // two edges and would get the wrong cursor.
        if ((onLeftEdge && onTopEdge) || (onRightEdge && onBottomEdge))
            setCursor(Qt::SizeFDiagCursor);
        else if ((onRightEdge && onTopEdge) || (onLeftEdge && onBottomEdge))
            setCursor(Qt::SizeBDiagCursor);
        else if (onLeftEdge || onRightEdge)
            setCursor(Qt::SizeHorCursor);
        else if (onTopEdge || onBottomEdge)
            setCursor(Qt::SizeVerCursor);
        else {
            setCursor(Qt::ArrowCursor);
            onLeftEdge = onRightEdge = onTopEdge = onBottomEdge = false;
        }
        event->accept();
        return;
    }
    if (event->buttons() != Qt::LeftButton)
        return;
    // Edges follow the pointer within the minimum size.
    QRect g = geometry();
    // Screen coordinates, like geometry(). Positions relative to the window would shift while its
    // left or top edge moves.
    const QPoint P = event->globalPos();
    const QSize min = minimumSize();
    // The left edge moves if the pointer is outside the window or there is width to give up. With
    // right = 1999 and a minimum of 926 it stops at 1999 - 926 + 1 = 1074, which leaves exactly
    // 926 pixels.
    if (onLeftEdge && (P.x() < g.left() || g.width() > min.width()))
        g.setLeft(std::min(P.x(), g.right() - min.width() + 1));
    // QRect's right edge is inclusive, hence the - 1: left = 100 and a minimum of 926 stop the
    // edge at 1025. The bottom edge works the same way with the minimum height.
    if (onRightEdge)
        g.setRight(std::max(P.x(), g.left() + min.width() - 1));
    if (onTopEdge && (P.y() < g.top() || g.height() > min.height()))
        g.setTop(std::min(P.y(), g.bottom() - min.height() + 1));
    if (onBottomEdge)
        g.setBottom(std::max(P.y(), g.top() + min.height() - 1));
    if (onLeftEdge && !onTopEdge && !onBottomEdge) {
        if (QScreen *screen = QGuiApplication::primaryScreen())
            g.setRight(std::min(g.right(), screen->geometry().right()));
    }
    // All edges are worked out on a copy and applied in one go, so a corner drag causes one
    // resize. With no edge recorded the geometry stays the same.
    setGeometry(g);
    // Keeps the title bar within reach: a window above the top of the primary screen is moved back
    // down to it.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        if (y() < screen->geometry().top())
            move(x(), screen->geometry().top());
    }
    event->accept();
}
