#pragma once

#include <QObject>

// Acts on the two global hot keys through whichever window is open: Esc goes
// to the session controller's hot-key operation for the home window or the
// remote-presenter window; Ctrl+Shift+S toggles whether the program's own
// windows are left out of the shared picture.
class AppHotKeyHandler : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The process-wide toggle of Ctrl+Shift+S (true at start).
    static bool appHideState();
    static void resetAppHideState();

public slots:
    void onESCKeyPressed();
    void onCtrlShiftSKeyPressed();
};
