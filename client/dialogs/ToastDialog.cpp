/*
 * Shows a small notification in the corner of the primary screen for joins, raised hands, chat
 * messages and received files. The caller constructs it with a height and a lifetime, then calls
 * setToastType() to choose and fill the labels for one kind of event. The countdown starts in the
 * constructor, not when the toast is shown. Timeout, the close button and closeToast() lead to
 * finish(), which announces the end and closes the window. A left click instead asks for the
 * removal of the toasts and for the chat to be displayed.
 */
#include "ToastDialog.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include "DialogSupport.h"
#include "FramelessFrame.h"
#include "ui_ToastDialog.h"

namespace {
const char *const kPurpleLabel = "QLabel {color: rgb(86,79,130);}";
// %1 takes a complete url(...) value, as pictureUrl() builds it.
const char *const kLabelPicture =
    "QLabel {background-image: %1;background-repeat: no-repeat;background-position: center center;}";
// Longest one-line preview of a chat message, in pixels.
constexpr int kChatPreviewWidth = 495;

QFont toastFont(bool bold = false, bool italic = false)
{
    QFont font(QStringLiteral("ArialMT"));
    font.setPixelSize(9);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

QString pictureUrl(const char *picture)
{
    return QStringLiteral("url(:/Images/images/%1.png)").arg(QLatin1String(picture));
}
}  // namespace

ToastDialog::ToastDialog(QWidget *parent, int height, int autoCloseMs)
    : QWidget(parent), ui(new Ui::ToastDialog), m_toastHeight(height)
{
    ui->setupUi(this);
    // Keeps the toast from taking the keyboard focus from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A parentless top-level window: the toast floats at the screen's corner.
    setParent(nullptr);
    // Has to follow setParent(), which resets the window flags and would undo those passed here.
    m_background = FramelessFrame::apply(
        this, FramelessFrame::kToolFlags,
        QStringLiteral(".QFrame{background-color: rgb(243,243,243); border: 2px solid rgb(243,243,243); border-radius: 3px;}"));
    m_background->setGeometry(0, 0, width(), height);

    FramelessFrame::setArialPixelSize(ui->staticText, 12);
    QFont chatFont(QStringLiteral("Arial"));
    chatFont.setPixelSize(9);
    chatFont.setItalic(true);
    ui->chatText->setFont(chatFont);
    QFont nameFont(QStringLiteral("Arial"));
    nameFont.setPixelSize(12);
    nameFont.setBold(true);
    ui->participantName->setFont(nameFont);
    // Their rows are 12 px high: in the application's default font the
    // texts would be cut at the bottom until a toast type sets its own.
    for (QLabel *label : {ui->participant, ui->participantStatic, ui->fileNameTitle, ui->fileNameText})
        label->setFont(toastFont(label == ui->participant));
    ui->chatText->viewport()->setCursor(Qt::BlankCursor);
    // Names, messages and file names come from other participants: plain text.
    for (QLabel *label : {ui->participantName, ui->participant, ui->fileNameText})
        label->setTextFormat(Qt::PlainText);

    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Leaves 17 px to the right and 11 px below. In a work area of 1920 by 1040 at the origin,
        // right() is 1919 and bottom() 1039, so a toast of 300 by 60 goes to 1602, 968. Without a
        // screen it is not moved.
        move(area.right() - width() - 17, area.bottom() - height - 11);
    }

    ui->closeButton->move(5, 4);
    ui->closeButton->setAttribute(Qt::WA_MacShowFocusRect, false);
    ui->closeButton->setStyleSheet(QStringLiteral(
        "QPushButton {border: none;background-image: url(:/Images/images/ic_close_toast.png);background-repeat: "
        "no-repeat;background-position: center center;}QToolTip{background:white;color:black;}"
        "QPushButton:hover{background-image: url(:/Images/images/ic_close_toast.png);}"));

    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &ToastDialog::update);
    m_timer->start(autoCloseMs);
}

ToastDialog::~ToastDialog()
{
    delete ui;
}

