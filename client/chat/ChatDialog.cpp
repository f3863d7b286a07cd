/*
 * Builds the chat panel of a meeting and ties it to the conference controller. setupUi creates the
 * widgets and layouts; the constructor then restyles them, starts the controller's chat, loads two
 * QML views over models held by the dialog, and connects the signals. After that the panel is
 * driven by slots: controller signals bring messages and status changes, and a short timer asks
 * for the first meeting details. Remote control and presenter signals arrive only once
 * setSharingSeam has been given a seam. The docked state set by setVideoCallMode decides whether
 * the mouse handlers may drag the window.
 */
#include "ChatDialog.h"

#include "AlertDialog.h"
#include "ChatLog.h"
#include "ChatSharingSeam.h"
#include "ChatSymbols.h"
#include "CustomTextEdit.h"
#include "Highlighter.h"
#include "ImagesResource.h"
#include "KelmoraConference.h"
#include "ToastDialog.h"
#include "Utilities.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QQmlContext>
#include <QQmlError>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Pixel sizes keep the text in step with the fixed pixel geometry of setupUi; a point size would
// grow with the screen's DPI.
QFont arialPixels(int pixels)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    return font;
}

// Buttons made here take no focus, so a click leaves the keyboard in the message box and Tab skips
// them.
QPushButton *flatButton(QWidget *parent, const char *name, QRect geometry)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFlat(true);
    return button;
}

// A null style leaves the frame without a sheet of its own, as for selectedParticipantFrame, which
// the constructor styles later. Styles with a #name selector depend on the object name set here.
QFrame *fixedFrame(QWidget *parent, const char *name, int width, int height, const char *style)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFixedSize(width, height);
    if (style)
        frame->setStyleSheet(QLatin1String(style));
    return frame;
}

QString imageButtonStyle(const char *image, const char *background)
{
    // All three values go into one arg call, which fills the markers in a single pass, so a
    // percent sign inside a value is not expanded again.
    return QStringLiteral("QPushButton{background-image: url(:/Images/images/%1);background-position:center;"
                          "background-repeat:no repeat;background-color:%2;}QToolTip{background:white;color:black;}"
                          "QPushButton:focus{outline:0.5px solid %3;border-radius:5px;}")
        .arg(QLatin1String(image), QLatin1String(background), QStringLiteral("#A296B7"));
}

QString hoverButtonStyle(const char *image, const char *hover)
{
    return QStringLiteral("QPushButton {border: none;background-image: url(:/Images/images/%1);background-repeat: "
                          "no-repeat;background-position: center center;}QToolTip{background:white;color:black;}"
                          "QPushButton:hover{background-image: url(:/Images/images/%2);}")
        .arg(QLatin1String(image), QLatin1String(hover));
}

// Returns a view that is a child of the panel. The root context owns neither the panel nor the
// model, so both must still exist when the view is deleted; the ChatDialog destructor keeps that
// order.
QQuickWidget *quickView(ChatDialog *panel, const char *modelName, QAbstractItemModel *model, const char *source)
{
    auto *view = new QQuickWidget(panel);
    // Context properties before the source: the view binds them while loading.
    view->rootContext()->setContextProperty(QStringLiteral("chatDialog"), panel);
    view->rootContext()->setContextProperty(QLatin1String(modelName), model);
    // The QML root item follows the widget's size, so the Qt layouts decide how large the view is.
    view->setResizeMode(QQuickWidget::SizeRootObjectToView);
    view->setSource(QUrl(QLatin1String(source)));
    // Lets the view blend with the translucent window. The price is that it is drawn above
    // ordinary widgets, whatever raise() says.
    view->setAttribute(Qt::WA_AlwaysStackOnTop);
    view->setFocusPolicy(Qt::TabFocus);
    view->setMouseTracking(true);
    return view;
}

} // namespace

// The views are compiled into this static library; register them before the first load.
static void initChatViews()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this helper stands outside
    // the unnamed one above. The static local runs the lambda once per process, also when several
    // panels are made.
    static const bool registered = [] {
        Q_INIT_RESOURCE(qml);
        return true;
    }();
    Q_UNUSED(registered);
}

