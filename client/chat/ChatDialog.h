/*
 * Ties a running meeting's engine to two QML views inside one dialog. Engine records arrive
 * through slots and end up as messages in per-conversation maps, with list models feeding the
 * views; QML calls back through the invokable methods. File transfers show the full circle:
 * accepting a file asks the controller for a download, and later status reports rewrite the stored
 * message and the chat model together. Toasts, prompts and host actions live in the same object
 * but keep their own pointers and counters. The widget tree is a separate plain struct, held by
 * pointer.
 */
#pragma once

#include "ChatInterface.h"
#include "ChatMessageModel.h"
#include "Conf_Meeting_Participant.h"
#include "FramelessFrame.h"
#include "ParticipantListModel.h"
#include "tandrel/RestTypes.h"

#include <QDialog>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QSet>
#include <QQuickWidget>

#include <list>
#include <map>
#include <string>

// Forward declarations are enough here because the class uses these types only through pointers. A
// member held by value, as the two models and the drag state are, needs its full header above.
class AlertDialog;
class ChatSharingSeam;
class ChatSymbols;
class CustomTextEdit;
class Highlighter;
class KelmoraConference;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTimer;
class QVBoxLayout;
class QGridLayout;
class RemoveParticipantConfirmation;
class ToastDialog;
class Utilities;

// Signals and slots below write this type as pConferenceInfo. Qt's string-based connect compares
// the spelled names and does not look through a typedef, so writing ConferenceInfo * on one side
// only would stop such a connection from matching.
typedef ConferenceInfo *pConferenceInfo;

namespace Ui {
// The panel's widget tree, built in code with the form's object names.
struct ChatDialog {
    // The pointers in this struct start as null, so nothing may read them before setupUi has built
    // the tree.
    QVBoxLayout *verticalLayout_2 = nullptr;
    QFrame *participantCountFrame = nullptr;
    QPushButton *closeButton = nullptr;
    QPushButton *helpButton = nullptr;
    QSplitter *chatViewSplitter = nullptr;
    QFrame *participantVerticalFrame = nullptr;
    QVBoxLayout *verticalLayout_3 = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QFrame *dividerFrame = nullptr;
    QFrame *chatVerticalFrame = nullptr;
    QGridLayout *gridLayout = nullptr;
    QFrame *selectedParticipantFrame = nullptr;
    QPushButton *chatConversationCloseButton = nullptr;
    QLabel *selectedParticipantName = nullptr;
    QVBoxLayout *chatVerticalLayout = nullptr;
    QFrame *messageFrame = nullptr;
    QPushButton *addFileButton = nullptr;
    QFrame *frame = nullptr;
    QPushButton *sendFileButton = nullptr;
    QLabel *typingNotifier = nullptr;
    CustomTextEdit *chatEditBox = nullptr;
    QPushButton *sendMessageButton = nullptr;
    QFrame *informationFrame = nullptr;
    QLineEdit *lineEdit = nullptr;
    void setupUi(QDialog *panel);
};
} // namespace Ui

// The chat and participants panel of a running meeting: the merged
// participant list and the open conversation (two QML views), the message
// input, shared files, toasts, host actions and the remote-control and
// presenter-role prompts. Created once by the home window after sign-in;
// requests chat initialisation in its constructor and shutdown in its
// destructor. GUI thread only; the engine's records arrive through the
// session controller's signals and are copied before each slot returns.
class ChatDialog : public QDialog {
    Q_OBJECT
    Q_PROPERTY(int currentParticipantId READ getCurrentParticipantIdProperty WRITE setCurrentParticipantId NOTIFY
                   currentParticipantIdChanged)
    Q_PROPERTY(bool isChatHistoryAvailable READ getIsChatHistoryAvailable WRITE setIsChatHistoryAvailable NOTIFY
                   isChatHistoryAvailableChanged)
    Q_PROPERTY(bool displayParticipantCount READ getDisplayParticipantCount WRITE setDisplayParticipantCount NOTIFY
                   displayParticipantCountChanged)
    Q_PROPERTY(bool isConferenceRunning READ getIsConferenceRunning WRITE setIsConferenceRunning NOTIFY
                   isConferenceRunningChanged)

public:
    using Conversation = std::map<qint64, Chat_Message>;

