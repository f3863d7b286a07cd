#include "Monitor.h"

#include <QGuiApplication>
#include <QScreen>

Monitor *Monitor::create() { return new MonitorX11(); }

MonitorImpl::MonitorImpl()
{
    // Qt 5.15 reports the desktop's changes per screen; they are relayed as
    // the three desktop-wide signals (screen index for a resize).
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        return;
    auto watchScreen = [this](QScreen *screen) {
        connect(screen, &QScreen::geometryChanged, this,
                [this, screen] { resizedInternal(QGuiApplication::screens().indexOf(screen)); });
    };
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(application, &QGuiApplication::primaryScreenChanged, this, [this] { primaryScreenChangedInternal(); });
    connect(application, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen *screen) {
        watchScreen(screen);
        screenCountChangedInternal(QGuiApplication::screens().size());
    });
    // The count after the removal, whether or not Qt still lists the screen.
    connect(application, &QGuiApplication::screenRemoved, this, [this](QScreen *screen) {
        const QList<QScreen *> screens = QGuiApplication::screens();
        screenCountChangedInternal(screens.size() - (screens.contains(screen) ? 1 : 0));
    });
}
