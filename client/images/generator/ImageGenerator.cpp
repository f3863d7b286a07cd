// Draws the dialog pictures (buttons, icons, input backgrounds) into a folder.
// Run once by generate.sh; the PNGs it writes are kept in the tree.
#include "ImageGeneratorCommon.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Serves as the accent for hovered or pressed controls and for good states such as connected or
// completed. Its counterpart kPink marks muted, failed and very loud.
const QColor kCyan(61, 216, 218);
// Used only for the border of a choice card at rest.
const QColor kLavender(162, 150, 183);

// Button states: 0 normal, 1 hover, 2 pressed.
enum class Look { Primary, Secondary, Light, Menu, Cyan };

// The largest label size up to 18 px that leaves 12 px of room on each side.
int fittedLabelSize(int w, int h, const QString &label)
{
    // The starting size follows the height: 30 px gives 13, 40 px gives 17, and from 43 px up the
    // cap of 18 holds.
    int size = std::min(18, h * 2 / 5 + 1);
    // Shrinks one step at a time until the label fits. The floor of 9 wins over the fit, so a
    // label too long even at 9 still comes back as 9.
    while (size > 9 && QFontMetrics(font(size)).horizontalAdvance(label) > w - 24)
        --size;
    return size;
}

// labelSize 0: the fitted size of this label alone.
void drawButton(QPainter &p, int w, int h, Look look, int state, const QString &label, int labelSize = 0)
{
    p.setRenderHint(QPainter::Antialiasing);
    // The 2 px pen is centred on the outline, so an inset of 1.5 keeps the stroke between 0.5 and
    // w - 0.5, inside the picture.
    const QRectF r(1.5, 1.5, w - 3, h - 3);
    // Corners are 8 px from a height of 20 up. Lower pictures get h / 2 - 2, which stays below
    // half the height.
    const qreal radius = std::min<qreal>(h / 2.0 - 2, 8);
    QColor fill, border, text;
    // Each look fixes fill, border and text for the given state; a state other than 0 and 1 takes
    // the pressed colour. Where the border equals the fill no outline is seen.
    switch (look) {
    case Look::Primary:  // white pill, purple text
        fill = state == 0 ? Qt::white : state == 1 ? QColor(236, 233, 246) : QColor(210, 204, 232);
        border = fill;
        text = kPurple;
        break;
    case Look::Secondary:  // outlined on the purple body
        // The fill is white throughout and only its opacity rises: 0, 40, then 80 of 255.
        fill = state == 0 ? QColor(255, 255, 255, 0) : state == 1 ? QColor(255, 255, 255, 40) : QColor(255, 255, 255, 80);
        border = Qt::white;
        text = Qt::white;
        break;
    case Look::Light:  // grey pill, purple text, usable on white and purple
        fill = state == 0 ? QColor(236, 234, 242) : state == 1 ? QColor(222, 218, 236) : QColor(200, 194, 224);
        border = fill;
        text = kPurple;
        break;
    case Look::Menu:  // menu rows on the dark menu body
        // Alpha 0 makes a row at rest plain text, since the border takes the same invisible
        // colour.
        fill = state == 0 ? QColor(255, 255, 255, 0) : state == 1 ? QColor(255, 255, 255, 45) : QColor(255, 255, 255, 90);
        border = fill;
        text = Qt::white;
        break;
    case Look::Cyan:  // the sign-in button on the white body
        // lighter(120) brightens the purple by a fifth for hover, while pressing goes the other
        // way, to the dark purple.
        fill = state == 0 ? kPurple : state == 1 ? kPurple.lighter(120) : kDarkPurple;
        border = fill;
        text = Qt::white;
        break;
    }
    p.setPen(QPen(border, 2));
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
    p.setPen(text);
    // A labelSize of 0 asks for the size that fits this label. A positive one is used without a
    // check, so the caller must have measured it, as main does for the two invitation buttons.
    p.setFont(font(labelSize > 0 ? labelSize : fittedLabelSize(w, h, label)));
    // Menu labels start 14 px from the left, so rows with labels of different length line up in
    // one column.
    if (look == Look::Menu)
        p.drawText(QRectF(14, 0, w - 14, h), Qt::AlignVCenter | Qt::AlignLeft, label);
    else
        p.drawText(QRectF(0, 0, w, h), Qt::AlignCenter, label);
}

// Writes the normal, hover and (when named) pressed pictures of one button.
void button(const QString &normal, const QString &hover, const QString &pressed, int w, int h, Look look,
            const QString &label, int labelSize = 0)
{
    // The index is the state number that drawButton expects, so the order must stay normal, hover,
    // pressed.
    const QString names[3] = {normal, hover, pressed};
    for (int state = 0; state < 3; ++state) {
        // An empty name leaves that picture out, so one call can write an incomplete set, such as
        // a button without a pressed state.
        if (names[state].isEmpty())
            continue;
        QImage image = canvas(w, h);
        QPainter p(&image);
        drawButton(p, w, h, look, state, label, labelSize);
        // Painting must be finished before the image is saved; the other drawing functions keep
        // the same order.
        p.end();
        save(image, names[state]);
    }
}

// The usual NAME, NAME_hover, NAME_pressed set.
void button(const QString &name, int w, int h, Look look, const QString &label)
{
    // Turns one stem into three names, for instance yes, yes_hover and yes_pressed. Sets that
    // follow another pattern, such as ok_default with ok_hover, need the long form above.
    button(name, name + "_hover", name + "_pressed", w, h, look, label);
}

void icon(const QString &name, int w, int h, const std::function<void(QPainter &, qreal)> &draw)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(w / 2.0, h / 2.0);
    draw(p, std::min(w, h) / 2.0);
    p.end();
    save(image, name);
}

// Two strokes between the corners of a square from -r to r. The round caps add half the pen width
// beyond those corners, so callers pass an r well below the picture's own radius.
void cross(QPainter &p, qreal r, const QColor &c, qreal width)
{
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(-r, -r), QPointF(r, r));
    p.drawLine(QPointF(-r, r), QPointF(r, -r));
}

void closeIcons()
{
    // 12 px cross centred in a 16 px picture (buttons are 10 to 20 px).
    const struct { const char *name; QColor color; } closes[] = {
        {"close", QColor(255, 255, 255, 200)}, {"close_hover", Qt::white},
        {"ic_close_login", QColor(150, 146, 170)}, {"ic_close_hover_login", kPurple},
        {"ic_close_press_login", kDarkPurple}, {"ic_close_toast", QColor(150, 146, 170)}};
    // The arms reach r * 0.6 from the centre along each axis: 4.8 px in the 16 px pictures and 3
    // px in the 10 px toast picture.
    for (const auto &c : closes)
        icon(c.name, QString(c.name) == "ic_close_toast" ? 10 : 16, QString(c.name) == "ic_close_toast" ? 10 : 16,
             [&](QPainter &p, qreal r) { cross(p, r * 0.6, c.color, 1.8); });
}

// A filled disc with a short symbol centred on it. The font size is 1.3 times the radius, cut to a
// whole number: 32 for a 50 px picture, 13 for 20 px and 10 for 16 px. The disc ends 1 px before
// the edge, so its smoothed rim is not clipped.
void circleSymbol(const QString &name, int size, const QColor &circle, const QString &symbol, const QColor &text)
{
    icon(name, size, size, [&](QPainter &p, qreal r) {
        p.setPen(Qt::NoPen);
        p.setBrush(circle);
        p.drawEllipse(QPointF(0, 0), r - 1, r - 1);
        p.setPen(text);
        p.setFont(font(int(r * 1.3)));
        p.drawText(QRectF(-r, -r, 2 * r, 2 * r), Qt::AlignCenter, symbol);
    });
}

// The alerts are 50 px, so r is 25 in their callbacks. Fractions of r are mixed with fixed pixel
// margins and pen widths, so a new size means checking the fixed parts again.
void alertIcons()
{
    circleSymbol("ic_info", 50, Qt::white, "i", kPurple);
    icon("ic_warning", 50, 50, [](QPainter &p, qreal r) {
        QPainterPath path;
        path.moveTo(0, -r + 3);
        path.lineTo(r - 2, r - 5);
        path.lineTo(-r + 2, r - 5);
        path.closeSubpath();
        p.setPen(QPen(QColor(255, 196, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(255, 196, 0));
        p.drawPath(path);
        p.setPen(kDarkPurple);
        p.setFont(font(int(r)));
        // The text box runs from -0.5 r to 0.8 r, which puts the mark's middle 0.15 r below the
        // centre, where the triangle is wide enough for it.
        p.drawText(QRectF(-r, -r * 0.5, 2 * r, r * 1.3), Qt::AlignCenter, "!");
    });
    icon("ic_connection_error", 50, 50, [](QPainter &p, qreal r) {
        p.setBrush(Qt::NoBrush);
        // The three arcs share the centre (0, 0.35 r) and have radii of 7.5, 15 and 22.5 px. Qt
        // counts angles in sixteenths of a degree, anticlockwise from three o'clock, so a start of
        // 45 * 16 and a span of 90 * 16 give the quarter around the top.
        for (int i = 1; i <= 3; ++i) {
            p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
            const qreal a = r * 0.3 * i;
            p.drawArc(QRectF(-a, -a + r * 0.35, 2 * a, 2 * a), 45 * 16, 90 * 16);
        }
        cross(p, r * 0.25, kPink, 4);
    });
    // Shared shape of the three presenter alerts: a white monitor with a foot line and a
    // horizontal arrow in the accent colour. arrowIn puts the arrow's tip at the left end of the
    // shaft, otherwise it is at the right.
    auto monitor = [](QPainter &p, qreal r, const QColor &accent, bool arrowIn) {
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(-r + 3, -r + 8, 2 * r - 6, r * 1.25), 3, 3);
        p.drawLine(QPointF(-r * 0.35, r * 0.75), QPointF(r * 0.35, r * 0.75));
        p.setPen(QPen(accent, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const qreal y = -r * 0.1;
        p.drawLine(QPointF(-r * 0.35, y), QPointF(r * 0.35, y));
        // Both barbs run from the tip to points 0.25 r nearer the middle, above and below the
        // shaft. With r = 25 and the arrow pointing right they go from (8.75, -2.5) to (2.5,
        // -8.75) and (2.5, 3.75).
        const qreal tip = arrowIn ? -r * 0.35 : r * 0.35;
        const qreal back = arrowIn ? -r * 0.1 : r * 0.1;
        p.drawLine(QPointF(tip, y), QPointF(back, y - r * 0.25));
        p.drawLine(QPointF(tip, y), QPointF(back, y + r * 0.25));
    };
    icon("ic_presenter_return_alert", 50, 50, [&](QPainter &p, qreal r) { monitor(p, r, kCyan, true); });
    icon("ic_presenting_alert", 50, 50, [&](QPainter &p, qreal r) { monitor(p, r, kCyan, false); });
    icon("ic_presenter_alert", 50, 50, [&](QPainter &p, qreal r) { monitor(p, r, kPink, false); });
    icon("ic-completed-alert", 50, 50, [](QPainter &p, qreal r) {
        p.setPen(Qt::NoPen);
        p.setBrush(kCyan);
        p.drawEllipse(QPointF(0, 0), r - 1, r - 1);
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(-r * 0.45, 0), QPointF(-r * 0.1, r * 0.35), QPointF(r * 0.5, -r * 0.35)}));
    });
    icon("ic_removeparticipant_alert", 50, 50, [](QPainter &p, qreal r) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(-r * 0.2, -r * 0.35), r * 0.3, r * 0.3);
        // Only the upper half of the ellipse is filled, which gives shoulders with a flat base.
        // The figure is centred at -0.2 r to leave room for the pink minus stroke on its right.
        p.drawPie(QRectF(-r * 0.8, -r * 0.05, r * 1.2, r * 1.4), 0, 180 * 16);
        p.setPen(QPen(kPink, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(r * 0.45, -r * 0.1), QPointF(r * 0.9, -r * 0.1));
    });
    circleSymbol("ic_validation_error", 20, kPink, "!", Qt::white);
    circleSymbol("ic_validation_error1", 20, QColor(189, 84, 101), "!", Qt::white);
}