// Creates the widget tree with fixed pixel positions inside rows 260 wide; only the splitter row
// gives way when the panel grows taller. connectSlotsByName is not called: the constructor
// connects the on_..._clicked slots itself, and doing both would run them twice per click.
void Ui::ChatDialog::setupUi(QDialog *panel)
{
    panel->setObjectName(QStringLiteral("ChatDialog"));
    panel->resize(260, 600);
    // Without informationFrame, which the constructor takes out, the rows need 30 + 335 + 71 plus
    // a bottom margin of 2. That is 438, so 441 is enough.
    panel->setMinimumSize(260, 441);
    panel->setMaximumWidth(260);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    panel->setFont(font);

    verticalLayout_2 = new QVBoxLayout(panel);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->setContentsMargins(0, 0, 0, 2);

    participantCountFrame =
        fixedFrame(panel, "participantCountFrame", 260, 30,
                   "#participantCountFrame{\nborder-bottom:1px solid  rgba(132, 117, 161, 102);\n"
                   "border-top-left-radius:0px;\nborder-top-right-radius:0px;\nbackground:#564f82;\n}\n");
    closeButton = flatButton(participantCountFrame, "closeButton", QRect(239, 8, 16, 16));
    helpButton = flatButton(participantCountFrame, "helpButton", QRect(216, 8, 16, 16));
    closeButton->setToolTip(QStringLiteral("Close"));
    helpButton->setToolTip(QStringLiteral("Help"));

    chatViewSplitter = new QSplitter(Qt::Vertical, panel);
    chatViewSplitter->setObjectName(QStringLiteral("chatViewSplitter"));
    // 335 is the sum of the two panes' minimum heights, 193 and 142; change them together.
    chatViewSplitter->setMinimumSize(260, 335);
    chatViewSplitter->setHandleWidth(4);
    // Dragging the handle stops at a pane's minimum height instead of folding the pane away.
    chatViewSplitter->setChildrenCollapsible(false);
    chatViewSplitter->setStyleSheet(
        QStringLiteral("QSplitter::handle {\n    image: url(:/Images/images/ic_resize_container.png);\n}\n"));

    participantVerticalFrame = new QFrame(chatViewSplitter);
    participantVerticalFrame->setObjectName(QStringLiteral("participantVerticalFrame"));
    participantVerticalFrame->setMinimumSize(260, 193);
    participantVerticalFrame->setMaximumWidth(260);
    verticalLayout_3 = new QVBoxLayout(participantVerticalFrame);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout_3->setSpacing(0);
    verticalLayout_3->setContentsMargins(0, 0, 0, 3);
    // This layout and chatVerticalLayout stay empty here. The constructor adds the QML views to
    // them, which puts the participant list above the divider.
    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(2);
    verticalLayout_3->addLayout(verticalLayout);
    dividerFrame = fixedFrame(participantVerticalFrame, "dividerFrame", 260, 1, "background-color: \"#8475A1\";");
    verticalLayout_3->addWidget(dividerFrame);

    chatVerticalFrame = new QFrame(chatViewSplitter);
    chatVerticalFrame->setObjectName(QStringLiteral("chatVerticalFrame"));
    chatVerticalFrame->setMinimumSize(260, 142);
    chatVerticalFrame->setMaximumWidth(260);
    gridLayout = new QGridLayout(chatVerticalFrame);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(0, 0, 0, 0);
    selectedParticipantFrame = fixedFrame(chatVerticalFrame, "selectedParticipantFrame", 260, 27, nullptr);
    chatConversationCloseButton =
        flatButton(selectedParticipantFrame, "chatConversationCloseButton", QRect(239, 1, 16, 16));
    chatConversationCloseButton->setToolTip(QStringLiteral("Close"));
    selectedParticipantName = new QLabel(selectedParticipantFrame);
    selectedParticipantName->setObjectName(QStringLiteral("selectedParticipantName"));
    selectedParticipantName->setGeometry(12, 2, 191, 16);
    selectedParticipantName->setStyleSheet(QStringLiteral("color: rgb(61, 184, 218);"));
    // Both labels show peers' names: never as markup.
    selectedParticipantName->setTextFormat(Qt::PlainText);
    selectedParticipantName->setText(QStringLiteral("All Participants"));
    gridLayout->addWidget(selectedParticipantFrame, 0, 0);
    chatVerticalLayout = new QVBoxLayout();
    chatVerticalLayout->setObjectName(QStringLiteral("chatVerticalLayout"));
    chatVerticalLayout->setSpacing(6);
    gridLayout->addLayout(chatVerticalLayout, 1, 0);

    messageFrame = fixedFrame(panel, "messageFrame", 260, 71, "#messageFrame\n{\nborder-top:1px solid  rgba(132, 117, 161, 102);\n}\n");
    addFileButton = new QPushButton(messageFrame);
    addFileButton->setObjectName(QStringLiteral("addFileButton"));
    addFileButton->setGeometry(235, 2, 20, 20);
    frame = new QFrame(messageFrame);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setGeometry(10, 27, 240, 35);
    frame->setStyleSheet(QStringLiteral("#frame\n{\nbackground-color: rgb(255, 255, 255);\nborder-radius: 2px;\n}"));
    sendFileButton = new QPushButton(messageFrame);
    sendFileButton->setObjectName(QStringLiteral("sendFileButton"));
    sendFileButton->setGeometry(185, 2, 50, 20);
    sendFileButton->setFocusPolicy(Qt::NoFocus);
    sendFileButton->setText(QStringLiteral("Send File"));
    typingNotifier = new QLabel(messageFrame);
    typingNotifier->setObjectName(QStringLiteral("typingNotifier"));
    typingNotifier->setGeometry(10, 2, 160, 20);
    typingNotifier->setTextFormat(Qt::PlainText);
    chatEditBox = new CustomTextEdit(frame);
    chatEditBox->setObjectName(QStringLiteral("chatEditBox"));
    chatEditBox->setGeometry(2, 1, 220, 31);
    chatEditBox->setPlaceholderText(QStringLiteral("Type a message or drop a file..."));
    // The button starts at x 220 while the edit box reaches x 221; created later, the button lies
    // on top of the overlap.
    sendMessageButton = new QPushButton(frame);
    sendMessageButton->setObjectName(QStringLiteral("sendMessageButton"));
    sendMessageButton->setGeometry(220, 10, 20, 20);

    informationFrame = fixedFrame(panel, "informationFrame", 260, 20, "border-top:1px solid #8475A1;\nborder-bottom:none;");
    lineEdit = new QLineEdit(informationFrame);
    lineEdit->setObjectName(QStringLiteral("lineEdit"));
    lineEdit->setGeometry(45, 0, 161, 20);
    lineEdit->setReadOnly(true);
    lineEdit->setFrame(false);
    lineEdit->setAlignment(Qt::AlignCenter);
    lineEdit->setStyleSheet(QStringLiteral("background:transparent;color:white;"));
    lineEdit->setText(QStringLiteral("Choose from the list to chat."));

    verticalLayout_2->addWidget(participantCountFrame);
    verticalLayout_2->addWidget(chatViewSplitter);
    verticalLayout_2->addWidget(messageFrame);
    verticalLayout_2->addWidget(informationFrame);
    messageFrame->raise();
    participantCountFrame->raise();
    informationFrame->raise();
    chatViewSplitter->raise();
}

