#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QtGlobal>

// The desktop services both programs reach the system through: the log
// archive, the system version, the hardware identifier, display-sleep
// inhibition, synthetic input for remote control, window lookups and the list
// of shareable windows, clipboard and Caps Lock state, window levels.
//
// All functions belong to the GUI thread except createZipMAC, which may run on
// a worker (it blocks until the zip tool exits). Window and input functions
// need an X display; without one they do nothing and report "not available"
// (false, 0, an empty rectangle or an empty list). Calls with no Linux
// equivalent write one log line and report that they did nothing. Log lines go
// through Qt's message functions, so they land in the dated log file.

// Window ids are X11 window ids.
using PlatformWindowId = quint64;

// Zips `folder`/`subfolder` into `folder`/"KelmoraConference_Log_<MM_dd_yyyy_HH_mm_ss>.zip"
// with /usr/bin/zip (argument list, no shell) and waits for it. Returns the
// planned archive path, made or not (an empty folder gives no archive). When
// `succeeded` is given it tells whether the zip tool ran and exited with 0
// and an archive with at least one entry exists. The support program passes
// "KelmoraConferenceCrashLog".
QString createZipMAC(const QString &folder,
                     const QString &subfolder = QStringLiteral("KelmoraConferenceLog"),
                     bool *succeeded = nullptr);

struct OSVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
    QString name; // PRETTY_NAME of /etc/os-release, or the kernel's name
};
// From VERSION_ID of /etc/os-release; without it the kernel release (uname).
// All numbers 0 when unknown.
OSVersion getOSVersion();

// The machine's hardware identifier: /etc/machine-id, else
// /sys/class/dmi/id/product_uuid, trimmed; empty when neither is readable.
// Read on every call, never stored.
QString GetMachineSpecificKey();

// No per-screen desktop picture on Linux: logs one line, returns false.
bool setScreenWallpaper(int screenIndex, bool saveCurrent, const QString &path);

// Keeps the display awake through org.freedesktop.ScreenSaver on the session
// bus ("KelmoraConference Media"). A second creation replaces the remembered
// cookie (releasing the old one). False when no session bus or no screen saver
// service exists.
bool createNoDisplaySleepAssertion();
void releaseNoDisplaySleepAssertion();

// Key injection by macOS virtual key code (the host key table's codes),
// mapped to X keysyms and posted through XTest. The code of Caps Lock (57)
// toggles: key-down when Caps Lock is off, key-up when it is on. Keys are not
// logged. False when no display or the code has no X key.
bool sendKeyEvent(int macKeyCode);
bool sendKeyUpEvent(int macKeyCode);

// Mouse injection at (x, y) relative to the shared screen or window
// (getSharedScreenOrigin), posted through XTest. See MouseClickTracker for
// the click rules.
void sendMouseMoveEvent(int x, int y);
void sendMouseDownEvent(int x, int y);
void sendMouseUpEvent(int x, int y);
void sendMouseMoveStopEvent(int x, int y);
void sendMouseRightClickEvent(int x, int y);
void sendMouseDoubleClickEvent(int x, int y);
void resetMouseClickState();
// Lets go of every key and button injected down and not yet released.
void releaseInjectedInput();

// The rectangle of the shared window ("WindowID" of the default store, when
// not 0) or of the screen "MonitorID" (Qt's virtual-desktop coordinates). A
// MonitorID that names no screen gives the primary screen. `scale` is set to 1.
QRect getSharedScreenOrigin(double *scale = nullptr);

// The window's frame rectangle (inclusive edges), the lowest index of the
// screens it overlaps (left unchanged when none) and whether it is mapped.
// An unknown window: false and the empty rectangle.
bool getWindowInfo(PlatformWindowId windowId, int *screenIndex, QRect *rect);
QRect getWindowRect(PlatformWindowId windowId);
// _NET_WM_PID of the window, 0 when unknown.
qint64 getWindowOwnerPID(PlatformWindowId windowId);
// Asks the window manager to activate the window (_NET_ACTIVE_WINDOW).
bool activateWindowApplication(PlatformWindowId windowId);
// A titled window of the same owner process whose rectangle equals one
// screen exactly, 0 when none (or windowId is 0).
PlatformWindowId getFullScreenWindowID(PlatformWindowId windowId);

// One shareable application window. The sharing interface builds its own
// record from it.
struct ApplicationWindow {
    QString id;       // the window id in decimal
    QString title;    // window title + " - " + owner name, or the owner name when untitled
    QString type;     // "Application"
    QImage screenshot;
    QSize size;
    QImage icon;      // _NET_WM_ICON, null when the window has none
};
// The client windows of the window manager (_NET_CLIENT_LIST, front to back),
// without this process's own windows; untitled windows are left out; a window
// whose picture cannot be taken is left out.
QList<ApplicationWindow> getApplicationWindowList();

// No drag event tap on X11: logs one line, returns false / does nothing.
bool createHook(PlatformWindowId windowId);
void destroyHook();

// Through Qt's clipboard.
void copyTextToClipboard(const QString &text);
// Through XKB; false without a display.
bool isCapsLockOn();
// The XRandR output id of screen `screenIndex`, 0 when unknown.
quint64 getScreenDisplayID(int screenIndex);

// Window levels: 0 and 1 keep the window above others (_NET_WM_STATE_ABOVE),
// 2 returns it to the normal level, any other index does nothing.
void MakeWindowTopmost(PlatformWindowId windowId, int levelIndex);
// Shows the window on every desktop (_NET_WM_DESKTOP 0xFFFFFFFF).
void setWindowVisibleOnAllSpaces(PlatformWindowId windowId);
// Title-bar styles of the macOS window server: log one line, do nothing.
void setTransparentTitleBar(PlatformWindowId windowId);
void setMovableByWindowBackground(bool movable);
void setWindowResizable(PlatformWindowId windowId);
void setWindowCollectionBehaviorManaged(PlatformWindowId windowId);
void hideWindowTitleBarButtons(PlatformWindowId windowId);
// Hides the cursor over the program's windows once, shows it once.
void setCursorHidden(bool hidden);

// Logs "Memory used by KelmoraConference(MB): %s" and "CPU Percentage: %s"
// from /proc/self.
void getMemoryUsage();