// Head and shoulders around the origin. The head's top is at -0.78 r and the flat base of the
// shoulders at 0.95 r, so the figure stays within r. It leaves the painter without a pen and with
// c as its brush, so a caller that draws on must set its own.
void person(QPainter &p, qreal r, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(0, -r * 0.4), r * 0.38, r * 0.38);
    p.drawPie(QRectF(-r * 0.8, r * 0.05, r * 1.6, r * 1.8), 0, 180 * 16);
}

// A speech bubble with its tail at the lower left.
void bubble(QPainter &p, qreal r, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(-r + 1, -r + 2, 2 * r - 2, r * 1.4), 3, 3);
    // The tail joins the body only while its upper edge, at 0.5 r, lies above the body's lower
    // edge, at 0.4 r + 2. For r = 8 that is 4 against 5.2, an overlap; above r = 20 a gap would
    // open.
    p.drawPolygon(QPolygonF({QPointF(-r * 0.5, r * 0.5), QPointF(-r * 0.5, r - 1), QPointF(0, r * 0.5)}));
}

// A raised hand: a palm and four fingers, in fractions of the radius (the
// corner radii in pixels).
struct HandShape {
    // Callers fill these by position in a braced list, so the order is part of the interface. top
    // is negative in the shapes used, which lets the palm reach above y = 0, where the fingers
    // end.
    qreal left, top, width, height, palmRadius, fingerStep, fingerWidth, fingerLength, fingerRadius;
};

// The fingers run from -fingerLength down to 0 and the palm begins higher than that, so they
// overlap and read as one shape. The four fingers should just span the palm: a step of 0.28 and a
// width of 0.24 cover 3 * 0.28 + 0.24 = 1.08 of a palm 1.1 wide.
void hand(QPainter &p, qreal r, const HandShape &h)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 180, 60));
    p.drawRoundedRect(QRectF(r * h.left, r * h.top, r * h.width, r * h.height), h.palmRadius, h.palmRadius);
    for (int i = 0; i < 4; ++i)
        p.drawRoundedRect(QRectF(r * h.left + i * r * h.fingerStep, -r * h.fingerLength, r * h.fingerWidth,
                                 r * h.fingerLength),
                          h.fingerRadius, h.fingerRadius);
}

// The remote-control role: a pointer arrow.
void remoteControl(QPainter &p, qreal r, const QColor &c)
{
    // The tip is at the upper left. The point (0, 0.2 r) near the centre cuts the notch between
    // the two wings; without it the shape would be a plain triangle.
    QPainterPath path;
    path.moveTo(-r * 0.6, -r * 0.9);
    path.lineTo(r * 0.7, r * 0.1);
    path.lineTo(0, r * 0.2);
    path.lineTo(-r * 0.3, r * 0.9);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path);
}

void smallIcons()
{
    icon("ic_login", 18, 18, [](QPainter &p, qreal r) { person(p, r, QColor(150, 146, 170)); });
    icon("ic_pass", 20, 20, [](QPainter &p, qreal r) {
        p.setPen(QPen(QColor(150, 146, 170), 2));
        p.setBrush(Qt::NoBrush);
        // Only the upper half of the ellipse is drawn, so the shackle ends at -0.4 r, 1 px above
        // the body. The default square caps of the 2 px pen bridge that pixel.
        p.drawArc(QRectF(-r * 0.45, -r * 0.9, r * 0.9, r * 1.0), 0, 180 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(150, 146, 170));
        p.drawRoundedRect(QRectF(-r * 0.7, -r * 0.3, r * 1.4, r * 1.1), 2, 2);
    });
    // box is the outline colour and, when tick is set, also the fill. The checkbox pictures use
    // white boxes with a purple tick, the ic_tick ones grey or purple boxes with a white tick.
    const struct { const char *name; QColor box; bool tick; } ticks[] = {
        {"ic_tick", QColor(190, 186, 205), false}, {"ic_tick_hover", kPurple, false}, {"ic_tick_press", kPurple, true},
        {"checkbox_default", QColor(255, 255, 255, 200), false}, {"checkbox_hover", Qt::white, false},
        {"checkbox_active", Qt::white, true}};
    for (const auto &t : ticks) {
        icon(t.name, 20, 20, [&](QPainter &p, qreal r) {
            // The prefix of the name decides the tick's colour. A new white box must keep the
            // checkbox prefix, or its tick would be white on white.
            const bool onPurple = QString(t.name).startsWith("checkbox");
            p.setPen(QPen(t.box, 1.6));
            p.setBrush(t.tick ? t.box : QBrush(Qt::NoBrush));
            p.drawRoundedRect(QRectF(-r + 2, -r + 2, 2 * r - 4, 2 * r - 4), 3, 3);
            if (t.tick) {
                p.setPen(QPen(onPurple ? kPurple : Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.drawPolyline(QPolygonF({QPointF(-r * 0.45, 0), QPointF(-r * 0.1, r * 0.35), QPointF(r * 0.5, -r * 0.35)}));
            }
        });
    }
    // Radio indicators of the crash-report window (on the purple body).
    const struct { const char *name; QColor ring; bool dot; } radios[] = {
        {"radio_default", QColor(255, 255, 255, 200), false}, {"radio_hover", Qt::white, false},
        {"radio_active", Qt::white, true}};
    for (const auto &radio : radios) {
        icon(radio.name, 16, 16, [&](QPainter &p, qreal r) {
            p.setPen(QPen(radio.ring, 1.6));
            p.setBrush(Qt::NoBrush);
            // The 1.6 px pen centred on radius r - 1.5 leaves 0.7 px to the picture's edge.
            p.drawEllipse(QPointF(0, 0), r - 1.5, r - 1.5);
            if (radio.dot) {
                p.setPen(Qt::NoPen);
                p.setBrush(radio.ring);
                p.drawEllipse(QPointF(0, 0), r * 0.45, r * 0.45);
            }
        });
    }
    icon("ic_copy_to_clipboard", 24, 24, [](QPainter &p, qreal r) {
        p.setPen(QPen(kCyan, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(-r * 0.6, 0), QPointF(-r * 0.15, r * 0.45), QPointF(r * 0.65, -r * 0.45)}));
    });
    // The width of 13 px limits r to 6.5. Scaling by 1.2 makes use of the greater height, and the
    // shoulders still reach only 0.8 * 7.8 = 6.24 px to each side.
    icon("ic_participants_toast", 13, 17, [](QPainter &p, qreal r) { person(p, r * 1.2, kPurple); });
    icon("hand_raise_1", 18, 20, [](QPainter &p, qreal r) { hand(p, r, {-0.55, -0.2, 1.1, 1.1, 3, 0.28, 0.24, 0.9, 2}); });
    icon("ic_chat_toast", 16, 16, [](QPainter &p, qreal r) { bubble(p, r, kPurple); });
    // Chat legend (16 px, on the dark body).
    icon("icParticipantsAttendeeLight", 16, 16, [](QPainter &p, qreal r) { person(p, r, kCyan); });
    icon("icParticipantsAttendee", 16, 16, [](QPainter &p, qreal r) { person(p, r, Qt::white); });
    icon("icChatCurrentAttendee", 16, 16, [](QPainter &p, qreal r) { person(p, r, kPink); });
    icon("icAsystentLight", 16, 16, [](QPainter &p, qreal r) { remoteControl(p, r, Qt::white); });
    icon("icIncomingMessage", 16, 16, [](QPainter &p, qreal r) { bubble(p, r, kCyan); });
    icon("passing-popup-icon", 16, 16, [](QPainter &p, qreal r) {
        p.setPen(QPen(Qt::white, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(-r + 1.5, -r + 2.5, 2 * r - 3, r * 1.3));
        p.drawLine(QPointF(-r * 0.4, r * 0.8), QPointF(r * 0.4, r * 0.8));
    });
    icon("ic_remove_participant", 16, 16, [](QPainter &p, qreal r) { cross(p, r * 0.55, kPink, 2.2); });
    icon("ic_rise_hand", 16, 16, [](QPainter &p, qreal r) { hand(p, r, {-0.6, -0.1, 1.2, 1.0, 2, 0.31, 0.26, 0.85, 1.5}); });
    icon("ic_participant_muted", 16, 16, [](QPainter &p, qreal r) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(-r * 0.3, -r * 0.9, r * 0.6, r * 1.2), r * 0.3, r * 0.3);
        p.setPen(QPen(kPink, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(-r * 0.7, -r * 0.7), QPointF(r * 0.7, r * 0.7));
    });
    icon("ic_thum_video", 16, 16, [](QPainter &p, qreal r) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(-r + 1, -r * 0.5, r * 1.2, r), 2, 2);
        p.drawPolygon(QPolygonF({QPointF(r * 0.3, 0), QPointF(r - 1, -r * 0.5), QPointF(r - 1, r * 0.5)}));
    });
}

// A 2 px pen on a rectangle inset by 1 px lets the stroke reach exactly to the picture's edge. The
// states of one field differ only in the border colour, so they cover each other pixel for pixel
// when exchanged.
void inputBackground(const QString &name, int w, int h, const QColor &border)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 7, 7);
    p.end();
    save(image, name);
}

void menuBody()
{
    QImage image = canvas(229, 122);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // No pen here: the rectangle fills the whole picture, so a stroke centred on its edge would
    // lose its outer half.
    p.setPen(Qt::NoPen);
    p.setBrush(kDarkPurple);
    p.drawRoundedRect(QRectF(0, 0, 229, 122), 12, 12);
    p.end();
    save(image, "bg_menu_medium2");
}

