/*
 * Keeps a frameless ring around the shared target by polling it with a timer. Each tick finds the
 * target's rectangle, compares it with m_last and calls place only if something changed. In screen
 * mode m_last is the ring's own geometry, in window mode the bare window rectangle without the
 * ring. The banner exists only in window mode.
 */
#include "SharingBorder.h"

#include "PlatformUtilities.h"

#include <QGuiApplication>
#include <QLabel>
#include <QRegion>
#include <QScreen>
#include <QTimer>

namespace {
constexpr int kFollowMs = 100;
// The screen ring is drawn inside the screen's edges, the window ring is added outside the window.
constexpr int kScreenRing = 5;
constexpr int kWindowRing = 5;
const char *kColour = "rgb(238, 75, 130)";

void makeOverlay(QWidget *widget)
{
    widget->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus
                           | Qt::NoDropShadowWindowHint);
    // Showing the overlay must not take the activation from the shared application.
    widget->setAttribute(Qt::WA_ShowWithoutActivating);
}
} // namespace

SharingBorder::SharingBorder(quint64 windowId, int monitorIndex)
    : QFrame(nullptr), m_windowId(windowId), m_monitorIndex(monitorIndex)
{
    setObjectName("sharingBorder");
    makeOverlay(this);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    if (m_windowId) {
        m_banner = new QLabel(QStringLiteral("KELMORA CONFERENCE IS SHARING THIS APPLICATION"));
        m_banner->setObjectName("sharingBanner");
        makeOverlay(m_banner);
        m_banner->setTextFormat(Qt::PlainText);
        m_banner->setAlignment(Qt::AlignCenter);
        m_banner->setStyleSheet(QString("background-color: %1; color: white; padding: 2px 8px;").arg(kColour));
        m_banner->adjustSize();
    }
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &SharingBorder::on_borderUpdateTimer);
    m_timer->start(kFollowMs);
    // Places the ring at once and does not wait for the first tick.
    on_borderUpdateTimer();
}

// The banner is a top-level widget without a parent, so Qt would not delete it with the ring.
SharingBorder::~SharingBorder() { delete m_banner; }

void SharingBorder::on_borderUpdateTimer()
{
    if (!m_windowId) {
        const QList<QScreen *> screens = QGuiApplication::screens();
        // An index outside the list falls back to the primary screen.
        QScreen *screen = m_monitorIndex >= 0 && m_monitorIndex < screens.size() ? screens[m_monitorIndex]
                                                                               : QGuiApplication::primaryScreen();
        if (screen && screen->geometry() != m_last)
            place(screen->geometry(), kScreenRing);
        return;
    }
    int screenIndex = 0;
    QRect rect;
    const bool mapped = getWindowInfo(PlatformWindowId(m_windowId), &screenIndex, &rect);
    if (!mapped || rect.isEmpty()) {
        hide();
        if (m_banner)
            m_banner->hide();
        // Forgetting the rectangle makes the ring get placed again when the window returns, even
        // at the same spot.
        m_last = QRect();
        return;
    }
    if (rect != m_last || !isVisible())
        place(rect.adjusted(-kWindowRing, -kWindowRing, kWindowRing, kWindowRing), kWindowRing);
    m_last = rect;
}

void SharingBorder::place(const QRect &target, int ring)
{
    if (!m_windowId)
        m_last = target;
    setGeometry(target);
    setStyleSheet(QString("#sharingBorder{border: %1px solid %2;}").arg(ring).arg(kColour));
    // Only the ring is part of the window: the shared content stays clickable and visible.
    const QRect whole(0, 0, target.width(), target.height());
    // For a window of 800 x 600 at (100, 100) the target is 810 x 610 at (95, 95), and the mask
    // cuts an 800 x 600 hole at (5, 5).
    setMask(QRegion(whole).subtracted(QRegion(whole.adjusted(ring, ring, -ring, -ring))));
    show();
    if (m_banner) {
        // The banner sits above the ring, but not higher than y 0, so for a window near the top it
        // overlaps the ring.
        m_banner->move(target.left(), std::max(0, target.top() - m_banner->height()));
        m_banner->show();
    }
}