    // `controller` null: the program's KelmoraConference::getInstance().
    explicit ChatDialog(QWidget *parent, KelmoraConference *controller = nullptr);
    ~ChatDialog() override;

    // The sharing UI's side of remote control and the presenter role.
    void setSharingSeam(ChatSharingSeam *seam);

    int getCurrentParticipantIdProperty() const { return currentParticipantId; }
    // Change the id through this setter, not through the field: a direct write emits no NOTIFY
    // signal, and QML bindings on the property would go on showing the old value. The same holds
    // for the other three properties.
    void setCurrentParticipantId(int id);
    bool getIsChatHistoryAvailable() const { return isChatHistoryAvailable; }
    void setIsChatHistoryAvailable(bool available);
    bool getDisplayParticipantCount() const { return displayParticipantCount; }
    void setDisplayParticipantCount(bool display);
    bool getIsConferenceRunning() const { return isConferenceRunning; }
    void setIsConferenceRunning(bool running);

    void closeSymbolsDialog();
    void showMessageToast(const ReceivedMessage &message);
    void moveToDefaultPosition();
    void setVideoCallMode(bool inVideo);

    // Read by tests and the video window.
    ParticipantListModel &participants() { return participantModel; }
    // Hands out the model itself, not a copy. The file methods write a changed message to both the
    // conversation store and this model, so a change made only here is missing from the store.
    ChatMessageModel &messages() { return chatMessageModel; }
    // Outer key: the conversation's id. Inner key: the message's time stamp, so walking a
    // conversation yields its messages from the lowest stamp to the highest.
    const QMap<int, Conversation> &conversationStore() const { return conversations; }
    int selectedParticipant() const { return selectedParticipantId; }
    QQuickWidget *participantView() const { return participantListView; }
    QQuickWidget *conversationView() const { return chatView; }
    Ui::ChatDialog *form() const { return ui; }
    QString typingText() const;
    // Adds the three counters kept per kind of toast: 1 participant toast, 2 chat toasts and 1
    // file toast give 4.
    int shownToastCount() const { return participantToastCount + chatToastCount + fileToastCount; }
    ToastDialog *toastAtPosition(int position) const;
    // The backup copies of downloaded files: a folder of their own under the data folder.
    static QString backupFolder();
    // The backup path of a shared file's name; empty for "", "." and "..".
    static QString backupPathFor(const QString &sharedFileName);
    // Tests answer the save dialog: a function returning the chosen path.
    void setSaveFileChooser(std::function<QString(const QString &proposed)> chooser) { saveFileChooser = chooser; }
    void setOpenFileChooser(std::function<QString()> chooser) { openFileChooser = chooser; }
    // Tests replace the file-manager reveal (path of the revealed file).
    void setRevealer(std::function<void(const QString &)> revealer) { fileRevealer = revealer; }

    // The merged participant list (tests drive it with fixtures).
    static bool isListedRole(const QString &role);
    int participantRoleIdFor(const Conf_Meeting_Participant &entry, const ConferenceInfo &info) const;

