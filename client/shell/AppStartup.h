#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

// The start-up state of the process (GUI thread only, no lock needed).
struct StartupState {
    bool appLaunched = false;   // a start path has opened its window
    QString launchUrl;          // last file-open URL (or path) before launch
    QString ssoIdpToken;        // base64 text handed to the home window
    QString ssoUserEmail;
    QString ssoIdpId;
    QPointer<QWidget> homeDialog;
    QPointer<QWidget> remotePresenterWindow;
};

StartupState &startupState();
// Back to the initial state (tests; the windows are not deleted).
void resetStartupState();

// Switches high-DPI scaling off and records "EnableHighDpiScaling" = false.
// Call before the application object exists.
void disableHighDpiScaling();

// Opens the home window, with the single-sign-on credentials when sso is true.
void launchHomeDialog(bool sso);
// Reads "idptoken", "useremail" and "idp" from the URL in arguments[1];
// true when a token is present.
bool parseSsoLaunchUrl(const QStringList &arguments);
// Starts the remote-presenter mode from the URL in arguments[1].
void launchRemotePresenter(const QStringList &arguments);

// The resume path after an automatic update (fewer than two arguments):
// migrates the legacy hand-over store and resumes a remote-presenter session
// or a single sign-on that was under way.
void resumeAfterUpdate();
// The launch-URL path (two or more arguments).
void launchFromUrlArgument(const QStringList &arguments);

// Runs the start path for arguments; returns true when the launch timer is
// needed (no window opened and fewer than two arguments).
bool runStartPath(const QStringList &arguments);

// The URL with the values of its secret query items ("token", "idptoken")
// replaced by "*****", for the log.
QString maskedLaunchUrl(const QString &url);
