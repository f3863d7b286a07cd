#pragma once

#include <QPoint>
#include <QString>
#include <Qt>

class QFrame;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QPushButton;
class QWidget;

// The shared look and behaviour of the borderless windows (dialogs, toasts,
// the home window): each window calls these steps from its constructor and
// its event overrides instead of repeating them.
namespace FramelessFrame {

// Window flag sets used by the frameless windows.
constexpr Qt::WindowFlags kDialogFlags =
    Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;  // 0x40803
constexpr Qt::WindowFlags kPopupFlags = Qt::Popup | Qt::FramelessWindowHint |
                                        Qt::WindowStaysOnTopHint |
                                        Qt::NoDropShadowWindowHint;  // 0x40040809
constexpr Qt::WindowFlags kToolFlags =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;  // 0x4080B
constexpr Qt::WindowFlags kHomeFlags = Qt::Dialog | Qt::FramelessWindowHint |
                                       Qt::WindowSystemMenuHint |
                                       Qt::WindowStaysOnTopHint;  // 0x42803

// The purple rounded body most windows use.
extern const char *const kStandardBody;
// White body text on the purple body.
extern const char *const kWhiteText;
// Tool tips readable on any body.
extern const char *const kToolTipStyle;
// The keyboard-focus outline colour of picture buttons.
extern const char *const kFocusOutlineColor;

// Sets the flags and Qt::WA_TranslucentBackground (plus Qt::WA_AlwaysShowToolTips
// when asked), then creates the background frame over the window's current
// rectangle, lowers it below every other child and styles it with bodyStyle.
// Call after the form is set up and the window has its size. The frame is a
// child of window (owned by it).
QFrame *apply(QWidget *window, Qt::WindowFlags flags,
              const QString &bodyStyle = QString::fromLatin1(kStandardBody),
              bool alwaysShowToolTips = true);

// Gives the background frame the window's current rectangle again (after a resize).
void fitBackground(QWidget *window, QFrame *background);

// Style sheet of a flat picture button ":/Images/images/NAME.png" with its
// NAME_hover.png (and NAME_pressed.png when withPressed), the white tool tip
// and the focus outline.
QString buttonStyle(const QString &name, bool withPressed = true);
// The same with the three picture names given (pressed may be empty).
QString buttonStyle(const QString &normal, const QString &hover, const QString &pressed);

// Applies buttonStyle to a button and switches off Qt::WA_MacShowFocusRect.
void stylePictureButton(QPushButton *button, const QString &name, bool withPressed = true);
void stylePictureButton(QPushButton *button, const QString &normal, const QString &hover, const QString &pressed);

// Shows the label and plays the busy spinner ":/Images/images/preloader_white_big.gif" in it.
void playBusyAnimation(QLabel *label);

// Sets the family "Arial" and a pixel size on a widget's font.
void setArialPixelSize(QWidget *widget, int pixelSize);

// Moves a window by dragging anywhere on its surface with the left button.
// The guarded variant (alert popups) starts "unset" at (-1, -1), takes a press
// only while the pointer is over the window and never applies a move before a
// press, so a drag that began outside the popup cannot make it jump.
class Drag {
public:
    explicit Drag(bool guarded = false);

    // Returns true when the press started a drag (the event is accepted).
    bool press(QWidget *window, QMouseEvent *event);
    // Returns true when the window was moved (the event is accepted).
    bool move(QWidget *window, QMouseEvent *event);

    QPoint offset() const { return m_offset; }

private:
    bool m_guarded;
    QPoint m_offset;
};

// A frameless window moved by dragging its surface with the left button:
// the press and move overrides every frameless window shares. Base is
// QDialog or QWidget.
template <class Base>
class Draggable : public Base {
public:
    using Base::Base;

protected:
    // The alert popups' guarded variant (see Drag).
    void setGuardedDrag() { m_drag = Drag(true); }

    void mousePressEvent(QMouseEvent *event) override { m_drag.press(this, event); }
    void mouseMoveEvent(QMouseEvent *event) override { m_drag.move(this, event); }

private:
    Drag m_drag;
};

// True for the Esc key.
bool isEscape(const QKeyEvent *event);
// True for Return or Enter (keypad).
bool isReturn(const QKeyEvent *event);

}  // namespace FramelessFrame
