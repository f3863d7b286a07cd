#pragma once

#include <QList>
#include <QObject>
#include <QString>

// One monitor of the machine. `displayID` is what the engine's screen
// capturer takes as its monitor: on X11 the monitor's index in XRandR's
// monitor list, as decimal text.
struct MonitorInfo {
    QString name;
    QString displayID;
    QString screenName;
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    int isPrimary = 0; // 1 when the geometry starts at (0, 0)
    int availableWidth = 0;
    int availableHeight = 0;
    int availableX = 0;
    int availableY = 0;
    double devicePixelRatio = 1.0;
};

// The list of the machine's monitors and the desktop's monitor-change signals
// (relayed unchanged). GUI thread. The index of a monitor in getMonitors() is
// what the preference "MonitorID" stores.
class Monitor : public QObject {
    Q_OBJECT

public:
    // The platform's list; the caller owns it.
    static Monitor *create();

    virtual QList<MonitorInfo> getMonitors() = 0;

signals:
    void primaryScreenChanged();
    void resized(int screen);
    void screenCountChanged(int newCount);
};

// Watches the desktop (the application's screens) and relays its changes.
class MonitorImpl : public Monitor {
    Q_OBJECT

public:
    MonitorImpl();
    QList<MonitorInfo> getMonitors() override { return monitors; }

private slots:
    void primaryScreenChangedInternal() { emit primaryScreenChanged(); }
    void resizedInternal(int screen) { emit resized(screen); }
    void screenCountChangedInternal(int newCount) { emit screenCountChanged(newCount); }

private:
    QList<MonitorInfo> monitors;
};

// Qt's screens with their XRandR monitor index.
class MonitorX11 : public MonitorImpl {
    Q_OBJECT

public:
    QList<MonitorInfo> getMonitors() override;

private:
    int screenCount = 0;
    QList<MonitorInfo> monitors;
};
