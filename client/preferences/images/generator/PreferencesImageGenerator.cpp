// Draws the preferences window's pictures: tab buttons, Save, the close
// button, check box and radio indicators, the level bars and the test
// buttons. Run by generate.sh; not part of the program.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

// Output directory for save(); main sets it before the first picture is drawn.
QString g_out;

// The name becomes the file name, and the style sheets load pictures by it, so renaming a string
// in main breaks the matching image URL.
void save(const QImage &image, const QString &name) { image.save(g_out + "/" + name + ".png"); }

QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before anything is painted with
    // transparency.
    image.fill(Qt::transparent);
    return image;
}

// A tab of the left column: label text, a marker bar when active.
void tab(const QString &name, const QString &label)
{
    // One picture per state, told apart by the name's suffix: "tab_about" yields tab_about,
    // tab_about_hover and tab_about_active.
    const struct { const char *suffix; QColor fill; QColor text; bool bar; } states[] = {
        {"", QColor("#dbd8e3"), QColor("#251f4a"), false},
        {"_hover", QColor("#e8e6ee"), QColor("#251f4a"), false},
        {"_active", QColor("#ffffff"), QColor("#ee4b82"), true},
    };
    for (const auto &state : states) {
        QImage image = canvas(173, 46);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(image.rect(), state.fill);
        if (state.bar)
            p.fillRect(0, 0, 4, 46, QColor("#ee4b82"));
        QFont font("Liberation Sans");
        font.setPixelSize(14);
        font.setBold(state.bar);
        p.setFont(font);
        p.setPen(state.text);
        // The text starts at x = 18 in every state, clear of the 4-pixel bar, so the label does
        // not shift when a tab becomes active.
        p.drawText(QRect(18, 0, 150, 46), Qt::AlignVCenter | Qt::AlignLeft, label);
        // The painter is ended before the image is written, so that all drawing is complete; the
        // other functions keep the same order.
        p.end();
        save(image, name + state.suffix);
    }
}

void button(const QString &name, int w, int h, QColor fill, QColor text, const QString &label)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(fill);
    p.setPen(Qt::NoPen);
    // Inset by one pixel on each side, which leaves room for the smoothed edge inside the canvas.
    p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), 4, 4);
    QFont font("Liberation Sans");
    font.setPixelSize(16);
    p.setFont(font);
    p.setPen(text);
    p.drawText(image.rect(), Qt::AlignCenter, label);
    p.end();
    save(image, name);
}

// Draws an outlined shape with an optional mark. Kind 2 is a square with a tick and kind 1 a
// circle with a dot; other kinds are a circle with a cross. An invalid QColor as mark leaves the
// shape empty, so the kind then matters only for square or round.
void circle(const QString &name, int size, QColor fill, QColor mark, int kind)
{
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(fill);
    p.setPen(QPen(QColor("#8475a1"), 1));
    if (kind == 2) // square check box
        p.drawRoundedRect(QRectF(1.5, 1.5, size - 3, size - 3), 3, 3);
    else
        p.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
    if (mark.isValid()) {
        p.setPen(QPen(mark, 2));
        if (kind == 2) {
            // The points scale with the size: at 18 pixels the tick runs from (4.5, 9) through
            // (8.1, 12.6) to (14.04, 5.4).
            p.drawLine(QPointF(size * 0.25, size * 0.5), QPointF(size * 0.45, size * 0.7));
            p.drawLine(QPointF(size * 0.45, size * 0.7), QPointF(size * 0.78, size * 0.3));
        } else if (kind == 1) {
            p.setBrush(mark);
            // At 18 pixels this is a dot of radius 3.6 around (9, 9), widened by one pixel through
            // the 2-pixel pen.
            p.drawEllipse(QPointF(size / 2.0, size / 2.0), size / 5.0, size / 5.0);
        } else { // the close cross
            p.drawLine(QPointF(size * 0.33, size * 0.33), QPointF(size * 0.67, size * 0.67));
            p.drawLine(QPointF(size * 0.67, size * 0.33), QPointF(size * 0.33, size * 0.67));
        }
    }
    p.end();
    save(image, name);
}

// Draws a ring with either a stop square or a play triangle inside. The square from 11 to 21 is
// centred on 16, the middle of the 32-pixel canvas.
void playStop(const QString &name, QColor colour, bool stop)
{
    QImage image = canvas(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    if (stop)
        p.drawRect(QRectF(11, 11, 10, 10));
    else
        p.drawPolygon(QPolygonF({QPointF(12, 9), QPointF(23, 16), QPointF(12, 23)}));
    p.end();
    save(image, name);
}

void levelBar(int n)
{
    QImage image = canvas(300, 12);
    QPainter p(&image);
    // Thirteen segments, each 19 wide with a gap of 4, the first n of them lit. The last starts at
    // 12 * 23 = 276 and ends at 295, inside the 300-pixel canvas.
    for (int i = 0; i < 13; ++i)
        p.fillRect(QRect(i * 23, 0, 19, 12), i < n ? QColor("#4cc685") : QColor("#dbd8e3"));
    p.end();
    save(image, QString("sound_test_300px_%1").arg(n));
}

// The tip sits at half height, y = 10.5, and the two directions mirror each other around x = 5.
void arrow(const QString &name, bool left)
{
    QImage image = canvas(10, 21);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor("#8475a1"), 2));
    if (left)
        p.drawPolyline(QPolygonF({QPointF(8, 3), QPointF(2, 10.5), QPointF(8, 18)}));
    else
        p.drawPolyline(QPolygonF({QPointF(2, 3), QPointF(8, 10.5), QPointF(2, 18)}));
    p.end();
    save(image, name);
}