// Fills the one-person layout: picture, bold name, then the suffix in a label of its own. The name
// is measured in the bold font, so that font must be set before the metrics are taken.
void ToastDialog::showJoined(const QString &name, const char *picture, int iconWidth, int iconHeight,
                             const QString &suffix)
{
    ui->chatImage->setStyleSheet(QString::fromLatin1(kLabelPicture).arg(pictureUrl(picture)));
    ui->chatImage->setGeometry(ui->chatImage->x(), 8, iconWidth, iconHeight);
    ui->participant->setFont(toastFont(true));
    ui->participant->setStyleSheet(QLatin1String(kPurpleLabel));
    ui->participant->setAlignment(Qt::AlignLeft);
    ui->participantStatic->setFont(toastFont());
    ui->participantStatic->setStyleSheet(QLatin1String(kPurpleLabel));
    ui->participantStatic->show();
    const QFontMetrics metrics(ui->participant->font());
    const QString elided = metrics.elidedText(name, Qt::ElideRight, ui->participant->width() - 2);
    ui->participant->setText(elided);
    const int advance = metrics.horizontalAdvance(elided);
    // A short name pulls the suffix up against it: with the name label at x = 42 and a name 45 px
    // wide, the suffix starts at 87. From 70 px on, the suffix stays where it is.
    if (advance < 70)
        ui->participantStatic->move(ui->participant->x() + advance, ui->participantStatic->y());
    ui->participantStatic->setText(suffix);
}

// Type 1 is one person joining, 5 a raised hand, 2 several people joining, 3 a chat message and 4
// a received file; another value only stores the fields. The pID and isPrivateChat kept here are
// sent out later when the toast is clicked.
void ToastDialog::setToastType(int type, QString name, int count, QString &text, bool isPrivateChat, QString pID)
{
    m_toastType = type;
    DIALOG_LOG(Info, "toastdialog", "setToastType [%d %s %d]", type, qUtf8Printable(name), count);
    this->pID = pID;
    this->isPrivateChat = isPrivateChat;

    // The three kinds that use the participant labels share this clearing step; types 3 and 4
    // switch their labels in their own cases.
    const bool joinKind = type == 1 || type == 2 || type == 5;
    if (joinKind) {
        ui->chatText->clear();
        ui->chatText->hide();
        ui->staticText->hide();
        ui->participantName->hide();
        ui->fileNameTitle->hide();
        ui->fileNameText->hide();
        ui->participant->show();
    }

    switch (type) {
    case 1:
        showJoined(name, "ic_participants_toast", 13, 17, QStringLiteral(" has joined."));
        break;
    case 5:
        showJoined(name, "hand_raise_1", 18, 20, QStringLiteral(" has raised hand."));
        break;
    case 2: {
        ui->chatImage->setStyleSheet(QString::fromLatin1(kLabelPicture).arg(pictureUrl("ic_participants_toast")));
        ui->chatImage->setGeometry(ui->chatImage->x(), 8, 13, 17);
        ui->participantStatic->setFont(toastFont());
        ui->participantStatic->setStyleSheet(QLatin1String(kPurpleLabel));
        ui->participantStatic->show();
        ui->participantStatic->setText(QStringLiteral(" have joined."));
        ui->participant->setFont(toastFont(true));
        ui->participant->setStyleSheet(QLatin1String(kPurpleLabel));
        ui->participant->setAlignment(Qt::AlignLeft);
        // One is taken off the count before it is shown: 2 gives "1 participant" and 4 gives "3
        // participants".
        const int others = count - 1;
        ui->participant->setText(QString::number(others) +
                                 (count < 3 ? QStringLiteral(" participant") : QStringLiteral(" participants")));
        ui->participant->move(42, ui->participant->y());
        ui->participantName->hide();
        break;
    }
    case 3: {
        ui->participant->hide();
        ui->participantStatic->hide();
        ui->fileNameTitle->hide();
        ui->fileNameText->hide();
        ui->participantName->show();
        ui->chatImage->setStyleSheet(QString::fromLatin1(kLabelPicture).arg(pictureUrl("ic_chat_toast")));
        ui->staticText->setFont(toastFont());
        ui->staticText->setStyleSheet(QLatin1String(kPurpleLabel));
        ui->chatText->setFont(toastFont(false, true));
        ui->chatText->setTextColor(QColor(86, 79, 130));
        ui->chatText->setCursorWidth(0);
        // The text box follows the height given to the constructor: up to 52 gives 14 px, 53 to 61
        // gives 30 px, and 62 or more gives 40 px.
        const int textHeight = m_toastHeight <= 52 ? 14 : (m_toastHeight <= 61 ? 30 : 40);
        ui->chatText->resize(ui->chatText->width(), textHeight);
        // text is a reference, so the caller's own string has its tabs replaced by four spaces as
        // well.
        text.replace(QLatin1Char('\t'), QStringLiteral("    "));
        QString shown = text;
        // The message is left whole only in a toast below 62 px with at most two line breaks. At
        // height 61, two breaks pass and a third causes eliding; at height 62 the text is always
        // measured against the limit. The metrics use the italic font set above.
        if (!(m_toastHeight < 62 && text.count(QLatin1Char('\n')) <= 2))
            shown = QFontMetrics(ui->chatText->font()).elidedText(text, Qt::ElideRight, kChatPreviewWidth);
        // A message from another participant is shown as plain text: markup
        // in it must not load images or links.
        ui->chatText->setPlainText(shown);
        ui->participantName->setText(QFontMetrics(ui->participantName->font())
                                         .elidedText(name, Qt::ElideRight, ui->participantName->width() - 2));
        break;
    }
    case 4: {
        ui->participant->hide();
        ui->participantStatic->hide();
        ui->participantName->hide();
        ui->chatText->hide();
        ui->staticText->hide();
        ui->fileNameTitle->show();
        ui->fileNameText->show();
        ui->fileNameTitle->setFont(toastFont(true));
        ui->fileNameTitle->setStyleSheet(QLatin1String(kPurpleLabel));
        ui->fileNameTitle->setText(QStringLiteral("New file received."));
        ui->fileNameText->setFont(toastFont(false, true));
        ui->fileNameText->setStyleSheet(QLatin1String(kPurpleLabel));
        ui->fileNameText->setText(QFontMetrics(ui->fileNameText->font())
                                      .elidedText(name, Qt::ElideRight, ui->fileNameText->width() - 2));
        DIALOG_LOG(Info, "toastdialog", "File Name[%s]", qUtf8Printable(name));
        // Gets the full name, not the shortened label text, because eliding on the right can cut
        // off the extension that selects the icon.
        ui->chatImage->setStyleSheet(
            QString::fromLatin1(kLabelPicture).arg(DialogSupport::iconStyleFromExtension(name)));
        break;
    }
    default:
        break;
    }
}