    // Invokable from QML.
    Q_INVOKABLE void participantDidSelect(int participantId, QString participantName, bool startChat);
    Q_INVOKABLE void remoteParticipantDidSelect(int index);
    Q_INVOKABLE void initiatePrivateChat(int participantID, QString messageTimeStamp);
    Q_INVOKABLE int getCurrentParticipantID();
    Q_INVOKABLE int getSelectedParticipantID();
    Q_INVOKABLE bool isParticipantOnline(int participantId);
    // True means that a download was requested, not that it has finished. False means that no
    // stored message has this file id or that the save dialog ended without a path; nothing is
    // changed in either case.
    Q_INVOKABLE bool acceptFileShared(QString fileId);
    // Only sends the request. The stored message stays as it is until a status report reaches
    // on_fileStatusReceived, so QML must not treat the return of this call as the end of the
    // transfer.
    Q_INVOKABLE void cancelFileShared(QString fileId);
    // Needs a message with a local path, which acceptFileShared records; without one the call does
    // nothing.
    Q_INVOKABLE void openDownloadedFileLocation(QString fileId);
    // Asks the controller to withdraw the file. The message leaves the conversation later, when
    // on_fileUnShared gets the answer.
    Q_INVOKABLE void removeSharedFile(QString fileId);
    Q_INVOKABLE int getSenderParticipantID(int index);
    Q_INVOKABLE void getHistoryMessages();
    Q_INVOKABLE void refreshParticipantList() {}
    Q_INVOKABLE void removeMeetConfPartcipant(int meetingParticipantId, int conferenceParticipantId,
                                              int participantType, QString participantName);
    Q_INVOKABLE void phoneParticipantDidSelect(int participantId, QString participantNumber);
    Q_INVOKABLE void webcastParticipantDidSelect(int participantId, QString participantName);
    Q_INVOKABLE void muteConfActiveParticipant(int confParticipantId, bool muteState, int muteOption);
    Q_INVOKABLE void lowerAllHands();
    Q_INVOKABLE void lowerParticipantHand(int confParticipantId);
    Q_INVOKABLE void setConferenceMode(bool lectureMode);
    Q_INVOKABLE void openLink(QString url);

signals:
    void sig_participantSelectionChange(int participantIndex, int participantId);
    void sig_participantListUpdated();
    // The default argument makes moc register a second form without parameters, so a string-based
    // connection can name the signal with or without the bool.
    void sig_chatListIsUpdated(bool isHistoryMessage = false);
    void sig_showBubble(int senderParticipantID);
    void sig_chatViewClosed();
    // Besides other uses, carries the fixed text sent when a status report says that a file share
    // could not be aborted.
    void sig_chatHTTPError(QString message);
    void sig_mousePressed();
    void sig_chatBubble(bool show);
    void sig_chatListResized();
    void sig_screenScreenShareCanStart();
    void sig_restoreChatButton();
    void currentParticipantIdChanged(int participantID);
    void isChatHistoryAvailableChanged(bool isHistoryAvailable);
    void displayParticipantCountChanged(bool isDisplay);
    void isConferenceRunningChanged(bool isConfRunning);
    void sig_showTypingIndicator(int typingParticipantID, bool show);
    void sig_participantListWillUpdate();
    void sig_newParticipantJoin(Conf_Meeting_Participant participant);
    void sig_participantLeave(Conf_Meeting_Participant participant);
    // The participant travels as a copy but the info as a bare pointer to a record the engine may
    // reuse. A queued receiver would run after the emitting call has gone on, so the record has to
    // be read during the signal itself.
    void sig_videoCapableParticipantFound(pConferenceInfo info, Conf_Meeting_Participant participant);
    void sig_videoCapableParticipantLeave(Conf_Meeting_Participant participant);
    void sig_participantStateChange(Conf_Meeting_Participant participant);
    void sig_remoteVideoInitlaunchVideoDialog();
    void sig_destroyVideoCallingScreen();
    void sig_displayPresenterRoleStopping();
    void sig_closePresenterRoleStopping();
    void sig_presenterRoleRevoked();
    void sig_removeAllConfereceParticipants();

public slots:
    void on_destroyAllToastMessages();

    // Participants (merge and selection).
    void on_UpdateMeetingDetails(pConferenceInfo pInfo);
    void createConsolidatedParticipantList(pConferenceInfo pInfo);
    void on_passPresenterRole(int participantId);

    // Composing.
    void OnTextEditTextChanged();
    void onTypingNotifierTimerEvent();
    void updateUIOnTextEditHeightChanged(const float currentHeight);
    void onFileDropped(QFileInfo file);
    // The name follows Qt's pattern of on, object name and signal name, which
    // QMetaObject::connectSlotsByName matches against the form's object names. Renaming just the
    // button or just the slot breaks such a binding, and adding an explicit connection next to it
    // would run the slot twice per click. The other slots named after buttons follow the same
    // pattern.
    void on_addFileButton_clicked();
    void on_sendFileButton_clicked();
    void onSelectedFileRemoved();
    void on_sendMessageButton_clicked();
    void onEnterKeyPress();
    void onTabKeyPress();