// The order matters: resources are registered before the views load, setupUi runs before a widget
// is touched, and the controller and participant id are set before QML can reach the dialog
// through its context property.
ChatDialog::ChatDialog(QWidget *parent, KelmoraConference *sessionController) : QDialog(parent)
{
    initChatViews();
    kcInitImages();
    ui = new Ui::ChatDialog;
    ui->setupUi(this);
    // Qt::Window keeps the panel a top-level window even with a parent. CustomizeWindowHint turns
    // off the default title bar, so closing and dragging go through the panel's own buttons and
    // mouse handlers.
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    // Paints the panel's colour, as the dialog itself is translucent. It is in no layout, so
    // resizeEvent has to keep it at the dialog's size.
    backgroundFrame = new QFrame(this);
    backgroundFrame->setGeometry(0, 0, width(), height());
    backgroundFrame->lower();
    backgroundFrame->setStyleSheet(QStringLiteral(
        ".QFrame{background-color: rgb(37,31,74); border: 0px solid rgb(37,31,74); border-radius:0px;}"));

    ui->informationFrame->hide();
    ui->verticalLayout_2->removeWidget(ui->informationFrame);
    // The position is computed from the width, so this has to follow setupUi, which sets it to
    // 260.
    moveToDefaultPosition();
    // Both header buttons move from the right edge, where setupUi put them, to the left: close
    // covers x 10 to 25 and help x 30 to 45.
    ui->closeButton->move(10, 8);
    ui->helpButton->move(30, 8);
    ui->chatConversationCloseButton->move(10, 2);
    // The label makes room for the close button now on its left: 12 + 16 + 8 puts it at x 36.
    ui->selectedParticipantName->move(ui->selectedParticipantName->x() + ui->chatConversationCloseButton->width() + 8,
                                      ui->selectedParticipantName->y());

    ui->selectedParticipantName->setFont(arialPixels(12));
    ui->chatEditBox->setFont(arialPixels(12));
    ui->lineEdit->setFont(arialPixels(12));
    // The box filters its own events, so its eventFilter sees them before its ordinary handlers
    // do.
    ui->chatEditBox->installEventFilter(ui->chatEditBox);
    ui->sendFileButton->setFont(arialPixels(10));
    ui->typingNotifier->setFont(arialPixels(10));
    highlighter = new Highlighter(ui->chatEditBox->document());

    // A null argument falls back to the shared controller. The chatInit that follows is paired
    // with chatUnInit in the destructor.
    controller = sessionController ? sessionController : KelmoraConference::getInstance();
    controller->chatInit();
    currentParticipantId = controller->getMeetingParticipantID();
    // Set directly and not through the setter, since no view exists yet that could miss the change
    // signal.
    isChatHistoryAvailable = false;

    participantListView = quickView(this, "participantModel", &participantModel, "qrc:/QML/ParticipantList.qml");
    ui->verticalLayout->addWidget(participantListView);
    connect(participantListView, SIGNAL(statusChanged(QQuickWidget::Status)), this,
            SLOT(quickWidgetStatusChanged(QQuickWidget::Status)));
    chatView = quickView(this, "chatMessageModel", &chatMessageModel, "qrc:/QML/MainChatView.qml");
    chatView->setMinimumHeight(0);
    ui->chatVerticalLayout->addWidget(chatView);
    connect(chatView, SIGNAL(statusChanged(QQuickWidget::Status)), this,
            SLOT(quickWidgetStatusChanged(QQuickWidget::Status)));

    // The children take over this transparent background. A widget's own sheet wins over it, so
    // those that need a colour set one themselves.
    setStyleSheet(QStringLiteral("background:transparent"));
    ui->sendMessageButton->setStyleSheet(imageButtonStyle("icChatSend.png", "white"));
    ui->sendMessageButton->setToolTip(QStringLiteral("Send"));
    ui->addFileButton->setStyleSheet(imageButtonStyle("icChatAddFile.png", "transparent"));
    ui->addFileButton->setToolTip(QStringLiteral("Send file"));
    ui->closeButton->setStyleSheet(hoverButtonStyle("close.png", "close_hover.png"));
    ui->chatConversationCloseButton->setStyleSheet(hoverButtonStyle("close.png", "close_hover.png"));
    ui->helpButton->setStyleSheet(hoverButtonStyle("ic_legend.png", "ic_legend_hover.png"));
    ui->sendFileButton->setToolTip(QStringLiteral("Send File"));
    ui->sendFileButton->setStyleSheet(
        QStringLiteral("QPushButton {color:#B3AAC4};QToolTip{background:white;color:black;}"));
    ui->typingNotifier->setStyleSheet(QStringLiteral("QLabel {color:#B3AAC4};"));
    // The dot in .QFrame limits the rule to plain QFrame objects. The name label inside, whose
    // class derives from QFrame, therefore gets no border.
    ui->selectedParticipantFrame->setStyleSheet(
        QStringLiteral(".QFrame{border-top:0px solid #8475A1; border-bottom:1px solid  rgba(132, 117, 161, 102);}"));

    // These string-based connections are checked only at run time: a misspelt name or argument
    // type leaves the signal unconnected with no more than a warning in the log.
    CustomTextEdit *edit = ui->chatEditBox;
    connect(edit, SIGNAL(sig_textChanged()), this, SLOT(OnTextEditTextChanged()));
    connect(edit, SIGNAL(textEditHeightChanged(float)), this, SLOT(updateUIOnTextEditHeightChanged(float)));
    connect(edit, SIGNAL(sig_FileDropped(QFileInfo)), this, SLOT(onFileDropped(QFileInfo)));
    connect(edit, SIGNAL(sig_EnterKeyPress()), this, SLOT(onEnterKeyPress()));
    connect(edit, SIGNAL(sig_TabKeyPress()), this, SLOT(onTabKeyPress()));
    connect(edit, SIGNAL(sig_selectedFileRemoved()), this, SLOT(onSelectedFileRemoved()));
    connect(controller, SIGNAL(sig_chatInitCompleted()), this, SLOT(on_chatInitCompleted()));
    connect(controller, SIGNAL(sig_updateMeetingDetails(pConferenceInfo)), this,
            SLOT(on_UpdateMeetingDetails(pConferenceInfo)));
    connect(controller, SIGNAL(sig_displayHistoryChatMessages(pHistoryMessageList, bool)), this,
            SLOT(displayChatHistoryMessages(pHistoryMessageList, bool)));
    connect(controller, SIGNAL(sig_historyStatusListChange(pHistoryStatusList)), this,
            SLOT(historyStatusListChange(pHistoryStatusList)));
    connect(controller, SIGNAL(sig_displayReceivedChatMessages(pReceivedMessage)), this,
            SLOT(displayReceivedChatMessage(pReceivedMessage)));
    connect(controller, SIGNAL(sig_statusChangeReceived(pParticipantPresenceStatus)), this,
            SLOT(statusChangeReceived(pParticipantPresenceStatus)));
    connect(controller, SIGNAL(sig_chatFileUnShared(ChatAPIResponse)), this, SLOT(on_fileUnShared(ChatAPIResponse)));
    connect(controller, SIGNAL(sig_chatFileStatusReceived(pFileShareStatus)), this,
            SLOT(on_fileStatusReceived(pFileShareStatus)));
    connect(controller, SIGNAL(sig_unhideAllWindows(bool)), this, SLOT(on_unhideAllWindows(bool)));
    connect(controller, SIGNAL(sig_closeViewerDialog()), this, SLOT(on_closeViewerDialog()));
    // The video window's tile menu reaches the panel through the controller.
    connect(controller, SIGNAL(sig_passPresenter(int)), this, SLOT(on_passPresenterRole(int)));
    connect(controller, SIGNAL(sig_removeParticipantFromVideo(int, int, int, QString)), this,
            SLOT(on_removeParticipantFromVideo(int, int, int, QString)));
    connect(ui->closeButton, SIGNAL(clicked()), this, SLOT(on_closeButton_clicked()));
    connect(ui->helpButton, SIGNAL(clicked()), this, SLOT(on_helpButton_clicked()));
    connect(ui->chatConversationCloseButton, SIGNAL(clicked()), this, SLOT(on_chatConversationCloseButton_clicked()));
    connect(ui->sendMessageButton, SIGNAL(clicked()), this, SLOT(on_sendMessageButton_clicked()));
    connect(ui->addFileButton, SIGNAL(clicked()), this, SLOT(on_addFileButton_clicked()));
    connect(ui->sendFileButton, SIGNAL(clicked()), this, SLOT(on_sendFileButton_clicked()));

    ui->closeButton->setToolTip(QStringLiteral("Close"));
    ui->chatEditBox->setFocus(Qt::OtherFocusReason);
    // Tab leaves the box instead of typing a tab character, which the tab order set next relies
    // on.
    ui->chatEditBox->setTabChangesFocus(true);
    setTabOrder(ui->chatEditBox, ui->sendMessageButton);
    setTabOrder(ui->sendMessageButton, ui->addFileButton);

    utilities = Utilities::getInstance();
    displayParticipantCount = controller->getMeetingCustomInfo().doNotDisplayParticipantCount != 0;
    // The first fill waits for the event loop, so the caller can finish its own setup, such as
    // setSharingSeam, before the meeting details are handled.
    QTimer::singleShot(100, this, SLOT(on_initializeChat()));
}

