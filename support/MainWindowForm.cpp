/*
 * Creates the widgets through small helpers that give each a parent, an object name and a fixed
 * rectangle, then chains the tab order, fills in the texts and connects the slots. The order of
 * creation decides what lies on top, and the object names decide which slots get connected, so
 * neither can be changed freely. Qt's parent-child ownership deletes the widgets with the window;
 * the form object only keeps plain pointers to them.
 */
#include "MainWindowForm.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// The coordinates are relative to the parent, and the last two numbers are a size, not a corner:
// submitButton at x 25 with width 160 ends at 185, which leaves 15 pixels before cancelButton at
// 200.
template <class Widget>
Widget *place(QWidget *parent, const char *name, int x, int y, int width, int height)
{
    auto *widget = new Widget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, width, height);
    return widget;
}

QPushButton *flatButton(QWidget *parent, const char *name, int x, int y, int width, int height)
{
    auto *button = place<QPushButton>(parent, name, x, y, width, height);
    button->setFlat(true);
    button->setAutoDefault(false);
    return button;
}

// The line runs through the middle of its rectangle, so a horizontal one at y 109 with height 20
// appears near y 119. Move the rectangle with that in mind.
QFrame *whiteLine(QWidget *parent, const char *name, QFrame::Shape shape, int x, int y, int width, int height)
{
    auto *frame = place<QFrame>(parent, name, x, y, width, height);
    frame->setFrameShape(shape);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setStyleSheet(QStringLiteral("color:white;"));
    return frame;
}

QRadioButton *option(QWidget *parent, const char *name, int x, int y, int width, int height)
{
    auto *radio = place<QRadioButton>(parent, name, x, y, width, height);
    // The window keeps exactly one selected itself.
    radio->setAutoExclusive(false);
    // The option can be reached with Tab, but a click does not move the focus to it.
    radio->setFocusPolicy(Qt::TabFocus);
    return radio;
}

} // namespace

