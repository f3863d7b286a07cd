#pragma once

#include <QString>

#include "SessionControllerLink.h"
#include "tandrel/RestTypes.h"

// What the login and common dialogs need of the session controller, on top
// of what the shell needs (SessionControllerLink, which carries
// sig_escapeKeyPressed()).
//
// The session controller (the KelmoraConference singleton) derives from this
// interface and registers itself with SessionControllerLink::setInstance()
// when it is created; the dialogs take instance() in their constructors.
// Before a controller exists instance() is null and the dialogs neither
// connect nor call anything. GUI thread only.
class DialogController : public SessionControllerLink {
    Q_OBJECT
public:
    using SessionControllerLink::SessionControllerLink;

    // The registered controller when it serves the dialogs, else null.
    static DialogController *instance();

    // Starts the account request; the answer arrives as sig_getAccountsSuccess
    // or (kind 0) sig_getAccountsError.
    virtual void getAccountDetails(QString user, QString password, QString token, int kind) = 0;
    // Clears the sign-in request-in-progress flag.
    virtual void clearRequestInProgress() = 0;
    // Looks up the identity provider of a work e-mail address; an answer with
    // HTTP 200 or 204 arrives as sig_idpInfoReceived.
    virtual void getIDPInfo(QString email) = 0;
    // Hands the identity provider id to the single sign-on flow.
    virtual void displayWebView(QString identityProviderId) = 0;
    // Asks the service to mail a password recovery link; every answer
    // arrives as sig_passwordLinkcomplete.
    virtual void recoverPasswordfromUsername(QString user) = 0;
    // True while the video call window is shown.
    virtual bool isVideoCallActive() = 0;

    // The join choice of the "Ready to join?" dialog. Neutral answers until
    // a controller with computer audio overrides them.
    virtual bool isVOIPEnabled() const { return false; }
    virtual bool isVideoCallEnabled() const { return false; }
    // Refreshes the sound devices: > 0 both kinds present, 0 none (or audio
    // not ready), -1 no microphone, -2 no speaker.
    virtual int getAudioDevCount() { return 0; }
    virtual void emitDisplayJoinByPhone() {}
    virtual void displayComputerAudioSettingsDialog(bool, bool) {}

signals:
    void sig_getAccountsSuccess(QString text);
    void sig_getAccountsError(QString text);
    void sig_idpInfoReceived(IDPResponse response);
    void sig_passwordLinkcomplete(ServerResponse response);
    void sig_unhideAllWindows(bool unhide);
};