// The views are deleted by hand while the models they show still exist; left to their parent they
// would go in a base class destructor, after this class's members. The seam is called here too, so
// it must outlive the panel or be cleared first with setSharingSeam(nullptr).
ChatDialog::~ChatDialog()
{
    controller->chatUnInit();
    delete participantListView;
    delete chatView;
    if (sharing)
        sharing->setRemoteControlState(0);
    // The widgets have Qt parents and go with the dialog, so they are not deleted one by one here.
    delete ui;
}

// Keeps the seam without owning it, initialises its two parts and connects their signal objects.
// With null, the guarded seam calls in this class are skipped. Each call with a seam adds
// connections and removes none, so setting the same seam twice would run the slots twice per
// signal.
void ChatDialog::setSharingSeam(ChatSharingSeam *seam)
{
    sharing = seam;
    if (!sharing)
        return;
    sharing->remoteControlInit();
    sharing->presenterRoleInit();
    QObject *remote = sharing->remoteControlSignals();
    for (const char *name : {"remoteControlRequestDialog", "remoteControlStopDialog", "remoteControlRejectDialog",
                             "remoteControlStoppingDialog", "closeRemoteControlProgressDialog",
                             "closeRemoteControlRequestDialog", "closeRemoteControlAcceptDialog",
                             "closeRemoteControlStoppingDialog"}) {
        // Builds by hand what the SIGNAL and SLOT macros produce, where a leading 2 marks a signal
        // and 1 a slot. The entry remoteControlStopDialog gives 2sig_remoteControlStopDialog() and
        // 1on_remoteControlStopDialog(), so a new entry needs a signal and a slot with the same
        // stem and no arguments.
        const QByteArray signal = QByteArray("2sig_") + name + "()";
        const QByteArray slot = QByteArray("1on_") + name + "()";
        connect(remote, signal.constData(), this, slot.constData());
    }
    // These two stay outside the loop: one carries arguments, and the other has a slot whose name
    // differs from its signal's.
    connect(remote, SIGNAL(sig_remoteControlProgress(QString, QString)), this,
            SLOT(on_remoteControlProgress(QString, QString)));
    connect(remote, SIGNAL(sig_displayAcceptToastMessage()), this, SLOT(on_displayAcceptToast()));
    QObject *role = sharing->presenterRoleSignals();
    // The slot's name has an extra "passing" in it, so this pair does not fit the pattern of the
    // loop below.
    connect(role, SIGNAL(sig_presenterRoleStoppingDialog()), this, SLOT(on_passingPresenterRoleStoppingDialog()));
    for (const char *name : {"closePresenterRoleStoppingDialog", "presenterRoleRequestDialog",
                             "closePresenterRoleRequestDialog", "closePresenterRoleAcceptDialog",
                             "displayAcceptPresenterMessage", "presenterRoleRejectDialog", "presenterRoleStopDialog",
                             "screenScreenShareCanStart"}) {
        const QByteArray signal = QByteArray("2sig_") + name + "()";
        const QByteArray slot = QByteArray("1on_") + name + "()";
        connect(role, signal.constData(), this, slot.constData());
    }
}

