/*
 * Gives borderless windows their common body, picture buttons and dragging. A window's constructor
 * runs apply() once its form is built and sized, then styles its buttons. The frame does not
 * follow the window by itself, so a later resize has to be passed on to it. Dragging needs one
 * Drag object per window: press() stores the offset that move() then works from.
 */
#include "FramelessFrame.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMovie>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

#include "ImagesResource.h"

namespace FramelessFrame {

// The leading dot limits the rule to plain QFrame objects; without it QLabel and other QFrame
// subclasses inside the body would get the same fill and border.
const char *const kStandardBody =
    ".QFrame{background-color: rgb(86,79,130); border: 2px solid rgb(86,79,130); border-radius: 12px;}";
const char *const kWhiteText = "color:white;background:transparent;";
const char *const kToolTipStyle = "QToolTip{background:white;color:black;}";
const char *const kFocusOutlineColor = "#A296B7";

QFrame *apply(QWidget *window, Qt::WindowFlags flags, const QString &bodyStyle,
              bool alwaysShowToolTips)
{
    kcInitImages();
    window->setWindowFlags(flags);
    auto *background = new QFrame(window);
    background->setObjectName(QStringLiteral("backgroundFrame"));
    fitBackground(window, background);
    // The frame is created after the form's widgets, so it starts on top of them and would cover
    // them if it were not lowered.
    background->lower();
    background->setStyleSheet(bodyStyle);
    window->setAttribute(Qt::WA_TranslucentBackground);
    if (alwaysShowToolTips)
        window->setAttribute(Qt::WA_AlwaysShowToolTips);
    return background;
}

void fitBackground(QWidget *window, QFrame *background)
{
    background->setGeometry(0, 0, window->width(), window->height());
}

QString buttonStyle(const QString &name, bool withPressed)
{
    return buttonStyle(name, name + QStringLiteral("_hover"), withPressed ? name + QStringLiteral("_pressed") : QString());
}

QString buttonStyle(const QString &normal, const QString &hover, const QString &pressed)
{
    const QString base = QStringLiteral(":/Images/images/");
    QString style = QStringLiteral(
                        "QPushButton{border:none;}"
                        "QPushButton{background-position: center center;}"
                        "QPushButton{background-image:url(%1%2.png);}"
                        "QPushButton{background-repeat: no-repeat;}"
                        "QPushButton:hover{background-image:url(%1%3.png);}")
                        .arg(base, normal, hover);
    // The pressed rule has to come after the hover rule: a button held down by the mouse matches
    // both, and the later rule wins.
    if (!pressed.isEmpty())
        style += QStringLiteral("QPushButton:pressed{background-image:url(%1%2.png);}").arg(base, pressed);
    style += QString::fromLatin1(kToolTipStyle);
    style += QStringLiteral("QPushButton:focus{outline:0.5px solid %1;border-radius:5px;}")
                 .arg(QString::fromLatin1(kFocusOutlineColor));
    return style;
}

void stylePictureButton(QPushButton *button, const QString &name, bool withPressed)
{
    stylePictureButton(button, name, name + QStringLiteral("_hover"),
                       withPressed ? name + QStringLiteral("_pressed") : QString());
}

void stylePictureButton(QPushButton *button, const QString &normal, const QString &hover, const QString &pressed)
{
    button->setText(QString());
    button->setStyleSheet(buttonStyle(normal, hover, pressed));
    button->setAttribute(Qt::WA_MacShowFocusRect, false);
}

void playBusyAnimation(QLabel *label)
{
    // A second call reuses the label's movie; the movie is a child of the label and goes away with
    // it.
    QMovie *movie = label->movie();
    if (!movie) {
        movie = new QMovie(QStringLiteral(":/Images/images/preloader_white_big.gif"), QByteArray(), label);
        label->setMovie(movie);
    }
    movie->start();
    label->show();
}

void setArialPixelSize(QWidget *widget, int pixelSize)
{
    // Starts from the widget's own font, so weight and italics set in the form survive.
    QFont font = widget->font();
    font.setFamily(QStringLiteral("Arial"));
    font.setPixelSize(pixelSize);
    widget->setFont(font);
}

Drag::Drag(bool guarded) : m_guarded(guarded), m_offset(guarded ? QPoint(-1, -1) : QPoint(0, 0)) {}

bool Drag::press(QWidget *window, QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    if (m_guarded && !window->testAttribute(Qt::WA_UnderMouse))
        return false;
    // Keeps the grabbed point under the pointer: a press at (500, 300) on a window at (420, 260)
    // stores (80, 40), and moving the pointer to (510, 320) puts the window at (430, 280).
    m_offset = event->globalPos() - window->frameGeometry().topLeft();
    event->accept();
    return true;
}

bool Drag::move(QWidget *window, QMouseEvent *event)
{
    // Move events carry no single button, so the held buttons are tested instead.
    if (!(event->buttons() & Qt::LeftButton))
        return false;
    if (m_guarded && (m_offset.x() < 0 || m_offset.y() < 0))
        return false;
    window->move(event->globalPos() - m_offset);
    event->accept();
    return true;
}

bool isEscape(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Escape;
}

bool isReturn(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

}  // namespace FramelessFrame