// The home window's panel as it is (its own button pictures at their places
// in the form), with a callout on each control the tour explains. Drawn after
// the button pictures, which it reads back from the output folder.
void quickTour()
{
    const int w = 483, h = 225;
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Sizes of the form are enlarged by 1.3. The 264 px panel becomes 343.2 px wide and starts at
    // x = 69.9. Its 62 px height spans y = 76 to 156.6, between the callout rows at 2 to 53 and
    // 174 to 225.
    const qreal scale = 1.3;
    const qreal panelWidth = 264 * scale;
    const QPointF origin((w - panelWidth) / 2, 76);
    // The meeting-ID strip (20 px) over the button row (42 px), as in the form.
    p.setPen(Qt::NoPen);
    p.setBrush(kDarkPurple);
    p.drawRoundedRect(QRectF(origin, QSizeF(panelWidth, (20 + 42) * scale)), 6, 6);
    p.setPen(Qt::white);
    p.setFont(font(11, false));
    p.drawText(QRectF(origin.x() + 8, origin.y(), 200, 20 * scale), Qt::AlignVCenter | Qt::AlignLeft,
               "Meeting ID: 123-45-678");
    struct Control {
        const char *picture;
        qreal x, y, width, height; // in the form's coordinates, y from the strip's top
    };
    // Left to right above the panel, then left to right below it, so that no
    // two callout lines cross.
    const Control controls[] = {
        {"bt_play", 0, 20, 56, 42},  {"phone_audio", 52, 20, 54, 42},   {"ic_nav_invite", 217, 2, 24, 16},
        {"bt_video", 103, 20, 54, 42}, {"bt_record_off", 154, 20, 54, 42}, {"bt_chat", 204, 20, 60, 42}};
    // Maps a rectangle of the form into the picture: scale first, then shift by the panel's
    // origin. A control at (0, 20) lands at (69.9, 102).
    auto place = [&](const Control &c) {
        return QRectF(origin.x() + c.x * scale, origin.y() + c.y * scale, c.width * scale, c.height * scale);
    };
    for (const Control &c : controls) {
        const QImage picture(g_outDir + "/" + c.picture + ".png");
        const QRectF target = place(c);
        p.drawImage(QRectF(target.center() - QPointF(picture.width() * scale / 2, picture.height() * scale / 2),
                           QSizeF(picture.size()) * scale),
                    picture);
    }
    // One callout per control, in the same order.
    const struct { const char *title; const char *line; } callouts[] = {
        {"Screen Sharing", "Start and stop sharing your screen."},
        {"Voice: Computer & Phone", "Integrated audio or a phone call."},
        {"Attendee Invites", "Copy invitation details for email and IM."},
        {"Video Call", "Start a video call with your attendees."},
        {"Cloud Recording", "Record audio and visuals to review and share."},
        {"Chat & File Transfer", "Open and close chat to send messages and files."}};
    // controls and callouts are matched by index, the first three going above the panel and the
    // rest below. Reordering one table means reordering the other.
    for (int i = 0; i < 6; ++i) {
        const bool above = i < 3;
        // Three columns of 155 px, 160 px apart from x = 4, so the last one ends at 479 of 483.
        const QRectF box(4 + (i % 3) * 160, above ? 2 : 174, 155, 51);
        const QRectF target = place(controls[i]);
        p.setPen(QPen(QColor(255, 255, 255, 150), 1));
        // The line joins the middle of the box to the nearer edge of the control. For the upper
        // row it starts 8 px inside the box, closer to the text.
        p.drawLine(QPointF(box.center().x(), above ? box.bottom() - 8 : box.top()),
                   QPointF(target.center().x(), above ? target.top() : target.bottom()));
        p.setPen(kCyan);
        p.setFont(font(11));
        p.drawText(box.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignTop, callouts[i].title);
        p.setPen(Qt::white);
        p.setFont(font(11, false));
        // The description begins 17 px below the top, under the title, and wraps within 147 px.
        p.drawText(box.adjusted(4, 17, -4, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, callouts[i].line);
    }
    p.end();
    save(image, "quick-tour-pop-mac");
}

// A minimal GIF89a writer for the animations: one global palette running from
// the background colour (the purple body unless told) to white, each frame stored with 9-bit LZW codes and a clear code
// every 250 pixels, so the code table never grows past 9 bits.
class GifWriter {
public:
    // Writes everything that precedes the first picture: signature, size, palette and loop block.
    // After that come the calls of frame, then one call of finish. Each step only appends to
    // m_out, so the order of calls is the order in the file.
    GifWriter(int w, int h, const QColor &base = kPurple) : m_w(w), m_h(h), m_base(base)
    {
        put("GIF89a");
        word(w);
        word(h);
        // The top bit of 0xF7 announces a global palette and the lowest three bits give its size,
        // 2 to the power 7 + 1 = 256. The two zeros after it are the background index and the
        // pixel aspect ratio.
        m_out.append(char(0xF7));  // global palette of 256 colours
        m_out.append(char(0));
        m_out.append(char(0));
        // Entry i is blend(i), so a pixel's index is simply its brightness between the background
        // and white.
        for (int i = 0; i < 256; ++i) {
            const QColor c = blend(i);
            m_out.append(char(c.red()));
            m_out.append(char(c.green()));
            m_out.append(char(c.blue()));
        }
        // put stops at the first zero byte, so the loop count of 0 and the closing zero cannot be
        // part of this text and are appended after it.
        put("\x21\xFF\x0BNETSCAPE2.0\x03\x01");  // loop forever
        word(0);
        m_out.append(char(0));
    }

    // Mixes each channel in a straight line and cuts to whole numbers. Level 0 is the base itself
    // and 255 is white; with a base red of 38, level 126 gives a red of 38 + 217 * 126 / 255 =
    // 145.
    QColor blend(int level) const
    {
        const qreal t = level / 255.0;
        return QColor(int(m_base.red() + (255 - m_base.red()) * t), int(m_base.green() + (255 - m_base.green()) * t),
                      int(m_base.blue() + (255 - m_base.blue()) * t));
    }

    // level(x, y): palette index 0 (purple) to 255 (white).
    void frame(const std::function<int(int, int)> &level, int delayHundredths)
    {
        // The control block holds four bytes: the flags, the delay in two bytes and a transparent
        // index that the flags leave unused. The zero after them closes the block.
        put("\x21\xF9\x04");
        m_out.append(char(0x04));  // keep the frame
        word(delayHundredths);
        m_out.append(char(0));
        m_out.append(char(0));
        m_out.append(char(0x2C));
        // Offset 0, 0 and the full size: each frame covers the whole picture, so nothing of the
        // one before shows through although it is kept.
        word(0);
        word(0);
        word(m_w);
        word(m_h);
        m_out.append(char(0));
        // With 8 bits the codes 0 to 255 stand for palette entries, 256 for clear and 257 for end,
        // and codes start out 9 bits wide.
        m_out.append(char(8));  // minimum code size

        QByteArray data;
        quint32 bits = 0;
        int bitCount = 0;
        // Packs the codes lowest bit first, as GIF requires. At most 7 bits wait between two
        // calls, so bits never holds more than 16. The opening clear code 256 puts out one byte
        // 0x00 and leaves a single 1 bit for the next.
        auto code = [&](int c) {
            bits |= quint32(c) << bitCount;
            bitCount += 9;
            while (bitCount >= 8) {
                data.append(char(bits & 0xFF));
                bits >>= 8;
                bitCount -= 8;
            }
        };
        const int clear = 256, end = 257;
        int sinceClear = 0;
        code(clear);
        for (int y = 0; y < m_h; ++y) {
            for (int x = 0; x < m_w; ++x) {
                // A decoder adds a table entry for each pixel code after the first, even though
                // none of them is used here. Its table starts at 258, so 250 pixels fill it up to
                // 506. Past 511 it would expect 10-bit codes and misread everything that follows.
                if (sinceClear == 250) {
                    code(clear);
                    sinceClear = 0;
                }
                // level has to stay within 0 to 255, because 256 and 257 would be read as clear
                // and end. It is called once per pixel, row by row.
                code(level(x, y));
                ++sinceClear;
            }
        }
        code(end);
        // Writes out the last incomplete byte, its unused upper bits being zero.
        if (bitCount > 0)
            data.append(char(bits & 0xFF));
        // Pixel data travels in blocks of up to 255 bytes, each led by its length. A 128 x 30
        // frame has 3840 pixel codes, 16 clears and one end; 3857 codes of 9 bits make 4340 bytes,
        // so 17 full blocks and one of 5. The zero byte after the loop ends the list.
        for (int i = 0; i < data.size(); i += 255) {
            const QByteArray block = data.mid(i, 255);
            m_out.append(char(block.size()));
            m_out.append(block);
        }
        m_out.append(char(0));
    }

    // Appends the trailer byte and returns the complete file. As the trailer stays in m_out, call
    // this once, after the last frame.
    QByteArray finish()
    {
        m_out.append(char(0x3B));
        return m_out;
    }

private:
    // The length comes from strlen, so the text must not contain a zero byte.
    void put(const char *text) { m_out.append(text, int(std::strlen(text))); }
    // GIF stores 16-bit numbers with the low byte first: 300 becomes 0x2C, 0x01. Higher bits are
    // dropped, which limits sizes and delays to 65535.
    void word(int v)
    {
        m_out.append(char(v & 0xFF));
        m_out.append(char((v >> 8) & 0xFF));
    }

    int m_w;
    int m_h;
    QColor m_base;
    QByteArray m_out;
};

// The busy spinner: twelve spokes on the purple body, one brightening per frame.
void spinner()
{
    // There are as many frames as spokes, so after the last frame the bright spoke returns to its
    // start and the loop shows no jump. At 8 hundredths each, a turn takes just under a second.
    const int frames = 12;
    GifWriter gif(128, 30);
    for (int f = 0; f < frames; ++f) {
        QImage image(128, 30, QImage::Format_ARGB32);
        image.fill(kPurple);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(64, 15);
        for (int i = 0; i < frames; ++i) {
            // Frames since spoke i was brightest: age 0 gives alpha 255 and age 11 gives 57, so no
            // spoke vanishes. Adding frames before the remainder keeps the value from going
            // negative; f = 0 and i = 3 give 9.
            const int age = (f - i + frames) % frames;
            QColor c = Qt::white;
            c.setAlpha(255 - age * 18);
            p.setPen(QPen(c, 2.5, Qt::SolidLine, Qt::RoundCap));
            const qreal a = i * 2 * M_PI / frames;
            p.drawLine(QPointF(6 * std::cos(a), 6 * std::sin(a)), QPointF(12 * std::cos(a), 12 * std::sin(a)));
        }
        p.end();
        gif.frame([&](int x, int y) {
            // Turns the pixel back into a palette level. The picture holds only mixes of the
            // purple and white, so the red channel alone tells how far a pixel lies between them.
            // Another colour in the drawing would come out as some shade of that ramp.
            const int red = qRed(image.pixel(x, y));
            return qBound(0, (red - kPurple.red()) * 255 / (255 - kPurple.red()), 255);
        }, 8);
    }
    QFile file(g_outDir + "/preloader_white_big.gif");
    if (!file.open(QIODevice::WriteOnly) || file.write(gif.finish()) < 0)
        std::fprintf(stderr, "cannot write the spinner\n");
}

// --- The home window's panel and the dial-in dialog -------------------------

// Glyphs of the panel buttons, drawn around the origin within radius r.
using Glyph = std::function<void(QPainter &, qreal, const QColor &)>;

// Like the other glyphs, this sets the pen and brush it needs and leaves them changed, without
// moving the origin. A caller can draw more on top but has to choose its own colours first.
void glyphChat(QPainter &p, qreal r, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(-r, -r * 0.75, 2 * r, r * 1.3), r * 0.3, r * 0.3);
    p.drawPolygon(QPolygonF({QPointF(-r * 0.5, r * 0.5), QPointF(-r * 0.6, r * 0.95), QPointF(-r * 0.05, r * 0.5)}));
}