// Like the three setters that follow, this emits only on a real change, which stops a binding that
// writes the value back from looping. The value is stored before the emit, so receivers that read
// the property get the new one.
void ChatDialog::setCurrentParticipantId(int id)
{
    if (currentParticipantId == id)
        return;
    currentParticipantId = id;
    emit currentParticipantIdChanged(id);
}

void ChatDialog::setIsChatHistoryAvailable(bool available)
{
    if (isChatHistoryAvailable == available)
        return;
    isChatHistoryAvailable = available;
    emit isChatHistoryAvailableChanged(available);
}

void ChatDialog::setDisplayParticipantCount(bool display)
{
    if (displayParticipantCount == display)
        return;
    displayParticipantCount = display;
    emit displayParticipantCountChanged(display);
}

void ChatDialog::setIsConferenceRunning(bool running)
{
    if (isConferenceRunning == running)
        return;
    isConferenceRunning = running;
    emit isConferenceRunningChanged(running);
}

// Sends the controller's current details through the slot that also takes its updates, so the
// first fill and later changes share one path.
void ChatDialog::on_initializeChat() { on_UpdateMeetingDetails(controller->getConferenceInfo()); }

void ChatDialog::on_chatInitCompleted() { CHAT_UI_LOG(INFO, "Chat Initialization Complete"); }