    // Presence and incoming.
    void statusChangeReceived(pParticipantPresenceStatus status);
    void displayReceivedChatMessage(pReceivedMessage message);
    void historyStatusListChange(pHistoryStatusList list);
    void displayChatHistoryMessages(pHistoryMessageList page, bool isHistoryMessage);
    void on_chatConversationCloseButton_clicked();
    void onChatTimerStop();
    void onPartCountTimerStop();

    // Files.
    void on_fileStatusReceived(pFileShareStatus status);
    void on_fileUnShared(ChatAPIResponse response);

    // Prompts.
    void on_remoteControlRequestDialog();
    void on_remoteControlRejectDialog();
    void on_displayAcceptToast();
    void on_remoteControlStopDialog();
    void on_remoteControlStoppingDialog();
    void on_remoteControlProgress(QString viewerName, QString viewerAddress);
    void on_closeRemoteControlRequestDialog();
    void on_closeRemoteControlAcceptDialog();
    void on_closeRemoteControlStoppingDialog();
    void on_closeRemoteControlProgressDialog();
    void on_remoteCtrlRequestCancelled();
    void on_OkRejectButtonPressed();
    void on_OkStopButtonPressed();
    void on_destroyProgress();
    void on_presenterRoleRequestDialog();
    void on_presenterRoleRejectDialog();
    void on_displayAcceptPresenterMessage();
    void on_presenterRoleStopDialog();
    void on_passingPresenterRoleStoppingDialog();
    void on_closePresenterRoleRequestDialog();
    void on_closePresenterRoleAcceptDialog();
    void on_closePresenterRoleStoppingDialog();
    void on_presenterRoleRequestCancelled();
    void on_presenterRejectButtonPressed();
    void on_presenterStopButtonPressed();
    void on_screenScreenShareCanStart();
    void on_OkActiveButtonPressed();
    void on_okRoleAlreadyPassed();
    void on_closeVideoDialog();
    void on_unhideAllWindows(bool show);

    // Toasts.
    void on_destroyFirstToast();
    void on_destroySecondToast();
    void on_destroyThirdToast();
    void on_destroyFourthToast();
    void on_destroyChatToastAndDisplayChat(QString partID, bool privateID);

    // Host actions.
    void on_removeParticipantFromVideo(int meetingId, int confId, int type, QString name);
    void on_removePartAccepted();
    void on_removePartRejected();
    void on_ParticipantRemoved() {}
    void on_hangupConfParticipantComplete() {}