void glyphVideo(QPainter &p, qreal r, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(-r, -r * 0.55, r * 1.35, r * 1.1), r * 0.2, r * 0.2);
    // The body ends at 0.35 r and the lens begins with its tip at 0.4 r, so a narrow gap separates
    // the two.
    p.drawPolygon(QPolygonF({QPointF(r * 0.4, 0), QPointF(r, -r * 0.5), QPointF(r, r * 0.5)}));
}

// One closed outline of a receiver. The first curve is its back and the second, drawn in the
// opposite direction, its inner side; the straight pieces form the two ends. The points must stay
// in this order, or the outline would cross itself.
void glyphPhone(QPainter &p, qreal r, const QColor &c)
{
    QPainterPath path;
    path.moveTo(-r * 0.85, -r * 0.55);
    path.cubicTo(-r * 0.9, r * 0.2, -r * 0.2, r * 0.9, r * 0.55, r * 0.85);
    path.lineTo(r * 0.85, r * 0.45);
    path.lineTo(r * 0.4, r * 0.1);
    path.lineTo(r * 0.1, r * 0.35);
    path.cubicTo(-r * 0.15, r * 0.2, -r * 0.3, 0, -r * 0.35, -r * 0.1);
    path.lineTo(-r * 0.1, -r * 0.4);
    path.lineTo(-r * 0.45, -r * 0.85);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path);
}

// The band is stroked and the ear cups are filled, so pen and brush change roles in between. The
// cups start at -0.1 r, just above the band's ends at -0.05 r, and cover them.
void glyphHeadset(QPainter &p, qreal r, const QColor &c)
{
    p.setPen(QPen(c, r * 0.18, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(-r * 0.8, -r * 0.85, r * 1.6, r * 1.6), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(-r * 0.95, -r * 0.1, r * 0.45, r * 0.75), r * 0.15, r * 0.15);
    p.drawRoundedRect(QRectF(r * 0.5, -r * 0.1, r * 0.45, r * 0.75), r * 0.15, r * 0.15);
}

// Frame and foot keep the colour c in both forms. Only the sign inside changes: a pink square
// while sharing, otherwise a triangle in c.
void glyphScreen(QPainter &p, qreal r, const QColor &c, bool sharing)
{
    p.setPen(QPen(c, r * 0.14));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(-r, -r * 0.7, 2 * r, r * 1.3), r * 0.12, r * 0.12);
    p.drawLine(QPointF(-r * 0.4, r * 0.9), QPointF(r * 0.4, r * 0.9));
    p.setPen(Qt::NoPen);
    p.setBrush(sharing ? kPink : c);
    if (sharing)
        p.drawRect(QRectF(-r * 0.3, -r * 0.35, r * 0.6, r * 0.6));
    else
        p.drawPolygon(QPolygonF({QPointF(-r * 0.3, -r * 0.4), QPointF(r * 0.4, -r * 0.05), QPointF(-r * 0.3, r * 0.3)}));
}

// on turns just the inner disc pink; the ring stays in c, so both forms have the same outline.
void glyphRecord(QPainter &p, qreal r, const QColor &c, bool on)
{
    p.setPen(QPen(c, r * 0.14));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0, 0), r * 0.85, r * 0.85);
    p.setPen(Qt::NoPen);
    p.setBrush(on ? kPink : c);
    p.drawEllipse(QPointF(0, 0), r * 0.45, r * 0.45);
}

// Meant to be drawn over a finished glyph, with the same origin and radius; the two muted panel
// buttons use it that way.
void slash(QPainter &p, qreal r, const QColor &c)
{
    p.setPen(QPen(c, r * 0.16, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(-r * 0.9, -r * 0.9), QPointF(r * 0.9, r * 0.9));
}

// One panel button: NAME, NAME_press and NAME_hover; the glyph sits in the
// upper part and a caption under it, on the panel's dark body (transparent).
void panelButton(const QString &name, int w, int h, const QString &caption, const Glyph &glyph,
                 const QColor &tint = Qt::white)
{
    const struct { const char *suffix; int state; } states[] = {{"", 0}, {"_hover", 1}, {"_press", 2}};
    for (const auto &s : states) {
        QImage image = canvas(w, h);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // A button at rest has no backing. Hover and press lay a rounded white film under the
        // glyph, at alpha 30 and 60.
        if (s.state > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(s.state == 1 ? QColor(255, 255, 255, 30) : QColor(255, 255, 255, 60));
            p.drawRoundedRect(QRectF(2, 2, w - 4, h - 4), 4, 4);
        }
        // The glyph is centred at y = 15 with a radius of 9 and so covers 6 to 24. The caption's
        // box starts at h - 15, which is 27 in a 42 px button. Saving and restoring puts the
        // origin back in the corner, from which the caption is placed.
        p.save();
        p.translate(w / 2.0, 15);
        glyph(p, 9, tint);
        p.restore();
        p.setPen(QColor(210, 204, 232));
        p.setFont(font(9, false));
        p.drawText(QRectF(0, h - 15, w, 13), Qt::AlignCenter, caption);
        p.end();
        save(image, name + s.suffix);
    }
}

// A small title-strip button: NAME, NAME_press and NAME_hover (hover only when asked).
void stripButton(const QString &name, const std::function<void(QPainter &, const QColor &)> &draw, bool pressed = true)
{
    const int w = 26, h = 22;
    // With pressed false the loop ends after state 1, so only the plain and the _hover picture are
    // written, as for ic_close.
    for (int state = 0; state < (pressed ? 3 : 2); ++state) {
        QImage image = canvas(w, h);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(w / 2.0, h / 2.0);
        // The states differ only in this colour: pale lilac, white, cyan. draw works in pixels
        // from the centre of the 26 x 22 picture.
        draw(p, state == 0 ? QColor(184, 165, 219) : state == 1 ? Qt::white : kCyan);
        p.end();
        save(image, name + (state == 0 ? "" : state == 1 ? "_hover" : "_press"));
    }
}

// Draws a disc ending 1 px inside the picture, then whatever extra adds on top. An empty extra
// tests false and is skipped; a given one starts with the origin in the centre and no pen.
void dot(const QString &name, int size, const QColor &c, const std::function<void(QPainter &, qreal)> &extra = {})
{
    icon(name, size, size, [&](QPainter &p, qreal r) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(0, 0), r - 1, r - 1);
        if (extra)
            extra(p, r);
    });
}

// The lock is placed around x, y and s is its size. When open, the shackle moves 0.35 s to the
// right, so only one leg still stands over the body; for s = 11 the shift is 3.85 px.
void padlock(QPainter &p, qreal x, qreal y, qreal s, const QColor &c, bool open)
{
    p.setPen(QPen(c, s * 0.18));
    p.setBrush(Qt::NoBrush);
    const qreal shift = open ? s * 0.35 : 0;
    p.drawArc(QRectF(x - s * 0.3 + shift, y - s * 0.55, s * 0.6, s * 0.7), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(x - s * 0.45, y - s * 0.15, s * 0.9, s * 0.65), s * 0.1, s * 0.1);
}

// Writes a plain and a _hover picture. The lock sits at x = 10 with size 11, so that even the open
// shackle, which reaches about x = 18, stays clear of the label at 20.
void lockMenuButton(const QString &name, const QString &label, bool open)
{
    for (int state = 0; state < 2; ++state) {
        QImage image = canvas(64, 16);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(state == 0 ? kDarkPurple : kPurple);
        p.drawRoundedRect(QRectF(0, 0, 64, 16), 2, 2);
        padlock(p, 10, 8, 11, state == 0 ? QColor(184, 165, 219) : Qt::white, open);
        p.setPen(Qt::white);
        p.setFont(font(10, false));
        p.drawText(QRectF(20, 0, 44, 16), Qt::AlignVCenter | Qt::AlignLeft, label);
        p.end();
        save(image, name + (state == 0 ? "" : "_hover"));
    }
}

void logos()
{
    QImage bar = canvas(102, 18);
    {
        // The inner block ends the painter's life before bar is saved.
        QPainter p(&bar);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kCyan);
        p.drawEllipse(QRectF(1, 2, 14, 14));
        p.setBrush(kPink);
        p.drawEllipse(QRectF(6, 2, 14, 14));
        p.setPen(Qt::white);
        p.setFont(font(11));
        p.drawText(QRectF(24, 0, 78, 18), Qt::AlignVCenter | Qt::AlignLeft, "KELMORA");
    }
    save(bar, "logo_bar");
    // The first entry spells out its type and the others convert to it; a list of bare braces
    // would give the loop no type to deduce.
    for (const auto &[name, size] : {std::pair<const char *, int>{"kelmoraconference-256x256", 256},
                                     {"kelmoraconference-48x48", 48}, {"ic-tandrel", 50}}) {
        QImage image = canvas(size, size);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The measures below are written for 256 px and scaled by u, so one design serves each
        // size. At 48 px u is 0.1875 and the 240 unit square becomes 45 px.
        const qreal u = size / 256.0;
        p.setPen(Qt::NoPen);
        p.setBrush(kDarkPurple);
        p.drawRoundedRect(QRectF(8 * u, 8 * u, 240 * u, 240 * u), 48 * u, 48 * u);
        p.setBrush(kCyan);
        p.drawEllipse(QRectF(40 * u, 68 * u, 120 * u, 120 * u));
        // Alpha 220 lets a little of the cyan disc show through where the two overlap, from 96 to
        // 160 units.
        p.setBrush(QColor(238, 75, 130, 220));
        p.drawEllipse(QRectF(96 * u, 68 * u, 120 * u, 120 * u));
        p.end();
        save(image, name);
    }
}