// Both views report here and the sender is not checked, so an error in one logs the lists of both;
// a view without errors adds nothing.
void ChatDialog::quickWidgetStatusChanged(QQuickWidget::Status status)
{
    if (status != QQuickWidget::Error)
        return;
    for (const QQmlError &error : participantListView->errors())
        CHAT_UI_LOG(INFO, "Particiapnt Quick Widget Error: %s", qPrintable(error.toString()));
    for (const QQmlError &error : chatView->errors())
        CHAT_UI_LOG(INFO, "Chat Message Quick Widget Error: %s", qPrintable(error.toString()));
}

// Works as a toggle: the flag, not the dialog's visibility, decides whether a click opens or
// closes the symbols.
void ChatDialog::on_helpButton_clicked()
{
    if (symbolsDialogShown) {
        closeSymbolsDialog();
        return;
    }
    symbolsDialogShown = true;
    if (!symbolsDialog) {
        symbolsDialog = new ChatSymbols(this);
        // Without this connection the flag would stay set after the symbols dialog reported itself
        // hidden, and the next help click would only reset it instead of opening the dialog.
        connect(symbolsDialog, SIGNAL(sig_chatSymbolsHidden()), this, SLOT(on_destroySymbolsDialog()));
    }
    symbolsDialog->show();
}

