/*
 * Shows a fixed policy text in a frameless dialog placed over the window it was opened from.
 * Having no title bar, the dialog handles dragging itself through m_drag, and both the close
 * button and Escape end in on_closeButton_clicked(), which tells listeners before closing. The
 * look comes from two style sheets, set after setupUi() has created the widgets.
 */
#include "PrivacyPolicy.h"

#include "ui_PrivacyPolicy.h"

#include "ImagesResource.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QScreen>

namespace {

// The %1 takes the focus outline colour, so this text must pass through arg() before use. The
// hover rule replaces just the image; repeat and position still come from the first rule.
const char *const kCloseStyle =
    "QPushButton {border: none;background-image: url(:/Images/images/close.png);background-repeat: "
    "no-repeat;background-position: center center;}QToolTip{background:white;color:black;}QPushButton:focus{"
    "outline:0.5px solid %1;border-radius:0px;}QPushButton:hover{background-image: "
    "url(:/Images/images/close_hover.png);}";
// Zero-height line buttons remove the arrows, and the minimum height keeps the handle large enough
// to grab when the text is long.
const char *const kScrollStyle =
    "QScrollBar:vertical{width:6px;border:none;border-radius:0px;background:transparent;margin:0px;}"
    "QScrollBar::handle:vertical{background:rgb(86,79,130);border:none;border-radius:3px;min-height:20px;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;border:none;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;border:none;background:transparent;}";

// Centres `window` over `over`, or on the primary screen without it.
void centre(QWidget *window, const QWidget *over)
{
    const QRect area = over ? over->frameGeometry()
                            : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect());
    // An 800 by 600 area at (100, 100) has its centre at (499, 399), so a 400 by 300 window moves
    // to (299, 249). The window must have its final size by now.
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

} // namespace

PrivacyPolicy::PrivacyPolicy(QWidget *parent) : QDialog(parent), ui(new Ui::PrivacyPolicy)
{
    kcInitImages();
    ui->setupUi(this);
    // Taking out the stay-on-top flag lets other windows come in front of this one.
    m_background = FramelessFrame::apply(this, FramelessFrame::kDialogFlags & ~Qt::WindowStaysOnTopHint);
    ui->closeButton->setStyleSheet(
        QString::fromLatin1(kCloseStyle).arg(QString::fromLatin1(FramelessFrame::kFocusOutlineColor)));
    // Switches off the native macOS focus ring, which would otherwise appear along with the
    // outline from the style sheet.
    ui->closeButton->setAttribute(Qt::WA_MacShowFocusRect, false);
    FramelessFrame::setArialPixelSize(ui->privacyPolicyLabel, 18);
    // On the scroll bar itself: the border frame's rule without a selector
    // (border, radius, white) reaches every widget inside it, the bar too,
    // and would otherwise decide how the bar is drawn.
    ui->textEdit->setStyleSheet(QStringLiteral("QTextEdit{border:none;}"));
    ui->textEdit->verticalScrollBar()->setStyleSheet(QString::fromLatin1(kScrollStyle));
    // Set as plain text, so line breaks are kept and no character is read as markup.
    ui->textEdit->setPlainText(policyText());
    // The reporter is centred over its parent; covering the same spot covers it exactly.
    centre(this, parent ? (parent->parentWidget() ? parent->parentWidget() : parent) : nullptr);
}

PrivacyPolicy::~PrivacyPolicy()
{
    // Frees just the structure of pointers; the widgets are children of the dialog and go with it.
    delete ui;
}

void PrivacyPolicy::on_closeButton_clicked()
{
    // The signal goes out while the dialog still exists and close() follows on the same object, so
    // a directly connected slot must not delete the dialog at once; deleteLater() is suitable.
    emit sig_destroyPrivacyScreen();
    close();
}

void PrivacyPolicy::keyPressEvent(QKeyEvent *event)
{
    // QDialog's own handling of Escape would reject the dialog without sending the signal. Other
    // keys stop here, so Enter does not reach the default button handling either.
    if (FramelessFrame::isEscape(event))
        on_closeButton_clicked();
}

void PrivacyPolicy::mousePressEvent(QMouseEvent *event)
{
    m_drag.press(this, event);
}

void PrivacyPolicy::mouseMoveEvent(QMouseEvent *event)
{
    m_drag.move(this, event);
}

QString PrivacyPolicy::policyText()
{
    // Adjacent literals join into one string: a single line break ends a heading, and a blank line
    // separates sections.
    return QStringLiteral(
        "Privacy Policy\n\n"
        "Kelmora Communications respects your privacy. This policy explains how we collect, use and handle "
        "personal information when you use Kelmora Conference and its related services.\n\n"
        "Use of Personal Information\n"
        "We collect the information you give us when you create an account, sign in, schedule or join a "
        "meeting, or contact support: your name, e-mail address, telephone number and meeting details. We use "
        "it to provide and improve the service, to connect your meetings, to answer your requests and to "
        "send notices about your account. Log files you choose to send help us find and fix problems; they "
        "contain technical details of the program's operation and are kept only as long as needed to "
        "investigate the problem you reported. We do not sell your personal information.\n\n"
        "Cookies\n"
        "Our web pages and the sign-in pages of the service use cookies to keep you signed in, to remember "
        "your preferences and to understand how the service is used. You can set your browser to refuse "
        "cookies; some parts of the service may then not work.\n\n"
        "Security\n"
        "We protect your information with encrypted connections, access controls and regular reviews of our "
        "systems. No method of transmission or storage is completely secure, but we work to protect your "
        "information against loss, misuse and unauthorised access.\n\n"
        "Legal Disclosure\n"
        "We may disclose personal information when the law requires it, to respond to lawful requests of "
        "public authorities, or to protect the rights, property and safety of our users and of Kelmora "
        "Communications.\n\n"
        "Complaints\n"
        "If you believe that we have not handled your personal information in line with this policy, please "
        "contact us. We will look into your complaint and answer within a reasonable time.\n\n"
        "Modifications\n"
        "We may change this policy from time to time. Changes are published on our web site and take effect "
        "when they are published. Continued use of the service after a change means that you accept it.\n");
}