// Call it once per window: it creates a new set of widgets each time, and the member pointers have
// no value before it has run.
void Ui_MainWindow::setupUi(QMainWindow *window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(517, 574);
    window->setFocusPolicy(Qt::NoFocus);
    window->setWindowIcon(QIcon(QStringLiteral(":/Images/images/kelmoraconference-256x256.png")));

    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));

    // Created in stacking order, lowest first.
    preloaderAnimation = place<QLabel>(centralWidget, "preloaderAnimation", 110, 250, 241, 111);
    preloaderAnimation->setAlignment(Qt::AlignCenter);

    closeButton = flatButton(centralWidget, "closeButton", 10, 10, 32, 23);
    closeButton->setFocusPolicy(Qt::NoFocus);

    title = place<QLabel>(centralWidget, "title", 45, 30, 467, 26);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title->setFocusPolicy(Qt::NoFocus);

    tandrelIcon = flatButton(centralWidget, "tandrelIcon", 25, 58, 48, 48);
    tandrelIcon->setFocusPolicy(Qt::NoFocus);
    tandrelIcon->setMouseTracking(true);

    descriptionText = place<QLabel>(centralWidget, "descriptionText", 100, 56, 392, 61);
    descriptionText->setWordWrap(true);
    descriptionText->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    descriptionText->setMouseTracking(true);

    line = whiteLine(centralWidget, "line", QFrame::HLine, 25, 109, 472, 20);

    subWindowTitle = place<QLabel>(centralWidget, "subWindowTitle", 25, 121, 467, 61);
    subWindowTitle->setWordWrap(true);

    submitButton = flatButton(centralWidget, "submitButton", 25, 457, 160, 46);
    // The picture area leaves 3 pixels at the left and right of the 160 pixel button. The pictures
    // themselves are set later by the window's applyLook.
    submitButton->setIconSize(QSize(154, 41));
    submitButton->setDefault(true);
    cancelButton = flatButton(centralWidget, "cancelButton", 200, 457, 160, 46);
    cancelButton->setIconSize(QSize(154, 41));

    displayCrashButton = flatButton(centralWidget, "displayCrashButton", 160, 523, 88, 25);
    displayCrashButton->setCursor(Qt::PointingHandCursor);
    displayCrashButton->setFocusPolicy(Qt::TabFocus);
    privacyPolicyButton = flatButton(centralWidget, "privacyPolicyButton", 25, 523, 100, 25);
    privacyPolicyButton->setCursor(Qt::PointingHandCursor);
    privacyPolicyButton->setFocusPolicy(Qt::StrongFocus);

    // Never clickable: this disabled button only draws the rounded white box behind the text
    // editor. It spans x 25 to 492 and y 309 to 429, the editor x 35 to 482 and y 315 to 425, so
    // the border stays visible all round. It has to be created before the editor, or it would
    // cover it.
    pushButton_3 = flatButton(centralWidget, "pushButton_3", 25, 309, 467, 120);
    pushButton_3->setEnabled(false);
    pushButton_3->setFocusPolicy(Qt::NoFocus);
    pushButton_3->setStyleSheet(
        QStringLiteral("border:2px solid rgb(142,127,170);border-radius:10px;background:white"));

    plainTextEdit = place<QPlainTextEdit>(centralWidget, "plainTextEdit", 35, 315, 447, 110);
    QFont editFont(QStringLiteral("Arial"));
    editFont.setPointSize(12);
    plainTextEdit->setFont(editFont);
    // The border comes from pushButton_3 behind it, so the editor draws none of its own.
    plainTextEdit->setFrameShape(QFrame::NoFrame);
    plainTextEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without this, Tab would insert a tab character and keyboard users could not leave the
    // editor.
    plainTextEdit->setTabChangesFocus(true);

    line_2 = whiteLine(centralWidget, "line_2", QFrame::VLine, 129, 531, 20, 17);
    editBoxLbl = place<QLabel>(centralWidget, "editBoxLbl", 25, 285, 171, 17);

    option1Lbl = option(centralWidget, "option1Lbl", 25, 184, 191, 20);
    // The only option checked at the start, so submitting without a choice stores "1" and the form
    // is shown again next time.
    option1Lbl->setChecked(true);
    option1Lbl->setFocusPolicy(Qt::StrongFocus);
    option2Lbl = option(centralWidget, "option2Lbl", 25, 217, 391, 21);
    option3Lbl = option(centralWidget, "option3Lbl", 25, 250, 381, 20);

    window->setCentralWidget(centralWidget);
    // Every call puts its second widget right after its first, so the calls must follow the chain
    // from start to end. The close button is part of the chain, but Tab skips it because it takes
    // no focus.
    QWidget::setTabOrder(plainTextEdit, submitButton);
    QWidget::setTabOrder(submitButton, cancelButton);
    QWidget::setTabOrder(cancelButton, privacyPolicyButton);
    QWidget::setTabOrder(privacyPolicyButton, displayCrashButton);
    QWidget::setTabOrder(displayCrashButton, closeButton);
    QWidget::setTabOrder(closeButton, option1Lbl);
    QWidget::setTabOrder(option1Lbl, option2Lbl);
    QWidget::setTabOrder(option2Lbl, option3Lbl);

    retranslateUi(window);
    // Needs the finished widgets, since it looks up children of the window by object name.
    // Renaming submitButton would silently cut off on_submitButton_clicked. Slots such as
    // on_createZip match no widget and are connected by the window itself.
    QMetaObject::connectSlotsByName(window);
}

void Ui_MainWindow::retranslateUi(QMainWindow *window)
{
    // The context "MainWindow" is part of the lookup key and must match the translation files. A
    // text without a translation comes back unchanged.
    auto tr = [](const char *text) { return QCoreApplication::translate("MainWindow", text); };
    window->setWindowTitle(tr("KelmoraConferenceSupport"));
    closeButton->setToolTip(tr("Close"));
    title->setText(tr("Crash Report for \"Kelmora Conference\""));
    descriptionText->setText(tr("Kelmora Conference has detected that the application has unexpectedly quit."));
    subWindowTitle->setText(tr("A crash report has been generated. Kelmora Conference will use this report to "
                               "help find a future solution to this problem."));
    // The leading space in the option texts sets them off from the radio indicator.
    option1Lbl->setText(tr(" Always Show this dialog."));
    option2Lbl->setText(tr(" Don't show this dialog again and always send crashes."));
    option3Lbl->setText(tr(" Don't show this dialog again and never send crashes."));
    editBoxLbl->setText(tr("Problem Description"));
    submitButton->setToolTip(tr("Submit"));
    cancelButton->setToolTip(tr("Cancel"));
    privacyPolicyButton->setText(tr("Privacy Policy"));
    displayCrashButton->setText(tr("Crash Data"));
}
