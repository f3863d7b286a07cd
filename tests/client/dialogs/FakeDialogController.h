/*
 * Stands in for the session controller in the dialog tests. A dialog's calls end in public lists
 * and counters that the test reads afterwards, and nothing is answered: the test emits the
 * inherited signals itself when it wants a reply. The constructor registers the object as the
 * current instance and the destructor clears it, so it has to be created before the dialogs that
 * use it and outlive them.
 */
#pragma once

#include <QStringList>

#include "DialogController.h"

// Test-only controller behind the dialogs' seam: records the calls the
// dialogs make and lets a test emit the controller's signals.
class FakeDialogController : public DialogController {
    Q_OBJECT
public:
    // Only one can be registered at a time: a second one would replace the first, and its
    // destruction would leave no instance at all.
    FakeDialogController() { setInstance(this); }
    ~FakeDialogController() override { setInstance(nullptr); }

    // The arguments of one sign-in call, kept in the order the calls came. The kind starts at -1
    // and is overwritten by the value passed.
    struct AccountRequest {
        QString user, password, token;
        int kind = -1;
    };
    QList<AccountRequest> accountRequests;
    QStringList idpLookups;
    QStringList webViews;
    QStringList recoveries;
    int clearRequestCount = 0;
    // Set by a test to choose what isVideoCallActive() answers.
    bool videoCallActive = false;

    void getAccountDetails(QString user, QString password, QString token, int kind) override
    {
        accountRequests.append({user, password, token, kind});
    }
    void clearRequestInProgress() override { ++clearRequestCount; }
    void getIDPInfo(QString email) override { idpLookups.append(email); }
    void displayWebView(QString id) override { webViews.append(id); }
    void recoverPasswordfromUsername(QString user) override { recoveries.append(user); }
    bool isVideoCallActive() override { return videoCallActive; }

    // The calls from here on are accepted and leave no trace, so a test cannot tell whether they
    // were made.
    void fileDownload(const QString &, const QString &) override {}
    void fileDownloadAbort() override {}
    void setUpdateInProgress(bool) override {}
    void uploadCrashLog(const QString &, const QString &) override {}
    void on_hotKeyPressed() override {}
    void on_hotKeyForRemotePresenter() override {}
    void emitHandleLockScreen() override {}
    void handleUnlockScreen() override {}
    void emitHandleSleepMode() override {}
    void emitHandleWakeupMode() override {}
    void emitSwitchUser() override {}
    void emitSwitchUserRecovered() override {}
};