void eye(const QString &name, bool crossed)
{
    QImage image = canvas(22, 20);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor("#8475a1"), 1.5));
    QPainterPath path;
    path.moveTo(2, 10);
    // A quadratic curve reaches only halfway to its control point: from y = 10 with the control at
    // 1, the upper lid peaks at 5.5, and the lower one mirrors it at 14.5. The pupil, from 7 to
    // 13, fits between them.
    path.quadTo(11, 1, 20, 10);
    path.quadTo(11, 19, 2, 10);
    p.drawPath(path);
    p.drawEllipse(QPointF(11, 10), 3, 3);
    if (crossed)
        p.drawLine(QPointF(4, 17), QPointF(18, 3));
    p.end();
    save(image, name);
}

} // namespace

int main(int argc, char **argv)
{
    // Drawing text on a QImage needs the font system, which exists only once a QGuiApplication has
    // been created.
    QGuiApplication app(argc, argv);
    // Without an argument the pictures go to the current directory.
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(g_out);
    tab("tab_audio_setup", "Audio & Video Setup");
    tab("tab_conference_settings", "Conference Settings");
    tab("tab_screen_sharing", "Screen Sharing");
    tab("tab_connection", "Connection");
    tab("tab_security", "Security");
    tab("tab_my_profile", "My Profile");
    tab("tab_about", "About");
    tab("tab_log_out", "Logout");
    const QColor pink("#ee4b82"), pinkDark("#d63d70"), grey("#c9c4d6");
    // Hover and pressed use the same darker fill and give equal pictures, but each style sheet
    // state loads its own file.
    button("save_pref", 160, 45, pink, Qt::white, "Save");
    button("save_pref_hover", 160, 45, pinkDark, Qt::white, "Save");
    button("save_pressed", 160, 45, pinkDark, Qt::white, "Save");
    button("save_pref_disabled", 160, 45, grey, Qt::white, "Save");
    button("save_pref_disabled_pressed", 160, 45, grey, Qt::white, "Save");
    button("save_pref_disabled_hover", 160, 45, grey, Qt::white, "Save");
    button("bt_submit_log", 160, 45, pink, Qt::white, "Submit Log");
    button("bt_submit_log_hover", 160, 45, pinkDark, Qt::white, "Submit Log");
    button("bt_submit_log_press", 160, 45, pinkDark, Qt::white, "Submit Log");
    // The mark colour is invalid here, so the plain close button shows no cross; the cross appears
    // in the hover and press pictures.
    circle("ic_circle_mac_close", 20, QColor("#ff5f57"), QColor(), 3);
    circle("ic_circle_mac_close_hover", 20, QColor("#ff5f57"), QColor("#4d0000"), 0);
    circle("ic_circle_mac_close_press", 20, QColor("#d9453f"), QColor("#4d0000"), 0);
    circle("checbox", 18, Qt::white, QColor(), 2);
    circle("checbox_hover", 18, QColor("#f1eff5"), QColor(), 2);
    circle("checbox_active", 18, pink, Qt::white, 2);
    circle("checkbox_active_disabled", 18, grey, Qt::white, 2);
    circle("checkbox_default_disabled", 18, QColor("#eeeeee"), QColor(), 2);
    circle("radiobutton", 18, Qt::white, QColor(), 1);
    circle("radiobutton_hover", 18, QColor("#f1eff5"), QColor(), 1);
    circle("radiobutton_active", 18, Qt::white, pink, 1);
    circle("radio_active_disabled", 18, QColor("#eeeeee"), grey, 1);
    circle("radio_default_disabled", 18, QColor("#eeeeee"), QColor(), 1);
    playStop("ic_play_test_dark", QColor("#443e6e"), false);
    playStop("ic_play_test_dark_hover", pink, false);
    playStop("ic_play_test_dark_press", pinkDark, false);
    playStop("ic_stop_test_dark", QColor("#443e6e"), true);
    playStop("ic_stop_test_dark_hover", pink, true);
    // Both ends are included, which gives 14 pictures: 0 has every segment grey and 13 has every
    // segment lit.
    for (int n = 0; n <= 13; ++n)
        levelBar(n);
    arrow("left_arrow", true);
    arrow("right_arrow", false);
    eye("visibility", false);
    eye("visibility_off", true);
    {
        QImage logo = canvas(200, 100);
        QPainter p(&logo);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(pink);
        p.setPen(Qt::NoPen);
        // A circle 60 wide, centred at (100, 50) on the 200 by 100 canvas; the letter is centred
        // in the same rectangle.
        p.drawEllipse(QRectF(70, 20, 60, 60));
        QFont font("Liberation Sans");
        font.setPixelSize(34);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(70, 20, 60, 60), Qt::AlignCenter, "K");
        p.end();
        save(logo, "logo_about_page");
    }
    return 0;
}
