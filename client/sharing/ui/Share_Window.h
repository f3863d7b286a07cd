#pragma once

#include <QMetaType>
#include <QPixmap>
#include <QSize>
#include <QString>

// One shareable thing: a screen ("Monitor", id = the monitor index) or an
// application window ("Application", id = the X11 window id), as decimal text.
struct Share_Window {
    QString windowID;
    QString windowTitle;
    QString windowType;
    QPixmap windowScreenShot;
    QSize windowSize{-1, -1};
    QPixmap icon;

    QString getWindowID() const { return windowID; }
    QString getWindowTitle() const { return windowTitle; }
    QString getWindowType() const { return windowType; }
    QPixmap getWindowScreenShot() const { return windowScreenShot; }
    QPixmap getWindowIcon() const { return icon; }
};
Q_DECLARE_METATYPE(Share_Window)