void ChatDialog::closeSymbolsDialog()
{
    if (symbolsDialog) {
        symbolsDialog->hide();
        // Deletion is deferred because this can run inside a signal that the symbols dialog is
        // still emitting.
        symbolsDialog->deleteLater();
        symbolsDialog = nullptr;
    }
    symbolsDialogShown = false;
}

void ChatDialog::on_destroySymbolsDialog() { closeSymbolsDialog(); }

// The panel does not hide itself here: it passes the request to the controller, as Escape does.
void ChatDialog::on_closeButton_clicked()
{
    closeSymbolsDialog();
    controller->emitCloseChatDialog();
}

void ChatDialog::keyPressEvent(QKeyEvent *event)
{
    // Every key is swallowed: Escape never rejects the dialog, Return triggers no default button.
    if (event->key() == Qt::Key_Escape) {
        closeSymbolsDialog();
        controller->emitCloseChatDialog();
    }
}

void ChatDialog::on_closeViewerDialog()
{
    if (sharing)
        sharing->setRemoteControlState(0);
}

// The list copies the four pointers before the first close, so a member that changes during the
// loop does not alter which toasts are visited.
void ChatDialog::on_destroyAllToastMessages()
{
    for (ToastDialog *toast : {firstToast, secondToast, thirdToast, fourthToast})
        if (toast)
            toast->closeToast();
}