// Buttons that are counterparts, such as bt_play and bt_pause or bt_record_off and bt_record_on,
// have the same size, so one can take the other's place without a shift. Keep their sizes equal.
void homeIcons()
{
    panelButton("bt_chat", 60, 42, "Chat", glyphChat);
    // The glyph leaves the pen switched off, so the pink dot at its upper right has no outline.
    panelButton("bt_chat_active", 60, 42, "Chat", [](QPainter &p, qreal r, const QColor &c) {
        glyphChat(p, r, c);
        p.setBrush(kPink);
        p.drawEllipse(QPointF(r, -r * 0.8), r * 0.35, r * 0.35);
    });
    panelButton("bt_video", 54, 42, "Video", glyphVideo);
    panelButton("bt_play", 56, 42, "Share", [](QPainter &p, qreal r, const QColor &c) { glyphScreen(p, r, c, false); });
    panelButton("bt_pause", 56, 42, "Stop", [](QPainter &p, qreal r, const QColor &c) { glyphScreen(p, r, c, true); });
    panelButton("bt_record_off", 54, 42, "Record", [](QPainter &p, qreal r, const QColor &c) { glyphRecord(p, r, c, false); });
    panelButton("bt_record_on", 54, 42, "Stop Rec", [](QPainter &p, qreal r, const QColor &c) { glyphRecord(p, r, c, true); });
    panelButton("rec_on", 54, 42, "Stop Rec", [](QPainter &p, qreal r, const QColor &c) { glyphRecord(p, r, c, true); });
    // Ignores the tint passed in and draws the glyph in grey. The caption keeps its usual colour,
    // because panelButton sets that itself.
    panelButton("rec_off_disabled", 54, 42, "Record", [](QPainter &p, qreal r, const QColor &) {
        glyphRecord(p, r, QColor(120, 114, 150), false);
    });
    const QColor green(88, 214, 141);
    panelButton("phone_audio", 54, 42, "Audio", glyphPhone);
    panelButton("phone_audio_connected", 54, 42, "Phone", glyphPhone, green);
    // The slash has to come after the glyph, or the receiver would cover it.
    panelButton("phone_audio_muted", 54, 42, "Muted", [](QPainter &p, qreal r, const QColor &c) {
        glyphPhone(p, r, c);
        slash(p, r, kPink);
    });
    panelButton("computer_audio", 54, 42, "Audio", glyphHeadset);
    panelButton("computer_audio_connected", 54, 42, "Computer", glyphHeadset, green);
    panelButton("computer_audio_muted", 54, 42, "Muted", [](QPainter &p, qreal r, const QColor &c) {
        glyphHeadset(p, r, c);
        slash(p, r, kPink);
    });
    panelButton("computer_audio_disconnected", 54, 42, "Failed", glyphHeadset, kPink);

    stripButton("ic_close", [](QPainter &p, const QColor &c) { cross(p, 4, c, 1.8); }, false);
    stripButton("ic_minimalize", [](QPainter &p, const QColor &c) {
        p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(-5, 3), QPointF(5, 3));
    });
    stripButton("ic_setting", [](QPainter &p, const QColor &c) {
        p.setPen(QPen(c, 2.2, Qt::SolidLine, Qt::RoundCap));
        // Eight short strokes, 45 degrees apart and from 4.5 to 6.5 px out, form the teeth around
        // the 3.5 px ring drawn after them.
        for (int i = 0; i < 8; ++i) {
            const qreal a = i * M_PI / 4;
            p.drawLine(QPointF(4.5 * std::cos(a), 4.5 * std::sin(a)), QPointF(6.5 * std::cos(a), 6.5 * std::sin(a)));
        }
        p.setPen(QPen(c, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(0, 0), 3.5, 3.5);
    });
    // stripButton does not fit here, as its pictures are 26 x 22 with a centred origin. This one
    // is 24 x 16, with the figure around x = 9 and a plus sign to its right. The state colours and
    // name endings repeat those of stripButton and should change together with them.
    for (int state = 0; state < 3; ++state) {
        QImage image = canvas(24, 16);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = state == 0 ? QColor(184, 165, 219) : state == 1 ? Qt::white : kCyan;
        p.translate(9, 8);
        person(p, 6, c);
        p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9, -3), QPointF(9, 3));
        p.drawLine(QPointF(6, 0), QPointF(12, 0));
        p.end();
        save(image, QString("ic_nav_invite") + (state == 0 ? "" : state == 1 ? "_hover" : "_press"));
    }

    const QColor grey(150, 146, 170);
    dot("dot_disconnect", 12, grey);
    dot("ic_status_offline", 12, grey);
    dot("ic_status_online", 12, green);
    dot("ic_status_lock", 12, kPink, [](QPainter &p, qreal r) { padlock(p, 0, 0.5, r * 1.1, Qt::white, false); });
    dot("ic_status_hover_arrow", 12, Qt::white, [](QPainter &p, qreal r) {
        p.setPen(Qt::NoPen);
        p.setBrush(kDarkPurple);
        p.drawPolygon(QPolygonF({QPointF(-r * 0.5, -r * 0.2), QPointF(r * 0.5, -r * 0.2), QPointF(0, r * 0.45)}));
    });
    lockMenuButton("bt_status_lock", "Lock", false);
    lockMenuButton("bt_status_unlock", "Unlock", true);
    logos();
}

// The join choices of the "Ready to join?" dialog: a 200 x 140 card with one
// or two glyphs over a caption; normal, hover and pressed pictures.
void choiceCard(const QString &normal, const QString &pressed, const QString &hover, const QString &caption,
                const std::vector<Glyph> &glyphs)
{
    const int w = 200, h = 140;
    // The parameters arrive as normal, pressed, hover, while the states count normal, hover,
    // pressed; this array puts them in order. A call written in the argument order of button would
    // swap two pictures.
    const QString names[] = {normal, hover, pressed};
    for (int state = 0; state < 3; ++state) {
        QImage image = canvas(w, h);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(state == 0 ? kLavender : kCyan, 2));
        p.setBrush(state == 2 ? QColor(255, 255, 255, 50) : state == 1 ? QColor(255, 255, 255, 25) : kDarkPurple);
        p.drawRoundedRect(QRectF(2, 2, w - 4, h - 4), 10, 10);
        const qreal step = 60;
        // Centres the row of glyphs on the card, 60 px apart: a single one stands at x = 100, two
        // at 70 and 130. With a radius of 24 each, two neighbours keep 12 px between them.
        qreal x = w / 2.0 - step * (glyphs.size() - 1) / 2.0;
        for (const Glyph &glyph : glyphs) {
            p.save();
            p.translate(x, 56);
            glyph(p, 24, Qt::white);
            p.restore();
            x += step;
        }
        p.setPen(Qt::white);
        p.setFont(font(15));
        p.drawText(QRectF(0, h - 38, w, 24), Qt::AlignCenter, caption);
        p.end();
        save(image, names[state]);
    }
}

void joinChoices()
{
    // The second name is the pressed picture, although it ends in _audio, and the third is the
    // hover one.
    choiceCard("ic_pc_audio_video", "ic_pc_audio_video_audio", "ic_pc_audio_video_hover", "Computer Audio & Video",
               {glyphHeadset, glyphVideo});
    choiceCard("ic_pc_audio", "ic_pc_audio_pressed", "ic_pc_audio_hover", "Computer Audio", {glyphHeadset});
    choiceCard("ic_pc_video", "ic_pc_video_pressed", "ic_pc_video_hover", "Computer Video", {glyphVideo});
    choiceCard("ic_join_by_phone", "ic_join_by_phone_pressed", "ic_join_by_phone_hover", "Join by Phone",
               {glyphPhone});
    circleSymbol("ic-alert-msg", 18, Qt::white, "!", kPink);
}

// The device dialog's sound test button, level bars and small warning.
void audioSettingsPictures()
{
    // Shape and colour are read from the name: stop gives a square instead of a triangle, hover
    // gives cyan instead of white. A new name must contain these words to be drawn accordingly.
    for (const char *name : {"ic_play_test", "ic_play_test_hover", "ic_stop_test", "ic_stop_test_hover"}) {
        const bool stop = std::strstr(name, "stop") != nullptr;
        const QColor c = std::strstr(name, "hover") ? kCyan : Qt::white;
        icon(name, 35, 35, [&](QPainter &p, qreal r) {
            p.setPen(QPen(c, 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(0, 0), r - 2, r - 2);
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            if (stop)
                p.drawRect(QRectF(-r * 0.3, -r * 0.3, r * 0.6, r * 0.6));
            else
                p.drawPolygon(QPolygonF({QPointF(-r * 0.25, -r * 0.4), QPointF(r * 0.45, 0), QPointF(-r * 0.25, r * 0.4)}));
        });
    }
    // sound_test_0 (silent) to sound_test_13 (loudest): a 402 x 4 bar filled
    // by thirteenths.
    for (int level = 0; level <= 13; ++level) {
        QImage image = canvas(402, 4);
        QPainter p(&image);
        p.fillRect(QRect(0, 0, 402, 4), QColor(120, 114, 150));
        // Multiplying before dividing keeps the error below one pixel: level 10 fills 4020 / 13 =
        // 309 px and level 13 all 402. Level 0 has no width and leaves just the grey laid down
        // before. The bar is pink from level 11 on.
        p.fillRect(QRect(0, 0, 402 * level / 13, 4), level > 10 ? kPink : kCyan);
        p.end();
        save(image, QStringLiteral("sound_test_%1").arg(level));
    }
    circleSymbol("ic_warning_small", 24, QColor(255, 196, 0), "!", kDarkPurple);
    // The audio menu's rows.
    button("bt_dropdown_com_audio", 237, 46, Look::Primary, "Computer Audio");
    button("bt_dropdown_dialin", 237, 40, Look::Primary, "Dial-in By Phone");
    button("bt_dropdown_callme", 237, 42, Look::Primary, "Call My Phone");
    // Same label and look as bt_dropdown_dialin, under separate names: here at 40 px high and in
    // the next call at 46 px.
    button("bt_dropdown_callme_last", 237, 40, Look::Primary, "Dial-in By Phone");
    button("bt_dropdown_callme_first", 237, 46, Look::Primary, "Dial-in By Phone");
}

// The connected-audio popup: its four bodies (computer audio or phone,
// connected or muted), the two mute buttons and the hang-up icon.
void connectedAudioPictures()
{
    // computer chooses the glyph and muted the colour of the status dot and word, pink or cyan.
    // The word itself is a column of its own, so it has to be kept in step with the flag.
    const struct {
        const char *name, *caption, *status;
        bool computer, muted;
    } bodies[] = {
        {"bt_dropdown_com_audio_connected", "Computer Audio", "Connected", true, false},
        {"bt_dropdown_com_audio_muted", "Computer Audio", "Muted", true, true},
        {"bt_dropdown_dialin_connected", "Phone Audio", "Connected", false, false},
        {"bt_dropdown_dialin_muted", "Phone Audio", "Muted", false, true},
    };
    for (const auto &b : bodies) {
        QImage image = canvas(229, 97);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(kDarkPurple);
        p.drawRoundedRect(QRectF(0, 0, 229, 97), 12, 12);
        // The shift for the glyph is undone before the texts, whose positions count from the
        // picture's corner.
        p.save();
        p.translate(30, 25);
        if (b.computer)
            glyphHeadset(p, 12, Qt::white);
        else
            glyphPhone(p, 11, Qt::white);
        p.restore();
        p.setPen(Qt::white);
        p.setFont(font(14));
        // Caption and status both end at x = 186 (52 + 134 and 66 + 120), which leaves the right
        // 43 px of the body free.
        p.drawText(QRectF(52, 8, 134, 20), Qt::AlignVCenter | Qt::AlignLeft, b.caption);
        const QColor state = b.muted ? kPink : kCyan;
        p.setPen(Qt::NoPen);
        p.setBrush(state);
        p.drawEllipse(QPointF(57, 37), 4, 4);
        p.setPen(state);
        p.setFont(font(12, false));
        p.drawText(QRectF(66, 28, 120, 18), Qt::AlignVCenter | Qt::AlignLeft, b.status);
        p.end();
        save(image, b.name);
    }
    button("bt_mute_me", 98, 30, Look::Primary, "Mute Me");
    button("bt_unmute_me", 98, 30, Look::Primary, "Unmute Me");
    button("bt_mute_them", 98, 30, Look::Secondary, "Mute Them");
    button("bt_unmute_them", 98, 30, Look::Secondary, "Unmute Them");
    // Lecture mode: the greyed row; its pressed and hover pictures are the
    // enabled button's.
    {
        // Repeats what drawButton does for 98 x 30: an inset of 1.5, so 95 x 27, corners of 8 px
        // and the fitted label size. A change to drawButton's geometry has to be made here too, or
        // the greyed picture no longer matches the enabled one.
        QImage image = canvas(98, 30);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(150, 146, 170), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1.5, 1.5, 95, 27), 8, 8);
        p.setPen(QColor(150, 146, 170));
        p.setFont(font(fittedLabelSize(98, 30, "Unmute Them")));
        p.drawText(QRectF(0, 0, 98, 30), Qt::AlignCenter, "Unmute Them");
        p.end();
        save(image, "bt_unmute_them_disabled");
    }
    const struct {
        const char *name;
        QColor fill;
    } hangUps[] = {{"ic_hang_up", kPink}, {"ic_hang_up_hover", kPink.lighter(115)}, {"ic_hang_up_pressed", kPink.darker(120)}};
    for (const auto &h : hangUps) {
        icon(h.name, 24, 24, [&](QPainter &p, qreal r) {
            p.setPen(Qt::NoPen);
            p.setBrush(h.fill);
            p.drawEllipse(QPointF(0, 0), r - 0.5, r - 0.5);
            // Qt turns clockwise for positive angles, as y grows downwards. 135 degrees bring the
            // slanted receiver into a horizontal position with its open side down.
            p.rotate(135);
            glyphPhone(p, r * 0.6, Qt::white);
        });
    }
}