// May run more than once: the null pointer marks the timer as gone. deleteLater() is needed
// because the call can come from the timer's own timeout signal, and deleting a sender during its
// emit is not allowed.
void ToastDialog::stopTimer()
{
    if (!m_timer)
        return;
    m_timer->stop();
    m_timer->deleteLater();
    m_timer = nullptr;
}

// The timer stops first, so it cannot fire again while receivers handle the signal. close() still
// runs on this object after the emit, so a directly connected receiver must use deleteLater() and
// not delete.
void ToastDialog::finish()
{
    stopTimer();
    emit sig_destroyToast();
    close();
}

void ToastDialog::closeToast()
{
    DIALOG_LOG(Debug, "toastdialog", "closeToast");
    finish();
}

// Slot for the timeout. It hides QWidget::update(), so calling update() on a ToastDialog ends the
// toast and does not request a repaint.
void ToastDialog::update()
{
    finish();
}

void ToastDialog::on_closeButton_released()
{
    DIALOG_LOG(Debug, "toastdialog", "on_closeButton_released");
    finish();
}

void ToastDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Stopping the countdown keeps the timeout from ending the toast as well. This path does not
    // call finish(); removal is left to whoever receives sig_destroyAllToasts(). That receiver
    // must not delete the toast at once, as pID and isPrivateChat are read for the next signal.
    stopTimer();
    emit sig_destroyAllToasts();
    emit sig_displayChatWithMessageType(pID, isPrivateChat);
    event->accept();
}
