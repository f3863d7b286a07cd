#pragma once

#include <QFrame>
#include <QLabel>
#include <QRect>

class QTimer;

// The ring that marks what is shared: inside the edges of a shared screen, or
// around a shared application window (with the banner "KELMORA CONFERENCE IS
// SHARING THIS APPLICATION" above it). For a window it follows the window's
// bounds (platform layer) every 100 ms and hides while the window is not
// mapped. Transparent for input, never focused. GUI thread.
class SharingBorder : public QFrame {
    Q_OBJECT

public:
    // `windowId` 0: the screen with monitor index `monitorIndex`.
    SharingBorder(quint64 windowId, int monitorIndex);
    ~SharingBorder() override;

    QRect targetRect() const { return m_last; }
    QWidget *banner() const { return m_banner; }

public slots:
    void on_borderUpdateTimer();

private:
    void place(const QRect &target, int ring);

    quint64 m_windowId;
    int m_monitorIndex;
    QRect m_last;
    QTimer *m_timer;
    QLabel *m_banner = nullptr;
};