// Only forgets the pointer; nothing is deleted here.
void ChatDialog::on_destroyChatToast() { chatToast = nullptr; }

// Picks the toast by message type. A text toast gets the sender's name and the message, a file
// toast the file name and an empty text, and both carry the sender's id. Other types show nothing
// and leave both counters as they are.
void ChatDialog::showMessageToast(const ReceivedMessage &message)
{
    const int shown = shownToastCount();
    const QString sender = QString::fromStdString(message.ParticipantID);
    if (message.MessageType == "Text") {
        displayChatMessageToastAt(shown, QString::fromStdString(message.ParticipantName),
                                  QString::fromStdString(message.Message), message.IsPrivate, sender);
        ++chatToastCount;
    } else if (message.MessageType == "File") {
        if (shown == 4)
            removeTopToast();
        displayFileMessageToastAt(shown, QString::fromStdString(message.FileName), QString(), message.IsPrivate,
                                  sender);
        ++fileToastCount;
    }
}

// While docked, or for a button other than the left, no drag starts and the event is ignored, so
// that Qt can offer it to a parent widget.
void ChatDialog::mousePressEvent(QMouseEvent *event)
{
    if (dockedInVideo || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_drag.press(this, event);
    emit sig_mousePressed();
}

void ChatDialog::mouseMoveEvent(QMouseEvent *event)
{
    // When docked, the short-circuit keeps m_drag from seeing the move at all. Otherwise its false
    // return marks a move it did not use, which is ignored as well.
    if (dockedInVideo || !m_drag.move(this, event))
        event->ignore();
}

void ChatDialog::mouseReleaseEvent(QMouseEvent *event)
{
    if (dockedInVideo)
        event->ignore();
    else
        QDialog::mouseReleaseEvent(event);
}

void ChatDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (backgroundFrame)
        backgroundFrame->setGeometry(backgroundFrame->x(), backgroundFrame->y(), width(), height());
}

// Puts the panel in the top right corner, 20 pixels down, on the parent's screen or else the
// primary one. QRect::right() is the last pixel inside the area, hence the minus 1: with right
// 1919 and width 260 the left edge is 1660, and the panel ends exactly at 1919.
void ChatDialog::moveToDefaultPosition()
{
    QRect area;
    if (QWidget *owner = parentWidget()) {
        QScreen *screen = owner->screen();
        area = screen ? screen->availableGeometry() : QRect();
    } else if (QScreen *primary = QGuiApplication::primaryScreen()) {
        // Unlike availableGeometry above, this is the full screen, including space that task bars
        // or docks reserve.
        area = primary->geometry();
    }
    move(area.right() - (width() - 1), area.top() + 20);
}

// Height 0 clips the header away together with the close and help buttons inside it; 30 brings
// back the height from setupUi. The docked flag also makes the mouse handlers ignore events, so
// the panel cannot be dragged on its own.
void ChatDialog::setVideoCallMode(bool inVideo)
{
    const int h = inVideo ? 0 : 30;
    QFrame *header = ui->participantCountFrame;
    // setupUi gave the header a fixed size, and resize() is clamped to the minimum and maximum, so
    // these limits have to change before it.
    header->setMinimumSize(header->width(), h);
    header->setFixedHeight(h);
    header->resize(header->width(), h);
    dockedInVideo = inVideo;
}

// Goes from a position to a toast in two steps. Each toastAtPosition member holds a slot number:
// if toastAtPosition2 is 3, position 2 gives thirdToast. Slot 0 gives null, as does a position
// outside 1 to 4. The slot number is used as an index without a check, so those members must stay
// within 0 to 4.
ToastDialog *ChatDialog::toastAtPosition(int position) const
{
    const int slotAt[] = {0, toastAtPosition1, toastAtPosition2, toastAtPosition3, toastAtPosition4};
    if (position < 1 || position > 4)
        return nullptr;
    ToastDialog *const toasts[] = {nullptr, firstToast, secondToast, thirdToast, fourthToast};
    return toasts[slotAt[position]];
}
