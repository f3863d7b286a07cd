/*
 * Rebuilds the monitor list from Qt's screens on each call and gives every entry the XRandR index
 * of the monitor with the same rectangle. Qt and XRandR may order monitors differently, so
 * geometry is what links the two lists.
 */
#include "Monitor.h"

#include "X11Display.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace {
// The XRandR index of the monitor with `geometry`; the Qt order when XRandR
// has no such monitor (no display, or Qt's own offscreen screens).
int randrIndex(const QVector<X11Display::Monitor> &randr, const QRect &geometry, int fallback)
{
    // The whole rectangle must match, position as well as size. Mirrored monitors share one
    // rectangle and so get the first index.
    for (int i = 0; i < randr.size(); ++i)
        if (randr[i].rect == geometry)
            return i;
    return fallback;
}
} // namespace

QList<MonitorInfo> MonitorX11::getMonitors()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    screenCount = screens.size();
    monitors.clear();
    const QVector<X11Display::Monitor> randr =
        X11Display::get() ? X11Display::monitors() : QVector<X11Display::Monitor>();
    // Counts the screens listed so far and serves as the fallback index: the third screen without
    // an XRandR match gets "2".
    int live = 0;
    for (QScreen *screen : screens) {
        if (!QPointer<QScreen>(screen))
            continue;
        MonitorInfo info;
        info.name = info.screenName = screen->name();
        const QRect geometry = screen->geometry();
        const QRect available = screen->availableGeometry();
        info.displayID = QString::number(randrIndex(randr, geometry, live));
        info.width = geometry.width();
        info.height = geometry.height();
        info.x = geometry.x();
        info.y = geometry.y();
        info.isPrimary = geometry.topLeft() == QPoint(0, 0) ? 1 : 0;
        info.availableWidth = available.width();
        info.availableHeight = available.height();
        info.availableX = available.x();
        info.availableY = available.y();
        info.devicePixelRatio = screen->devicePixelRatio();
        monitors.append(info);
        ++live;
    }
    return monitors;
}
