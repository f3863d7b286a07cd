// Draws the video window's pictures (tile placeholders, overlay and carousel
// buttons, top-bar buttons, the remote cursor, the loader frames) into a
// folder. Run once by make_images.sh; the files it writes are kept in the tree.
#include "ImageGeneratorCommon.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cmath>
#include <cstdio>

namespace {

// Only the loader frames are filled with this colour; the tile placeholders use their own fill.
const QColor kBackground = kDarkPurple;
const QColor kLavender(179, 170, 196);
const QColor kGreen(144, 221, 35);

// State 0 normal, 1 hover, 2 pressed: the colour of the button face.
QColor stateColour(QColor base, int state)
{
    // lighter(130) multiplies the HSV value by 1.3, and darker(130) divides it by 1.3. A value
    // pushed past the maximum is capped and the excess comes off the saturation, so hovering over
    // an already bright face makes it paler.
    if (state == 1)
        return base.lighter(130);
    if (state == 2)
        return base.darker(130);
    return base;
}

// A round button with a short symbol.
QImage roundButton(int size, QColor face, const QString &symbol, QColor ink = Qt::white)
{
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(face);
    // The circle is inset by one pixel so that its smoothed edge is not cut off: a 24-pixel button
    // gets a 22-pixel circle.
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    // Text is drawn with the pen, so the NoPen used for the borderless face has to be replaced
    // before drawText or no symbol appears.
    p.setPen(ink);
    // Integer arithmetic gives 10 for a 24-pixel button and 13 for a 30-pixel one; below 18 pixels
    // the floor of 8 takes over.
    p.setFont(font(std::max(8, size * 9 / 20)));
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, symbol);
    return image;
}

// Saves the same button three times under names that differ by suffix: "ic_edit" also yields
// "ic_edit_hover" and "ic_edit_press". The suffixes are parameters because two of the sets end in
// "_pressed" instead.
void buttonSet(const QString &name, int size, QColor face, const QString &symbol,
               const char *hover = "_hover", const char *pressed = "_press")
{
    save(roundButton(size, stateColour(face, 0), symbol), name);
    save(roundButton(size, stateColour(face, 1), symbol), name + hover);
    save(roundButton(size, stateColour(face, 2), symbol), name + pressed);
}

// A tile placeholder: the tile colour with a symbol and a caption.
void placeholder(const QString &name, int w, int h, const QString &symbol, const QString &caption)
{
    QImage image = canvas(w, h, QColor(49, 42, 92));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // An empty symbol or caption skips its block, so passing both empty leaves a plain tile, as
    // the blank thumbnails need.
    if (!symbol.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(kPurple);
        // The disc sits 30 pixels above the middle to leave room for the caption. At a height of
        // 600 its centre is y = 270 and it covers 180 to 360, exactly the span of the symbol's
        // text box below. Change the radius, the offset and that box together.
        p.drawEllipse(QPointF(w / 2.0, h / 2.0 - 30), 90, 90);
        p.setPen(kLavender);
        p.setFont(font(72));
        p.drawText(QRect(0, h / 2 - 120, w, 180), Qt::AlignCenter, symbol);
    }
    if (!caption.isEmpty()) {
        p.setPen(kLavender);
        p.setFont(font(34, false));
        // Starts 20 pixels under the disc: at a height of 450 the disc ends at 285 and the caption
        // box runs from 305 to 365.
        p.drawText(QRect(0, h / 2 + 80, w, 60), Qt::AlignCenter, caption);
    }
    save(image, name);
}

// Draws a chevron from two strokes that meet at the tip, centred in the 36 x 45 picture: x runs
// from 14 to 22 and y from 14 to 31.
void arrow(const QString &name, bool left)
{
    QImage image = canvas(36, 45);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kLavender, 3));
    // x0 is the open end and x1 the tip, so swapping the two mirrors the arrow.
    const qreal x0 = left ? 22 : 14, x1 = left ? 14 : 22;
    p.drawLine(QPointF(x0, 14), QPointF(x1, 22.5));
    p.drawLine(QPointF(x1, 22.5), QPointF(x0, 31));
    save(image, name);
}

void smallIcon(const QString &name, int w, int h, const QString &symbol, QColor ink = kLavender)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setPen(ink);
    // Only the height sets the font size (12 gives 8, 24 gives 16), so a longer text needs a
    // larger w to fit.
    p.setFont(font(std::max(8, h * 2 / 3)));
    p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, symbol);
    save(image, name);
}