    // Frame.
    void on_initializeChat();
    void on_chatInitCompleted();
    void on_closeButton_clicked();
    void on_helpButton_clicked();
    void on_destroySymbolsDialog();
    void on_destroyChatToast();
    void on_closeViewerDialog();
    void quickWidgetStatusChanged(QQuickWidget::Status status);
    void onPartTimerStop() {}

protected:
    // QDialog's own handler rejects the dialog on Escape and clicks the default button on Enter.
    // This override runs in its place, so those effects happen only if it passes the event on.
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Participants.
    void showParticipantJoinedToast(const QString &name, int rowCount);
    void showHandRaisedToast(const QString &name);
    void setParticipantMessageBubble(bool show, int participantId);
    void setParticipantTyping(bool typing, int participantId);
    void loadConversation(int participantId);
    void announceVideoCapable(pConferenceInfo info, const Conf_Meeting_Participant &participant);
    void withdrawVideoCapable(const Conf_Meeting_Participant &participant);
    void selectEveryone();
    // Composing.
    void attachFile(const QString &path);
    void addSentMessage(const QString &shown, const std::list<std::string> &recipients);
    void showAlert(const QString &title, int image, const QString &description);
    std::list<std::string> recipientList() const;
    // Incoming.
    void displayChatMessage(int key, bool online, const ReceivedMessage &message, bool history,
                            const std::list<std::string> &recipients);
    void startUnreadHighlight(int key, int selectedId);
    void showTypingText(const QString &participantId);
    bool isPanelHidden() const;
    void bubbleStep(int key, const ReceivedMessage &message);
    // The file code calls this with history false in two cases: the user's own share was aborted,
    // or a shared file was withdrawn.
    void removeStoredMessage(int key, const Chat_Message &message, bool history);
    // Files.
    bool findFileMessage(int key, const QString &fileId, Chat_Message *found) const;
    // Gives 0 for a file id that was never recorded, so the result alone does not prove that the
    // file is known; findFileMessage has to confirm it.
    int fileConversationKey(const QString &fileId) const;
    // The message passed in is an edited copy of a stored one. Its time stamp must stay unchanged,
    // because that is the key deciding which entry is replaced.
    void storeAndShow(int key, const Chat_Message &message);
    // Progress runs from 0, set on accepting, to 100 when done; -1 marks a download that was
    // aborted.
    void updateFileProgress(const QString &fileId, int progress);
    void revealInFileManager(const QString &path);
    // Toasts.
    ToastDialog *newToast(QWidget *parent, int height, int *slot);
    void displayParticipantToastAt(QString name, int count, bool several);
    void displayHandRaiseToastAt(QString name);
    void displayChatMessageToastAt(int shown, QString senderName, QString text, bool isPrivate, QString senderId);
    void displayFileMessageToastAt(int shown, QString fileName, QString text, bool isPrivate, QString senderId);
    void placeToast(ToastDialog *toast, int slot, int type, const QString &name, int count, const QString &text,
                    bool isPrivate, const QString &senderId, int height);
    void moveAllToastsUp(int newHeight);
    int getToastFromPosition(int position) const;
    int removeTopToast();
    int removeToast(ToastDialog *&toast, int slot);
    void rearrangeToasts(int removedPosition);
    void moveSecondToFirst();
    void moveThirdToSecond();
    void moveFourthToThird();
    void moveToastUp(int from, int to, int newTopY);
    // Returns a reference to the pointer, so assigning through the result changes the field it
    // refers to. Storing the result in a plain pointer variable loses that link.
    ToastDialog *&slotToast(int slot);
    int *positionEntry(int position);
    int toastBottom() const;
    static int chatToastHeight(const QString &text);
    // Prompts.
    AlertDialog *showPrompt(AlertDialog *&member, int height, const QString &title, int image,
                            const QString &description, int buttons, bool modal);
    // Taking the pointer by reference lets one routine serve every AlertDialog field and still
    // reset the caller's own member.
    void closePrompt(AlertDialog *&member);
    void closeRemoveConfirmation();

    // Opens the private members to the test helper, so renaming a private field or method can
    // break the tests as well.
    friend class ChatDialogTestAccess;

    QQuickWidget *participantListView = nullptr;
    QQuickWidget *chatView = nullptr;
    ToastDialog *chatToast = nullptr;
    ToastDialog *fourthToast = nullptr;
    ToastDialog *thirdToast = nullptr;
    ToastDialog *secondToast = nullptr;
    ToastDialog *firstToast = nullptr;
    // Held by value, so it is destroyed before the QWidget base destructor deletes child widgets.
    // A view that is still alive as a child at that point must no longer use this model; the same
    // goes for participantModel.
    ChatMessageModel chatMessageModel;
    bool isChatHistoryAvailable = false;
    QTimer *typingNotifierTimer = nullptr;
    bool hasTypedText = false;
    bool typingStatusSent = false;
    bool isConferenceRunning = false;
    ParticipantListModel participantModel;
    QList<Conf_Meeting_Participant> consolidatedParticipants;
    QList<Conf_Meeting_Participant> changedParticipants;
    // The struct is no QObject, so Qt's parent ownership does not free it, unlike the widgets it
    // points to when they are children of the dialog.
    Ui::ChatDialog *ui = nullptr;
    ChatSymbols *symbolsDialog = nullptr;
    // The file methods call through this pointer without a null check, so it has to be set before
    // any of them can run.
    KelmoraConference *controller = nullptr;
    // Stays null until setSharingSeam is called, at the earliest after construction, so code using
    // it has to allow for null.
    ChatSharingSeam *sharing = nullptr;
    QFrame *backgroundFrame = nullptr;
    Utilities *utilities = nullptr;