void dialInPictures()
{
    button("callme", "callme_hover", "callme_pressed", 155, 40, Look::Primary, "Call Me");
    button("join-meeting", "join-meeting_hover", "join-meeting_pressed", 155, 40, Look::Primary, "Join Meeting");
    // The disabled button needs one picture, so the hover and pressed names stay empty.
    button("join-meeting_disabled", QString(), QString(), 155, 40, Look::Light, "Join Meeting");
    // Adds the pressed picture to the Cancel set whose normal and hover pictures main writes.
    // Size, look and label must stay equal to those in that call.
    button(QString(), QString(), "cancel_pressed", 160, 46, Look::Secondary, "Cancel");
    button("save_small", "save_small_hover", "save_small_pressed", 68, 40, Look::Primary, "Save");
    button("cancel_con", "cancel_con_hover", "cancel_con_pressed", 155, 40, Look::Secondary, "Cancel");
    button("disconnect", "disconnect_hover", "disconnect_pressed", 155, 40, Look::Secondary, "Disconnect");
    icon("arrow_dark", 15, 15, [](QPainter &p, qreal r) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(120, 114, 150));
        p.drawPolygon(QPolygonF({QPointF(-r * 0.8, -r * 0.35), QPointF(r * 0.8, -r * 0.35), QPointF(0, r * 0.5)}));
    });
    // The background strip's arrows in the computer audio/video dialog.
    for (const bool left : {true, false}) {
        icon(left ? "ic_arrow_left_list" : "ic_arrow_right_list", 10, 21, [left](QPainter &p, qreal) {
            // d mirrors the arrow. With 1 the points are (3, -7.5), (-3, 0), (3, 7.5), so the tip
            // is on the left; with -1 it is on the right. The offsets are plain pixels, and the
            // radius is not used.
            const qreal d = left ? 1 : -1;
            p.setPen(QPen(QColor(245, 245, 245), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(QPolygonF({QPointF(d * 3, -7.5), QPointF(-d * 3, 0), QPointF(d * 3, 7.5)}));
        });
    }
    icon("ic_error_cross_small", 24, 24, [](QPainter &p, qreal r) {
        p.setPen(QPen(Qt::white, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(0, 0), r * 0.8, r * 0.8);
        cross(p, r * 0.3, Qt::white, 1.8);
    });
}

// A 16 px page with a folded corner and a band in its kind's colour: the file
// toast's icon (16 x 16 label) for a received file, by its extension.
void page(QPainter &p, const QColor &band)
{
    // Works in pixels from the upper left corner, unlike the icon callbacks, and needs a 16 x 16
    // target. Coordinates ending in .5 put the 1 px outline on whole pixels, which keeps its
    // straight edges sharp.
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath sheet;
    sheet.moveTo(2.5, 0.5);
    sheet.lineTo(10, 0.5);
    sheet.lineTo(13.5, 4);
    sheet.lineTo(13.5, 15.5);
    sheet.lineTo(2.5, 15.5);
    sheet.closeSubpath();
    p.setPen(QPen(kPurple, 1));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    // These two edges complete the slanted corner of the outline to a folded triangle.
    p.drawPolyline(QPolygonF({QPointF(10, 0.5), QPointF(10, 4), QPointF(13.5, 4)}));
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    // Fills exactly the space between the strokes of the outline, which cover x = 2 to 3, x = 13
    // to 14 and y = 15 to 16.
    p.drawRect(QRectF(3, 9, 10, 6));
}

// Writes one picture per file kind into a subfolder of its own. A failed write is reported on
// stderr and the loop goes on with the next kind.
void fileIcons()
{
    const QString folder = g_outDir + "/fileimages";
    // QImage::save does not create folders, so the subfolder has to exist before the first
    // picture.
    QDir().mkpath(folder);
    const QColor text(86, 120, 200), image(88, 190, 120), sound(238, 150, 60), film(200, 80, 160),
        code(120, 114, 150), archive(190, 160, 60), document(189, 84, 101);
    const struct { const char *kinds; QColor band; } groups[] = {
        {"word rtf txt log cfg dat plist", text},
        {"png png_file jpeg jpeg_file bmp ico icns", image},
        {"m4a mp3 wav audio_x_flac", sound},
        {"mp4 movie_file avi webm vlc", film},
        {"c h m mm cpp hpp java js css html xhtml xml xib pro", code},
        {"zip compress tar dmg exe", archive},
        {"pdf ppt excel", document},
    };
    for (const auto &group : groups) {
        // Each word becomes a file name, so the kinds of a group get equal pictures under
        // different names, such as zip.png and tar.png. Exactly one space must separate the words:
        // split keeps empty parts, and two spaces would yield a file without a stem.
        for (const QString &kind : QString::fromLatin1(group.kinds).split(' ')) {
            QImage picture = canvas(16, 16);
            QPainter p(&picture);
            page(p, group.band);
            p.end();
            if (!picture.save(folder + "/" + kind + ".png"))
                std::fprintf(stderr, "cannot write %s\n", qPrintable(kind));
        }
    }
    // The fallback is a BMP, which keeps no alpha: drawn on the toast's grey.
    QImage fallback(16, 16, QImage::Format_RGB32);
    // A new QImage has undefined contents, and the page does not cover the whole square, so the
    // fill has to come first.
    fallback.fill(QColor(243, 243, 243));
    QPainter p(&fallback);
    page(p, QColor(150, 146, 170));
    p.end();
    if (!fallback.save(folder + "/ic_chat_file.bmp", "BMP"))
        std::fprintf(stderr, "cannot write ic_chat_file.bmp\n");
}

// A white drawing on a flat background, frame by frame, into a GIF whose
// palette runs from that background to white.
void whiteAnimation(const QString &name, int w, int h, const QColor &base, int frames, int delayHundredths,
                    const std::function<void(QPainter &, int)> &draw)
{
    // Each frame is painted as an ordinary picture and then reduced to palette levels. The
    // callback gets the frame number and a painter with its origin in the upper left corner. It
    // should paint in white only, at whatever opacity, since the palette has no other colours.
    GifWriter gif(w, h, base);
    for (int f = 0; f < frames; ++f) {
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(base);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p, f);
        p.end();
        gif.frame([&](int x, int y) {
            // Reverses GifWriter::blend by means of the red channel. With a base red of 38, a
            // pixel of 146 gives 108 * 255 / 217 = 126. The base's red must be below 255, or the
            // divisor would be zero.
            const int red = qRed(image.pixel(x, y));
            return qBound(0, (red - base.red()) * 255 / (255 - base.red()), 255);
        }, delayHundredths);
    }
    QFile file(g_outDir + "/" + name + ".gif");
    if (!file.open(QIODevice::WriteOnly) || file.write(gif.finish()) < 0)
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
}

// Three dots brightening in turn: the "we are calling you" animation, and the
// two audio animations of the panel (ringing and connecting).
void dotsAnimation(const QString &name, int w, int h, int dots)
{
    // One frame per dot, each shown for a quarter of a second, so the number of dots also sets the
    // length of the loop.
    whiteAnimation(name, w, h, kPurple, dots, 25, [&](QPainter &p, int f) {
        p.setPen(Qt::NoPen);
        // Dividing by dots + 1 leaves the same room at the ends as between the dots: three dots in
        // 150 px stand at 37.5, 75 and 112.5.
        const qreal step = w / qreal(dots + 1);
        for (int i = 0; i < dots; ++i) {
            QColor c = Qt::white;
            // The dots not in turn stay at alpha 90, so the whole row remains visible.
            c.setAlpha(i == f ? 255 : 90);
            p.setBrush(c);
            p.drawEllipse(QPointF(step * (i + 1), h / 2.0), h * 0.14, h * 0.14);
        }
    });
}


// Participant rows: the row colours, and the role glyphs drawn in them.
const QColor kRow(38, 30, 74);
// The animations carry their background in the palette instead of being transparent, so each row
// colour needs an animation drawn on it. A change here must follow the colour of the rows
// themselves.
const QColor kRowHover(74, 64, 107);
// Also the drawing colour of the splitter handle and of the two large pictures for empty views, so
// a change here reaches beyond the selected row.
const QColor kRowSelected(132, 117, 161);
const QColor kRowText(179, 170, 196);

// The rear figure, smaller and at alpha 150, is drawn first, so the front one covers part of it.
// Each has its own save and restore, because both offsets count from the same origin.
void group(QPainter &p, qreal r, const QColor &c)
{
    p.save();
    p.translate(r * 0.35, -r * 0.1);
    QColor back = c;
    back.setAlpha(150);
    person(p, r * 0.75, back);
    p.restore();
    p.save();
    p.translate(-r * 0.2, r * 0.1);
    person(p, r * 0.85, c);
    p.restore();
}

// The conference-active mark: a small cyan dot at the lower right.
void conferenceMark(QPainter &p, int w, int h)
{
    // The pen in the row's colour cuts a thin ring between the dot and the glyph under it. The
    // origin must be the picture's centre: in 16 x 19 the dot lies at (5, 6.5).
    p.setPen(QPen(kRow, 1));
    p.setBrush(kCyan);
    p.drawEllipse(QPointF(w / 2.0 - 3, h / 2.0 - 3), 2.6, 2.6);
}

// A role glyph in a w x h picture, centred in its upper part when marked.
void roleIcon(const QString &name, int w, int h, const Glyph &glyph, const QColor &c, bool conference)
{
    icon(name, w, h, [&](QPainter &p, qreal) {
        // The marked form gives up 1.5 px of the radius instead of 0.5, and the glyph moves up and
        // to the left, which frees the lower right corner. r is 6.5 in a marked 16 x 19 picture
        // and 6 in a plain 13 x 17 one.
        const qreal r = std::min(w, h) / 2.0 - (conference ? 1.5 : 0.5);
        p.save();
        if (conference)
            p.translate(-1, -1.5);
        glyph(p, r, c);
        // The shift is undone first, so that the mark is placed from the true centre.
        p.restore();
        if (conference)
            conferenceMark(p, w, h);
    });
}

// cx is the middle, top the upper end, and w and h the full extent. The capsule takes the upper
// 0.6 h, the lower half of an ellipse forms the cradle, and the stem stops 0.8 px early so that
// its round cap of 0.6 px stays within h.
void microphone(QPainter &p, qreal cx, qreal top, qreal w, qreal h, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(cx - w * 0.3, top, w * 0.6, h * 0.6), w * 0.3, w * 0.3);
    p.setPen(QPen(c, 1.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(cx - w * 0.48, top + h * 0.2, w * 0.96, h * 0.6), 180 * 16, 180 * 16);
    p.drawLine(QPointF(cx, top + h * 0.8), QPointF(cx, top + h - 0.8));
}

// Ten corners, 36 degrees apart, alternate between r and 0.42 r. Starting at -90 degrees puts the
// first tip at the top, as y grows downwards. The outline is drawn in both forms, so the filled
// and the empty star are equally large.
void star(QPainter &p, qreal r, const QColor &c, bool filled)
{
    QPolygonF points;
    for (int i = 0; i < 10; ++i) {
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        const qreal radius = i % 2 ? r * 0.42 : r;
        points << QPointF(std::cos(a) * radius, std::sin(a) * radius);
    }
    p.setPen(QPen(c, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(filled ? QBrush(c) : QBrush(Qt::NoBrush));
    p.drawPolygon(points);
}

// The speaking animations: the role glyph with sound waves growing beside it.
void speakingAnimation(const QString &name, const QColor &base, const Glyph &glyph)
{
    // Three frames of 0.3 seconds. The glyph stands left of the middle, with radius 5 around (5,
    // 10), which leaves the right side to the waves.
    whiteAnimation(name, 16, 19, base, 3, 30, [&](QPainter &p, int f) {
        p.save();
        p.translate(5, 10);
        glyph(p, 5, Qt::white);
        p.restore();
        p.setPen(QPen(Qt::white, 1.2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Two arcs round the glyph's centre, the outer just inside the right
        // edge: inner, both, outer, so the wave moves outwards.
        for (int i = 0; i < 2; ++i) {
            // i = 0 is the inner arc, left out in the last frame; i = 1 is the outer one, left out
            // in the first.
            if ((i == 0 && f == 2) || (i == 1 && f == 0))
                continue;
            // Radii of 7 and 10 around x = 5 reach x = 12 and 15. Each arc covers 35 degrees to
            // either side of three o'clock, so the waves open to the right.
            const qreal radius = 7 + 3 * i;
            p.drawArc(QRectF(5 - radius, 10 - radius, 2 * radius, 2 * radius), -35 * 16, 70 * 16);
        }
    });
}

void chatIcons()
{
    // These wrappers give the roles the common type Glyph, so they can be passed to roleIcon and
    // stored in the table of speakers. The presenter's also fixes the sharing flag of glyphScreen.
    const Glyph attendee = [](QPainter &p, qreal r, const QColor &c) { person(p, r, c); };
    const Glyph everyone = [](QPainter &p, qreal r, const QColor &c) { group(p, r, c); };
    const Glyph presenter = [](QPainter &p, qreal r, const QColor &c) { glyphScreen(p, r, c, false); };
    const Glyph remote = [](QPainter &p, qreal r, const QColor &c) { remoteControl(p, r, c); };

    // Role icons: 13 x 17 while the conference is not running, 16 x 19 with the
    // conference mark when it is; white on the selected row.
    roleIcon("icParticipantsHost", 13, 17, everyone, kRowText, false);
    roleIcon("icParticipantsHostActive", 13, 17, everyone, Qt::white, false);
    roleIcon("icParticipantsAttendeeActive", 13, 17, attendee, Qt::white, false);
    roleIcon("ic_participants_attendee_con", 16, 19, attendee, kRowText, true);
    roleIcon("ic_participants_attendee_active_con", 16, 19, attendee, Qt::white, true);
    roleIcon("ic_chat_current_attendee_con", 16, 19, attendee, kPink, true);
    roleIcon("ic_participants_sharing_light_con", 16, 19, presenter, Qt::white, true);
    roleIcon("ic_asystent_light_con", 16, 19, remote, Qt::white, true);
    roleIcon("ic_phone_participant_con", 16, 19, glyphPhone, kRowText, true);
    roleIcon("ic_phone_participant_con_active", 16, 19, glyphPhone, Qt::white, true);

    // Speaking: one animation per row colour (plain, hovered, selected).
    const struct { const char *stem; Glyph glyph; } speakers[] = {
        {"ic_participants_sharing_light_speaking", presenter}, {"ic_asystent_light_speaking", remote},
        {"ic_phone_participant_speaking", glyphPhone}, {"ic_participants_attendee_active_speaking", attendee}};
    // Three files per role: the bare stem for a plain row, _hover and _active for the hovered and
    // the selected one. The attendee drawn after the loop gets the plain background only.
    for (const auto &s : speakers) {
        speakingAnimation(QString(s.stem), kRow, s.glyph);
        speakingAnimation(QString(s.stem) + "_hover", kRowHover, s.glyph);
        speakingAnimation(QString(s.stem) + "_active", kRowSelected, s.glyph);
    }
    speakingAnimation("ic_chat_current_attendee_speaking", kRow, attendee);

    // Typing: three dots brightening in turn, in the row.
    whiteAnimation("inprogress-slow", 17, 7, kRow, 3, 40, [](QPainter &p, int f) {
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            QColor c = Qt::white;
            c.setAlpha(i == f ? 255 : 90);
            p.setBrush(c);
            // The centres at 3, 8.5 and 14 with a radius of 2 leave 1 px free at each end of the
            // 17 px width.
            p.drawEllipse(QPointF(3 + 5.5 * i, 3.5), 2, 2);
        }
    });

    // Row icons and the options menu's buttons.
    icon("ic_thum_video_hover", 24, 24, [](QPainter &p, qreal r) { glyphVideo(p, r * 0.6, Qt::white); });
    icon("ic_participant_list_muted", 12, 12, [](QPainter &p, qreal) {
        // The microphone spans -5.5 to 5.5 in a picture 12 px high. ic_participant_mute below uses
        // the same measures in white and without the slash.
        microphone(p, 0, -5.5, 7, 11, kRowText);
        p.setPen(QPen(kPink, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(-4.5, -4.5), QPointF(4.5, 4.5));
    });
    icon("ic_participant_mute", 8, 12, [](QPainter &p, qreal) { microphone(p, 0, -5.5, 7, 11, Qt::white); });
    icon("ic_contextual_menu", 20, 20, [](QPainter &p, qreal) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(QPointF(0, i * 5), 1.7, 1.7);
    });
    icon("bt_lower_hand", 25, 20, [](QPainter &p, qreal r) {
        p.save();
        p.translate(-4, 1);
        // The same shape as ic_rise_hand and, since 10 * 0.8 = 8, also the same size. It is moved
        // 4 px to the left to make room for the downward arrow.
        hand(p, r * 0.8, {-0.6, -0.1, 1.2, 1.0, 2, 0.31, 0.26, 0.85, 1.5});
        p.restore();
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(8, -6), QPointF(8, 5));
        p.drawPolyline(QPolygonF({QPointF(5, 2), QPointF(8, 5.5), QPointF(11, 2)}));
    });
    // The height of 20 px gives r = 10, so the star's tips lie 7.5 px from the centre. The two
    // pictures differ only in the fill.
    icon("nav_slide_starrate_on", 24, 20, [](QPainter &p, qreal r) { star(p, r * 0.75, Qt::white, true); });
    icon("nav_slide_starrate_off", 24, 20, [](QPainter &p, qreal r) { star(p, r * 0.75, Qt::white, false); });

    // Menu tool tips: a pink strip with its pointer up under the button; the
    // last button's tip points from its right end.
    for (const bool last : {false, true}) {
        icon(last ? "bg_tool_tip2" : "bg_tool_tip", 100, 19, [&](QPainter &p, qreal) {
            // Moves the origin from the centre back to the upper left corner, so the strip and its
            // pointer are given in pixels of the 100 x 19 picture.
            p.translate(-50, -9.5);
            p.setPen(Qt::NoPen);
            p.setBrush(kPink);
            p.drawRoundedRect(QRectF(0, 4, 100, 15), 2, 2);
            const qreal x = last ? 88 : 50;
            // The pointer's base at 4.5 lies half a pixel inside the strip, which starts at 4, so
            // no seam shows between them.
            p.drawPolygon(QPolygonF({QPointF(x - 4, 4.5), QPointF(x, 0), QPointF(x + 4, 4.5)}));
        });
    }

    // The panel: send, add a file, the legend, the splitter handle.
    icon("icChatSend", 20, 20, [](QPainter &p, qreal r) {
        p.setPen(Qt::NoPen);
        p.setBrush(kPurple);
        // The last point, at -0.45 r, cuts a notch into the left side; without it this would be a
        // plain triangle.
        p.drawPolygon(QPolygonF({QPointF(-r * 0.8, -r * 0.75), QPointF(r * 0.85, 0), QPointF(-r * 0.8, r * 0.75),
                                 QPointF(-r * 0.45, 0)}));
    });
    icon("icChatAddFile", 20, 20, [](QPainter &p, qreal r) {
        p.setPen(QPen(kRowText, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // A paper clip: two nested loops open at the top.
        QPainterPath clip;
        // The pieces must meet end to end, since arcTo first draws a line to the start of its arc.
        // The first arc starts where the line ended, at (0.3 r, 0.45 r), and its negative sweep
        // takes it clockwise through the bottom to -0.3 r. The second leads from the left side
        // over the top to 0.6 r.
        clip.moveTo(r * 0.3, -r * 0.35);
        clip.lineTo(r * 0.3, r * 0.45);
        clip.arcTo(QRectF(-r * 0.3, r * 0.15, r * 0.6, r * 0.6), 0, -180);
        clip.lineTo(-r * 0.3, -r * 0.55);
        clip.arcTo(QRectF(-r * 0.3, -r * 0.85, r * 0.9, r * 0.6), 180, -180);
        clip.lineTo(r * 0.6, r * 0.2);
        p.drawPath(clip);
    });
    circleSymbol("ic_legend", 16, kRowText, "?", kDarkPurple);
    circleSymbol("ic_legend_hover", 16, Qt::white, "?", kPurple);
    icon("ic_resize_container", 40, 4, [](QPainter &p, qreal) {
        p.setPen(Qt::NoPen);
        p.setBrush(kRowSelected);
        // Seven dots, 5 px apart, from -15 to 15 around the middle of the 40 px picture.
        for (int i = -3; i <= 3; ++i)
            p.drawEllipse(QPointF(i * 5, 0), 1.2, 1.2);
    });

    // The conversation: header dot and arrows, reply, folder, empty views.
    dot("ic_chat_dot_offline", 6, QColor(150, 146, 170));
    // The bubbles' pointers: they overlap the bubble's top edge, so each is
    // the colour of its bubble (sent #80729b, received white).
    for (const bool white : {false, true}) {
        icon(white ? "uparrow_white" : "uparrow", 12, 12, [&](QPainter &p, qreal) {
            p.setPen(Qt::NoPen);
            p.setBrush(white ? QColor(Qt::white) : QColor(128, 114, 155));
            // The base at y = 6 is the lower edge of the 12 px picture, so the pointer can touch
            // the bubble without a gap.
            p.drawPolygon(QPolygonF({QPointF(-5, 6), QPointF(0, -3), QPointF(5, 6)}));
        });
    }
    icon("ic_chat_replay", 19, 15, [](QPainter &p, qreal) {
        p.setPen(QPen(kRowText, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(6.5, 5);
        // The curve ends at (-5.5, -2.5), next to the arrow head's tip at -6, so the two strokes
        // run into each other.
        path.cubicTo(6.5, -1, 2, -2.5, -5.5, -2.5);
        p.drawPath(path);
        p.drawPolyline(QPolygonF({QPointF(-2, -6), QPointF(-6, -2.5), QPointF(-2, 1)}));
    });
    icon("ic_chat_file_directory", 16, 16, [](QPainter &p, qreal) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 180, 60));
        p.drawRoundedRect(QRectF(-7, -5.5, 6, 3), 1, 1);
        p.drawRoundedRect(QRectF(-7, -4, 14, 10), 1.5, 1.5);
        // The lighter front starts 2 px below the back, which leaves a darker strip of the back
        // and its tab in view.
        p.setBrush(QColor(255, 205, 90));
        p.drawRoundedRect(QRectF(-7, -2, 14, 8), 1.5, 1.5);
    });
    icon("ic_chat_no_messages", 84, 78, [](QPainter &p, qreal r) {
        p.setPen(QPen(kRowSelected, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(-r * 0.95, -r * 0.8, r * 1.9, r * 1.3), 10, 10);
        // The open tail begins and ends on the lower edge of the body, which lies at -0.8 r + 1.3
        // r = 0.5 r.
        p.drawPolyline(QPolygonF({QPointF(-r * 0.45, r * 0.5), QPointF(-r * 0.55, r * 0.95), QPointF(0, r * 0.5)}));
        p.setPen(Qt::NoPen);
        p.setBrush(kRowSelected);
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(QPointF(i * r * 0.45, -r * 0.15), 4, 4);
    });
    icon("ic_chat_phone_participant", 84, 78, [](QPainter &p, qreal r) { glyphPhone(p, r * 0.85, kRowSelected); });
}

}  // namespace

// The sharing bar's 15 px buttons: white on the pink bar.
void sharingBarIcons()
{
    const QColor white(Qt::white);
    // d mirrors the arrow vertically: y grows downwards, so -1 puts the tip above the centre. The
    // locals captured by reference are read before icon returns.
    auto arrow = [&](const char *name, bool up) {
        icon(name, 15, 15, [&, up](QPainter &p, qreal r) {
            const qreal d = up ? -1 : 1;
            p.setPen(QPen(white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(QPolygonF({QPointF(-r * 0.55, -d * r * 0.25), QPointF(0, d * r * 0.3),
                                      QPointF(r * 0.55, -d * r * 0.25)}));
        });
    };
    arrow("ic_hide_arrow", true);
    arrow("ic_show_arrow", false);
    icon("ic_pause_share_mini", 15, 15, [&](QPainter &p, qreal r) {
        p.setPen(Qt::NoPen);
        p.setBrush(white);
        p.drawRoundedRect(QRectF(-r * 0.55, -r * 0.55, r * 1.1, r * 1.1), 1.5, 1.5);
    });
    icon("ic_play_share_mini", 15, 15, [&](QPainter &p, qreal r) {
        p.setPen(Qt::NoPen);
        p.setBrush(white);
        p.drawPolygon(QPolygonF({QPointF(-r * 0.45, -r * 0.6), QPointF(r * 0.65, 0), QPointF(-r * 0.45, r * 0.6)}));
    });
    icon("ic_return_share_mini", 15, 15, [&](QPainter &p, qreal r) {
        p.setPen(QPen(white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // Starts at the top and sweeps 270 degrees clockwise, so the upper left quarter stays
        // open. The arrow head drawn next has its tip at (0, -0.5 r), exactly where the arc
        // starts.
        p.drawArc(QRectF(-r * 0.6, -r * 0.5, r * 1.2, r * 1.1), 90 * 16, -270 * 16);
        p.drawPolyline(QPolygonF({QPointF(-r * 0.3, -r * 0.75), QPointF(0, -r * 0.5), QPointF(-r * 0.3, -r * 0.2)}));
    });
}

// Takes the target folder as its one argument and runs the drawing groups one after the other.
// Without the argument it prints the usage and returns 2 before anything is written.
int main(int argc, char **argv)
{
    // Qt needs this object before it can load fonts and measure text, so it must exist before the
    // first label is fitted.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <image folder>\n", argv[0]);
        return 2;
    }
    // Has to be set before the first drawing call, since the animations and the file icons build
    // their paths from it.
    g_outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_outDir);

    closeIcons();
    sharingBarIcons();
    alertIcons();
    joinChoices();
    audioSettingsPictures();
    connectedAudioPictures();
    smallIcons();
    // The empty third name means that no pressed picture is written for this button.
    button("ok_default", "ok_hover", QString(), 160, 46, Look::Primary, "OK");
    button("cancel", "cancel_hover", QString(), 160, 46, Look::Secondary, "Cancel");
    // Has a hover name of its own, because the call above already writes cancel_hover in another
    // look.
    button("cancel_default", "cancel_hover1", QString(), 160, 46, Look::Light, "Cancel");
    button("SignIn", 160, 46, Look::Cyan, "Sign In");
    button("login_default", "login_hover", QString(), 160, 46, Look::Primary, "Login");
    button("update_now_default", "update_now_hover", "update_now_pressed", 160, 47, Look::Primary, "Update Now");
    button("update_later_default", "update_later_hover", "update_later_pressed", 160, 47, Look::Secondary,
           "Update Later");
    button("submit_default", "submit_hover", QString(), 160, 40, Look::Primary, "Submit");
    button("continue_default", "continue_hover", "continue_pressed", 160, 46, Look::Primary, "Continue");
    button("yes", 115, 42, Look::Primary, "Yes");
    button("no", 114, 44, Look::Secondary, "No");
    button("saveclose", 160, 40, Look::Primary, "Save");
    button("cancelclose", 179, 40, Look::Secondary, "Don't Save");
    button("continue_com_audio", 280, 40, Look::Primary, "Continue with Computer Audio");
    button("continue_com_audio_video", 344, 40, Look::Primary, "Continue with Computer Audio and Video");
    button("continue_video", 280, 40, Look::Primary, "Continue with Computer Video");
    button("switch_phone_dialin", 280, 40, Look::Secondary, "Switch to Phone Dial-In");
    button("try_connect", 280, 40, Look::Primary, "Try Again to Connect");
    button("visit_av_settings", 280, 40, Look::Primary, "Visit Settings");
    button("bt_hang_up", 202, 30, Look::Menu, "Hang Up My Call");
    button("bt_end_meeting", 202, 30, Look::Menu, "End Entire Meeting");
    button("bt_cancel_hang_up", 202, 30, Look::Menu, "Cancel");
    // The two invitation buttons sit side by side: one text size, the one
    // that fits the longer label.
    const int inviteLabelSize =
        std::min(fittedLabelSize(114, 44, "Meeting Link"), fittedLabelSize(114, 44, "Full Invite"));
    // The size passed in applies to all three states. It was measured for 114 x 44, so if these
    // buttons change their size, the measurement above has to change with them.
    button("bt_meeting_link", "bt_meeting_link_hover", "bt_meeting_link_press", 114, 44, Look::Primary, "Meeting Link",
           inviteLabelSize);
    button("bt_invite_template", "bt_invite_template_hover", "bt_invite_template_press", 114, 44, Look::Primary,
           "Full Invite", inviteLabelSize);
    button("confirm_default", "confirm_hover", "confirm_pressed", 155, 44, Look::Primary, "Confirm");
    button("close_button_default", "close_button_hover", "close_button_pressed", 104, 40, Look::Primary, "OK");
    inputBackground("signin_input", 330, 42, QColor(219, 216, 227));
    inputBackground("signin_input_error", 330, 42, kPink);
    // The proxy dialog's two 470 x 50 field frames share one look.
    for (const char *field : {"username", "password"}) {
        // Builds names such as username_input_default, six pictures in all; the sets for the two
        // fields differ only in name.
        inputBackground(QString(field) + "_input_default", 470, 50, QColor(133, 122, 180));
        inputBackground(QString(field) + "_input_focus", 470, 50, kCyan);
        inputBackground(QString(field) + "_input_error", 470, 50, QColor(189, 84, 101));
    }
    menuBody();
    quickTour();
    spinner();
    homeIcons();
    dialInPictures();
    fileIcons();
    dotsAnimation("callme-anim", 150, 50, 3);
    // homeIcons uses this same stem for still pictures of the same 54 x 42 size; whiteAnimation
    // adds .gif to it here.
    dotsAnimation("phone_audio_connected", 54, 42, 3);
    dotsAnimation("computer_audio_connecting", 54, 42, 3);
    chatIcons();
    return 0;
}