void cursor()
{
    QImage image = canvas(16, 24);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The outline starts at the pointer's tip, goes down the left edge, around the tail and back
    // to the right corner. Its points stay within 1 to 15 across and 1 to 23 down, which leaves
    // room for the black border in a 16 x 24 picture.
    path.moveTo(1, 1);
    path.lineTo(1, 19);
    path.lineTo(6, 15);
    path.lineTo(10, 23);
    path.lineTo(13, 21);
    path.lineTo(9, 14);
    path.lineTo(15, 14);
    path.closeSubpath();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPath(path);
    save(image, "mouse2");
}

// Loader frames: a ring of dots, one lit per frame (make_images.sh turns
// them into GIFs).
void loaderFrames(const QString &prefix, int size, QColor lit)
{
    const int dots = 8;
    for (int frame = 0; frame < dots; ++frame) {
        QImage image = canvas(size, size, kBackground);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Both scale with the picture, and their sum of 0.43 stays below half the size, so no dot
        // is clipped: at 150 pixels the ring reaches 64.5 of the 75 available.
        const double r = size * 0.36, dot = size * 0.07;
        for (int i = 0; i < dots; ++i) {
            // Dot 0 lies to the right of the centre. As y grows downwards, the lit dot moves
            // clockwise from frame to frame and is at the bottom in frame 2.
            const double a = i * 2 * M_PI / dots;
            p.setBrush(i == frame ? lit : kPurple);
            p.drawEllipse(QPointF(size / 2.0 + r * std::cos(a), size / 2.0 + r * std::sin(a)), dot, dot);
        }
        // The frame number is padded to two digits, so frame 3 of "loader_40x40" becomes
        // "loader_40x40_03".
        save(image, QStringLiteral("%1_%2").arg(prefix).arg(frame, 2, 10, QLatin1Char('0')));
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Must exist before any text is painted, because Qt's fonts depend on it. It also removes the
    // options Qt recognises from argc and argv, so the arguments are counted only afterwards.
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <picture folder> <frame folder>\n", argv[0]);
        return 2;
    }
    g_outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_outDir);

    for (const char *shape : {"800x600", "800x450"}) {
        // The height comes from the end of the name, and everything not ending in "600" gets 450;
        // a new shape needs its own case here.
        const int h = QString(shape).endsWith("600") ? 600 : 450;
        placeholder(QStringLiteral("ic_thumb_blank_%1").arg(shape), 800, h, QString(), QString());
        placeholder(QStringLiteral("ic_thumb_phone_only_%1").arg(shape), 800, h, QStringLiteral("☎"), QStringLiteral("Phone Only"));
        placeholder(QStringLiteral("ic_thumb_no_video_%1").arg(shape), 800, h, QStringLiteral("⊘"), QStringLiteral("No Video"));
        placeholder(QStringLiteral("ic_thumb_video_%1").arg(shape), 800, h, QStringLiteral("▶"), QStringLiteral("Video Off"));
    }
    cursor();
    smallIcon("ic_chat_current_attendee", 20, 20, QStringLiteral("●"), kPink);

    // Tile overlay buttons (24 x 24).
    save(roundButton(24, kPurple, "V"), "ic_thum_video_off");
    save(roundButton(24, stateColour(kPurple, 1), "V"), "ic_thum_video_off_hover");
    save(roundButton(24, kPink, "M"), "ic_thum_muted");
    save(roundButton(24, stateColour(kPink, 1), "M"), "ic_thum_muted_hover");
    save(roundButton(24, kPurple, "A"), "ic_thum_unmuted");
    save(roundButton(24, stateColour(kPurple, 1), "A"), "ic_thum_unmuted_hover");
    buttonSet("ic_thum_conmenu", 24, kPurple, QStringLiteral("⋯"));
    // This set and the next use "_pressed", unlike the default "_press" of the other sets.
    buttonSet("ic_nav_off_full", 24, kPurple, QStringLiteral("–"), "_hover", "_pressed");
    buttonSet("ic_nav_on_full", 24, kPurple, QStringLiteral("+"), "_hover", "_pressed");

    // Carousel controls.
    smallIcon("layout-toggle-icon", 29, 12, QStringLiteral("▤"));
    smallIcon("layout-toggle-top-icon", 16, 16, QStringLiteral("▀"), Qt::white);
    smallIcon("layout-toggle-bottom-icon", 16, 16, QStringLiteral("▄"), Qt::white);
    smallIcon("layout-toggle-grid-icon", 16, 16, QStringLiteral("▦"), Qt::white);
    // Hide and show carry opposite triangles, and the "_top" pictures swap them.
    smallIcon("hide_bt_default", 45, 12, QStringLiteral("▼"));
    smallIcon("hide_bt_default_top", 45, 12, QStringLiteral("▲"));
    smallIcon("show_bt_default", 45, 12, QStringLiteral("▲"));
    smallIcon("show_bt_default_top", 45, 12, QStringLiteral("▼"));
    arrow("ic_arrow_left_list", true);
    arrow("ic_arrow_right_list", false);

    // Top-bar buttons (30 x 30) and their states.
    buttonSet("ic_nav_video", 30, kPurple, "V");
    // Darkening the green first leaves headroom for the hover state: its value of 221 drops to
    // about 184, which hover raises to about 239, still under 255. Undarkened, hover would hit the
    // cap and fade.
    buttonSet("ic_nav_video_con", 30, kGreen.darker(120), "V");
    buttonSet("ic_nav_video_fail", 30, kPink, "V");
    buttonSet("ic_nav_chat_open", 30, kGreen.darker(120), "C");
    buttonSet("ic_nav_chat_close", 30, kPurple, "C");
    buttonSet("ic_nav_chat_close_unread", 30, kPink, "C");
    buttonSet("ic_nav_rec", 30, kPurple, "R");
    buttonSet("ic_nav_rec_on", 30, kPink, "R");
    buttonSet("ic_nav_share", 30, kPurple, "S");
    buttonSet("ic_nav_pause", 30, kPink, "II");
    buttonSet("ic_nav_hangup", 30, kPurple, QStringLiteral("☎"));
    buttonSet("ic_nav_call_con", 30, kGreen.darker(120), QStringLiteral("☎"));
    buttonSet("ic_nav_muted", 30, kPink, "M");
    buttonSet("ic_nav_voip", 30, kPurple, "A");
    buttonSet("ic_nav_voip_con", 30, kGreen.darker(120), "A");
    buttonSet("ic_nav_voip_dis", 30, kPink, "A");
    save(roundButton(14, kPurple, QString()), "ic_status_unlock");
    // scaled ignores the aspect ratio by default, so the 64-pixel circle is flattened into a 64 x
    // 16 ellipse.
    save(roundButton(64, kPurple, QString()).scaled(64, 16), "bt_status_unlock_press");
    save(roundButton(64, kPurple, QString()).scaled(64, 16), "bt_status_lock_press");
    smallIcon("logo_tandrel", 135, 45, QStringLiteral("Kelmora"), Qt::white);
    smallIcon("ic_meeting_info", 20, 20, QStringLiteral("ⓘ"));
    buttonSet("ic_edit", 20, kPurple, QStringLiteral("✎"));
    save(roundButton(25, kPurple, QStringLiteral("⚙")), "ic_gear");
    save(roundButton(25, stateColour(kPurple, 1), QStringLiteral("⚙")), "ic_gear_hover");
    buttonSet("ic_add_participant", 25, kPurple, "+");
    buttonSet("bt_back", 34, kPink, QStringLiteral("↩"));
    smallIcon("ic-nav-actualsize", 24, 24, QStringLiteral("1:1"));
    smallIcon("ic-nav-scaletofit", 24, 24, QStringLiteral("⤢"));
    save(roundButton(21, kPurple, QStringLiteral("–")), "Minimize_bt");
    save(roundButton(21, kPurple, QStringLiteral("□")), "Maximize_bt");
    save(roundButton(21, kPink, QStringLiteral("×")), "Close_bt");

    const QString frames = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(frames);
    // The output folder is a global, so the order matters: still pictures belong above this line
    // and loader frames below it.
    g_outDir = frames;
    loaderFrames("loader_150x150", 150, Qt::white);
    loaderFrames("loader_40x40", 40, Qt::white);
    // Shares its prefix with a top-bar button set, but the numbered suffixes keep the names apart.
    loaderFrames("ic_nav_call_con", 30, kGreen);
    loaderFrames("ic_nav_voip_connecting", 30, kGreen);
    return 0;
}
