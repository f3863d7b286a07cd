#pragma once

#include <QObject>

class QTimer;

// Waits once, 1000 ms after start-up, for a launch URL delivered as a
// file-open event, then opens the window it asks for (the home window when
// none arrived). Lives until the process ends.
class AppLaunchTimer : public QObject {
    Q_OBJECT

public:
    // intervalMs: 1000 in the program; tests shorten it.
    explicit AppLaunchTimer(QObject *parent = nullptr, int intervalMs = 1000);

public slots:
    void showTime();

private:
    QTimer *m_timer;
};