    AlertDialog *remoteControlRequestDialog = nullptr;
    // A QWidget pointer cannot bind to the AlertDialog reference that showPrompt and closePrompt
    // take, so this dialog has to be opened and closed by code of its own.
    QWidget *remoteControlProgressDialog = nullptr;
    AlertDialog *remoteControlStopDialog = nullptr;
    AlertDialog *remoteControlAcceptDialog = nullptr;
    AlertDialog *remoteControlRejectDialog = nullptr;
    AlertDialog *remoteControlStoppingDialog = nullptr;
    AlertDialog *presenterRoleRequestDialog = nullptr;
    AlertDialog *presenterRoleAcceptDialog = nullptr;
    AlertDialog *presenterRoleRejectDialog = nullptr;
    AlertDialog *presenterRoleStopDialog = nullptr;
    AlertDialog *presenterRoleStoppingDialog = nullptr;
    AlertDialog *remoteControlActiveAlert = nullptr;
    AlertDialog *roleAlreadyPassedAlert = nullptr;
    RemoveParticipantConfirmation *removeParticipantConfirmation = nullptr;

    // The local user's id. The file code compares its decimal text with a message's sender: with
    // 42 here, a file sent by "42" counts as the user's own.
    int currentParticipantId = 0;
    bool symbolsDialogShown = false;
    // The file slots do not use this to find a message. A transfer can report on a conversation
    // that is not open, so they take the key from fileConversations.
    int selectedParticipantId = 0;
    bool fileSelected = false;
    bool conversationClosed = false;
    QString selectedFilePath;
    QString selectedFileName;
    QString selectedFileId;
    // 64 bits wide, since an int would overflow above 2147483647 bytes, about 2 GB.
    qint64 selectedFileSize = 0;
    // Only the proposal for the save dialog, rebuilt at each accept; the path finally chosen is
    // kept in the message's localFilePath.
    QString defaultSavePath;
    QString hostParticipantName;
    QString presenterName;

    HistoryStatusList statusHistory; // a copy: the engine reuses its record
    // The list above exists from the start as a default value, so this flag is needed to tell a
    // received list from one that never came.
    bool hasStatusHistory = false;
    QTimer *chatBlinkTimer = nullptr;
    QTimer *participantBlinkTimer = nullptr;
    bool chatBlinkOn = false;
    bool participantBlinkOn = false;
    int chatBlinkCount = 0;
    int participantBlinkCount = 0;

    // Within a conversation the time stamp is the only key: storing a second message under the
    // same stamp replaces the first instead of adding one.
    QMap<int, Conversation> conversations;
    // File id to conversation key, with the key kept as decimal text: "7" is read back as 7.
    QMap<QString, QString> fileConversations;
    QStringList unsharedFileIds;
    // Messages already taken in (conversation, sender, time stamp): a stream
    // that starts again delivers them once more.
    QSet<QString> seenMessages;
    // The keys are strings, so iteration goes in text order, with "10" before "9".
    QMap<QString, ParticipantPresenceStatus> typingParticipants;
    int typingCount = 0;

    // The accept and reject slots take no arguments, so the removal being asked about must be
    // remembered between question and answer. The three values describe one participant and belong
    // together.
    int pendingRemoveMeetingId = 0;
    int pendingRemoveConfId = 0;
    int pendingRemoveType = 0;

    // shownToastCount sums these three, so each toast must be counted and discounted under the
    // same kind or the total drifts.
    int participantToastCount = 0;
    int chatToastCount = 0;
    int fileToastCount = 0;
    // Tells which toast stands at a position, while the four numbered toast pointers hold the
    // objects themselves. Moving a toast on screen therefore has to keep these entries in step.
    int toastAtPosition1 = 0;
    int toastAtPosition2 = 0;
    int toastAtPosition3 = 0;
    int toastAtPosition4 = 0;

    bool displayParticipantCount = false;
    bool lastConferenceRunning = false;
    Highlighter *highlighter = nullptr;
    FramelessFrame::Drag m_drag;
    bool dockedInVideo = false;
    int videoParticipantCount = 0;

    // An empty function means that the real save dialog is used. Calling an empty std::function
    // throws, so it is tested before use; an empty path returned from it counts as a cancelled
    // dialog.
    std::function<QString(const QString &)> saveFileChooser;
    std::function<QString()> openFileChooser;
    // When set, it replaces the desktop call completely, including the fallback that opens the
    // folder.
    std::function<void(const QString &)> fileRevealer;
};
