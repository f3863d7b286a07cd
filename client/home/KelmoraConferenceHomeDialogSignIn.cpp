// The home window's road from launch to a running meeting: start-up checks,
// version prompts, single sign-on and the sign-in itself.
#include "KelmoraConferenceHomeDialog.h"
#include "ui_KelmoraConferenceHomeDialog.h"

#include "AlertDialog.h"
#include "BillingCodeDialog.h"
#include "ConfigFileParser.h"
#include "DialogSupport.h"
#include "HomeLog.h"
#include "KelmoraConference.h"
#include "Loginscreen.h"
#include "NetworkInterface.h"
#include "PreloaderDialog.h"
#include "QuickTourDialog.h"
#include "Utilities.h"
#include "VersionController.h"
#include "VersionUpdateDialog.h"
#include "WebViewSSOMac.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QSettings>
#include <QTimer>
#include <QUuid>

namespace {

const QString kConfigMissing = QStringLiteral("Kelmora Conference configuration\n file not found");
const QString kNoInternet = QStringLiteral("Unable to connect to the Internet.\nPlease check and try again.");
const QString kProxyCheck =
    QStringLiteral("Unable to connect to meeting server.\nPlease check proxy server settings\nand try again.");

// A key that was not stored reads as false, so the remembered login and the quick tour stay off
// until something switches them on.
bool settingBool(const char *key)
{
    return DialogSupport::settings()->value(QString::fromLatin1(key), false).toBool();
}

}  // namespace

// The entry to start-up. After an update it settles the preferences and reports the outcome before
// going on; on an ordinary launch it starts a version check, whose answer arrives in
// on_VersionCheck() or on_VersionCheckFailed().
void KelmoraConferenceHomeDialog::showLoginDialog()
{
    bool notify = true;
    if (utilities->checkAutoUpdateComplete(notify)) {
        // Defaults go in first and the saved preferences over them; the other way round the user's
        // values would be lost.
        utilities->setDefaultPreferences();
        const QString previous = utilities->restorePreferencesAfterUpdate();
        const QString running = QCoreApplication::applicationVersion();
        // The restored preferences name the version that saved them. If that is still the running
        // one, the update did not take hold.
        const bool failed = previous == running;
        if (failed)
            HOME_LOG(INFO, "UPDATE_FAILED_MSG %s %s", qPrintable(previous), qPrintable(running));
        if (notify) {
            AlertDialog *alert = new AlertDialog(alertParent(), 216, 342);
            alert->setTitle(failed ? QStringLiteral("Update Failed") : QStringLiteral("Update Completed"));
            alert->setImage(failed ? ALERT_CONNECTION_ERROR : ALERT_INFO);
            alert->placeWindow();
            alert->setDescription(QString());
            alert->isCenterButton(true);
            alert->setTitleOnlyLayout();
            alert->exec();
            alert->deleteLater();
        }
        // After a successful update the version check is skipped. After a failed one
        // continueStartup() checks again, so the update can be offered once more.
        continueStartup(!failed);
        return;
    }
    if (!isConfigFileReadable())
        showConfigFileAlert();
    createVersionController();
    showPreloaderBelow();
    versionController->checkForUpdate();
}

// Waits for the answer and then only queues the quit, so the lines after the call in
// showLoginDialog() and continueStartup() still run.
void KelmoraConferenceHomeDialog::showConfigFileAlert()
{
    AlertDialog *alert = new AlertDialog(alertParent(), 216, 342);
    alert->setTitle(QStringLiteral("Error"));
    alert->setImage(ALERT_CONNECTION_ERROR);
    alert->placeWindow();
    alert->setDescription(kConfigMissing);
    alert->isCenterButton(true);
    alert->exec();
    alert->deleteLater();
    // Goes through a zero timer because quit() has no effect while the application's event loop is
    // not running yet, which can be the case during start-up.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

// Expects that no controller exists, as the pointer is overwritten without a test. The controller
// has no parent; on_VersionCheck() releases it.
void KelmoraConferenceHomeDialog::createVersionController()
{
    versionController = new VersionController(nullptr);
    connect(versionController, &VersionController::sig_VersionCheck, this, &KelmoraConferenceHomeDialog::on_VersionCheck);
    connect(versionController, &VersionController::sig_VersionCheckFailed, this,
            &KelmoraConferenceHomeDialog::on_VersionCheckFailed);
}

// With versionChecked true this picks the way to sign in; with false it first asks for the
// version. An answer without an update link comes back here with true, so the check does not go
// round in circles.
void KelmoraConferenceHomeDialog::continueStartup(bool versionChecked)
{
    if (versionChecked) {
        // A single sign-on token wins over a remembered login. The answer comes to
        // on_validateIDPToken().
        if (!ssoIdpToken.isEmpty()) {
            conference->validateIDPToken(ssoIdpToken, ssoIdp);
            return;
        }
        if (settingBool("RememberMe")) {
            QString user;
            QString password;
            utilities->readLoginInfoFromSetting(user, password);
            // The remembered login fills user and password and leaves the credential empty; single
            // sign-on does the reverse in on_validateIDPToken().
            conference->getAccountDetails(user, password, QString(), 0);
            showPreloaderBelow();
            return;
        }
        hidePreloader();
        displayLoginDialog();
        return;
    }
    if (!isConfigFileReadable()) {
        hidePreloader();
        showConfigFileAlert();
    }
    if (!versionController)
        createVersionController();
    showPreloaderBelow();
    versionController->checkForUpdate();
}

// The place every failed or cancelled sign-in returns to, so it may run many times in one program
// run. It therefore resets the per-meeting flags and closes alerts left from an earlier attempt
// before showing the dialog, which it reuses if it still exists.
void KelmoraConferenceHomeDialog::displayLoginDialog()
{
    HOME_LOG(INFO, "displayLoginDialog");
    DialogSupport::settings()->setValue(QStringLiteral("MeetingNotification"), 0);
    timeLimitAlertShown = false;
    quitApplication = true;
    shareErrorShown = false;
    // Lets on_LoginCompleted() show the quick tour after this sign-in, if the setting asks for it.
    quickTourAllowed = true;
    closeWindow(endMeetingAlert);
    closeWindow(serverErrorAlert);
    closeWindow(activeMeetingDetectedAlert);
    closeWindow(removedByServerAlert);
    closeWindow(restApiErrorAlert);
    if (!loginDialog)
        loginDialog = new Loginscreen(this);
    loginDialog->placeWindow();
    loginDialog->showLoginScreen();
    loginDialog->setModal(true);
    loginDialog->show();
    loginDialog->raise();
    loginDialog->activateWindow();
    loginDialog->displayErrorMessage(loginErrorText);
    // Each error is shown once; without this the next opening, after a cancelled billing code for
    // example, would repeat an old message.
    loginErrorText.clear();
    // The dialog can be reused while this line runs at each opening, so the connection must be
    // unique or one close would be handled several times.
    connect(loginDialog, &Loginscreen::sig_destroyLoginWindow, this, &KelmoraConferenceHomeDialog::on_destroyLoginWindow,
            Qt::UniqueConnection);
}

void KelmoraConferenceHomeDialog::destroyLoginDialog()
{
    HOME_LOG(INFO, "destroyLoginDialog");
    closeWindow(loginDialog);
}

void KelmoraConferenceHomeDialog::on_destroyLoginWindow()
{
    HOME_LOG(INFO, "on_destroyLoginWindow");
    destroyLoginDialog();
}

void KelmoraConferenceHomeDialog::on_LoginError(QString error)
{
    HOME_LOG(INFO, "on_LoginError");
    // Must be set before displayLoginDialog(), which shows the text and then clears it.
    loginErrorText = error;
    hidePreloader();
    displayLoginDialog();
}

void KelmoraConferenceHomeDialog::on_getAccountsAPISuccess(QString)
{
    showPreloaderBelow();
}

void KelmoraConferenceHomeDialog::on_BillingCodeRequired()
{
    hidePreloader();
    destroyLoginDialog();
    displayBillingCodeDialog();
}

// Blocks in exec() until the user answers. An accepted code goes to the conference and the sign-in
// continues; anything else leads back to the login dialog.
void KelmoraConferenceHomeDialog::displayBillingCodeDialog()
{
    HOME_LOG(INFO, "displayBillingCodeDialog");
    billingCodeDialog = new BillingCodeDialog(this);
    billingCodeDialog->setModal(true);
    const int result = billingCodeDialog->exec();
    if (result == QDialog::Accepted) {
        showPreloaderBelow();
        // The code is read straight from the dialog, so this has to happen before the dialog is
        // deleted below.
        conference->setBillingCode(billingCodeDialog->billingCode);
    } else {
        hidePreloader();
        displayLoginDialog();
    }
    billingCodeDialog->hidePreloader();
    delete billingCodeDialog;
    billingCodeDialog = nullptr;
}

void KelmoraConferenceHomeDialog::on_BillingCodeUpdated()
{
    showPreloaderBelow();
}

void KelmoraConferenceHomeDialog::on_BillingCodeCancelled()
{
    hidePreloader();
    displayLoginDialog();
}

// --- a meeting already running at another client of the account --------------

void KelmoraConferenceHomeDialog::on_MeetingAlreadyInProgress(bool pending, bool mayJoin)
{
    // While the check is pending mayJoin is not looked at. The alert is shown without blocking, so
    // the later report with pending false can arrive and take it down.
    if (pending) {
        HOME_LOG(INFO, "Active meeting detected. \nPlease wait... ");
        hidePreloader();
        activeMeetingDetectedAlert = makeAlert(alertParent(), QStringLiteral("Warning"), ALERT_WARNING,
                                               QStringLiteral("Active meeting detected. \nPlease wait... "), false);
        activeMeetingDetectedAlert->showPreloader(false);
        activeMeetingDetectedAlert->show();
        return;
    }
    if (activeMeetingDetectedAlert) {
        activeMeetingDetectedAlert->hide();
        delete activeMeetingDetectedAlert;
        activeMeetingDetectedAlert = nullptr;
    }
    if (mayJoin) {
        showPreloaderBelow();
        return;
    }
    HOME_LOG(INFO, "Active Meeting confirmed. \nUnable to start Meeting");
    // exec() keeps handling events, so a second report can come in while this alert is open. It
    // then finds the pointer set, raises no second alert and goes on to quitMeeting().
    if (!activeMeetingConfirmedAlert) {
        activeMeetingConfirmedAlert = makeAlert(this, QStringLiteral("Warning"), ALERT_WARNING,
                                                QStringLiteral("Active Meeting confirmed. \nUnable to start Meeting"),
                                                true);
        activeMeetingConfirmedAlert->exec();
        activeMeetingConfirmedAlert->deleteLater();
        activeMeetingConfirmedAlert = nullptr;
    }
    quitMeeting(kQuitLocal, true);
}

// The user's answer and the timer compete for one decision. Whichever first sets
// meetingRequestAnswered under the lock acts on it, and the other leaves. Accepting ends this
// meeting, declining reports false to the conference and keeps it, and silence until the timer
// fires counts as accepting.
void KelmoraConferenceHomeDialog::on_MeetingRequestReceived()
{
    HOME_LOG(INFO, "on_MeetingRequestReceived");
    activeMeetingDetectedTimer = makeRepeatingTimer(m_timings.meetingRequestAnswerMs,
                                                    &KelmoraConferenceHomeDialog::on_activeMeetingDetectedTimerExpired);
    {
        // Reset before exec() begins, so the timer cannot meet the answer to an earlier request.
        // The lock covers only the flag and is released before the question opens, since the
        // timer's slot takes the same lock while exec() waits.
        QMutexLocker locker(&meetingRequestLock);
        meetingRequestAnswered = false;
    }
    meetingRequestAlert = makeAlert(alertParent(), QStringLiteral("End this meeting?"), ALERT_WARNING,
                                    QStringLiteral("Meeting is attempted at another location."), false);
    const int result = meetingRequestAlert->exec();
    {
        QMutexLocker locker(&meetingRequestLock);
        if (meetingRequestAnswered)
            return;  // the timer answered while the question was open
        meetingRequestAnswered = true;
    }
    // The user was first, so the repeating timer has to be stopped or it would fire again later.
    if (activeMeetingDetectedTimer) {
        activeMeetingDetectedTimer->stop();
        activeMeetingDetectedTimer->deleteLater();
        activeMeetingDetectedTimer = nullptr;
    }
    if (meetingRequestAlert)
        meetingRequestAlert->deleteLater();
    meetingRequestAlert = nullptr;
    showPreloaderBelow();
    if (result == QDialog::Accepted) {
        quitMeeting(kQuitRemoveUser, true);
        return;
    }
    // The meeting goes on, so the busy indicator shown a moment ago is taken down again.
    hidePreloader();
    conference->meetingRequestStatus(false);
}

void KelmoraConferenceHomeDialog::on_activeMeetingDetectedTimerExpired()
{
    {
        // Returning here means that the user's answer came first and on_MeetingRequestReceived()
        // does the rest.
        QMutexLocker locker(&meetingRequestLock);
        if (meetingRequestAnswered)
            return;
        meetingRequestAnswered = true;
    }
    if (meetingRequestAlert) {
        // Makes the waiting exec() return. Its result no longer matters, because
        // on_MeetingRequestReceived() finds the flag set and leaves without a second
        // quitMeeting(). The alert is released with deleteLater(), as its exec() is still on the
        // call stack.
        meetingRequestAlert->done(QDialog::Accepted);
        meetingRequestAlert->deleteLater();
        meetingRequestAlert = nullptr;
    }
    if (activeMeetingDetectedTimer) {
        activeMeetingDetectedTimer->stop();
        activeMeetingDetectedTimer->deleteLater();
        activeMeetingDetectedTimer = nullptr;
    }
    quitMeeting(kQuitRemoveUser, true);
}

// --- the first meeting details ------------------------------------------------

void KelmoraConferenceHomeDialog::on_LoginCompleted(QString)
{
    conference->resetMeetingState();
    on_conferenceStarted();
    createChatDialog();
    const bool quickTour = settingBool("ShowQuickTourOnStart");
    HOME_LOG(INFO, "on_LoginCompleted quickTour [%d]", quickTour ? 1 : 0);
    const bool customInfo = !conference->getMeetingCustomInfo().customInfo.isEmpty();
    // Without the tour the next window is chosen at once: the custom call information if the
    // meeting has any, otherwise the call selection. With the tour that choice is put off until
    // on_closeQuickTourDialog().
    if (!quickTour) {
        if (customInfo) {
            hidePreloader();
            showCustomConferenceCallInfo();
        } else {
            showPreloaderBelow();
            displayCallSelectionDialog();
        }
    } else if (quickTourAllowed) {
        hidePreloader();
        if (!quickTourDialog)
            quickTourDialog = new QuickTourDialog(this);
        quickTourDialog->placeWindow();
        quickTourDialog->setModal(true);
        quickTourDialog->show();
        // Unique because a tour dialog that still exists is shown again instead of being created
        // anew.
        connect(quickTourDialog, &QuickTourDialog::sig_closeQuickTourDialog, this,
                &KelmoraConferenceHomeDialog::on_closeQuickTourDialog, Qt::UniqueConnection);
    } else if (!customInfo) {
        showPreloaderBelow();
        displayCallSelectionDialog();
    }
}

// Makes the choice on_LoginCompleted() put off, reading the custom information again now that the
// tour is over.
void KelmoraConferenceHomeDialog::on_closeQuickTourDialog()
{
    closeWindow(quickTourDialog);
    if (!conference->getMeetingCustomInfo().customInfo.isEmpty()) {
        hidePreloader();
        showCustomConferenceCallInfo();
    } else {
        showPreloaderBelow();
        displayCallSelectionDialog();
    }
}

void KelmoraConferenceHomeDialog::on_conferenceStarted()
{
    // Only a state above 0 gives the locked look; 0 and negative values show the meeting as
    // unlocked.
    setLockLook(meetingLockState > 0);
    ui->PresenceStatus->setToolTip(QStringLiteral("Lock/UnLock"));
}

// --- version prompts ----------------------------------------------------------

void KelmoraConferenceHomeDialog::on_VersionCheck(QString latestVersionLink, bool isUpdateMandatory)
{
    // The controller serves a single check. It is disconnected so no further signal reaches this
    // window, and deleted later because this slot may be running inside the controller's own
    // signal. The null pointer tells continueStartup() to create a new one.
    if (versionController) {
        disconnect(versionController, nullptr, this, nullptr);
        versionController->deleteLater();
        versionController = nullptr;
    }
    hidePreloader();
    // An empty link means there is nothing to update to, so start-up goes on. Otherwise it waits
    // for the answer in the update dialog.
    if (latestVersionLink.isEmpty()) {
        continueStartup(true);
        return;
    }
    showVersionUpdateDialog(latestVersionLink, isUpdateMandatory);
}

void KelmoraConferenceHomeDialog::showVersionUpdateDialog(QString latestVersionLink, bool isUpdateMandatory)
{
    // If the dialog already exists, the new link and the mandatory flag are not used; the open one
    // is simply shown again.
    if (!versionUpdateDialog) {
        updateCancelled = false;
        versionUpdateDialog = new VersionUpdateDialog(this, latestVersionLink, isUpdateMandatory);
        connect(versionUpdateDialog, &VersionUpdateDialog::sig_versionUpdateCancel, this,
                &KelmoraConferenceHomeDialog::on_ApplicationVersionUpdateCancel);
    }
    versionUpdateDialog->setModal(true);
    versionUpdateDialog->show();
}

// A failed check is final: the user gets a reason and the program quits instead of going on to the
// sign-in.
void KelmoraConferenceHomeDialog::on_VersionCheckFailed(int status)
{
    hidePreloader();
    NetworkInterface *network = NetworkInterface::getInstance();
    // Any status other than 0, or a working network, gives the general message. Status 0 without a
    // network blames the connection, and with a proxy enabled it points to the proxy settings.
    if (status != 0 || network->isNetworkAvailable()) {
        runModalAlert(QStringLiteral("Warning"), ALERT_WARNING, QStringLiteral("Kelmora Conference update check failed"));
    } else {
        HOME_LOG(ERROR, "Unable to connect to the Internet.\nPlease check and try again.");
        runModalAlert(QStringLiteral("Warning"), ALERT_WARNING,
                      network->getProxyConfiguration().enabled ? kProxyCheck : kNoInternet);
    }
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void KelmoraConferenceHomeDialog::on_ApplicationVersionUpdateComplete(int status)
{
    HOME_LOG(INFO, "on_ApplicationVersionUpdateComplete");
    // A download can still finish after the user cancelled. Its result is dropped, since start-up
    // has already moved on or the program is quitting.
    if (updateCancelled)
        return;
    hidePreloader();
    // Only 200 and 204 count as a finished download. With 404, for example, the dialog closes, the
    // user is told and the program quits.
    if (status != 200 && status != 204) {
        closeWindow(versionUpdateDialog);
        HOME_LOG(ERROR, "setup download failed");
        runModalAlert(QStringLiteral("Warning"), ALERT_WARNING, QStringLiteral("Unable to download Kelmora Conference\nupdate"));
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return;
    }
    {
        auto settings = DialogSupport::settings();
        // Written only after a successful download, so a failed or cancelled one leaves neither
        // flag behind for the next launch.
        settings->setValue(QStringLiteral("AutoUpdateComplete"), 1);
        settings->setValue(QStringLiteral("ShowUpdateNotification"), 1);
        if (!ssoIdpToken.isEmpty()) {
            // The hand-over keeps the single sign-on token like every other
            // secret of the store: through the machine-bound cipher.
            settings->setValue(QStringLiteral("IDPToken"), utilities->encryptWithMachineKey(ssoIdpToken));
            settings->setValue(QStringLiteral("IDPEmail"), ssoUserEmail);
            settings->setValue(QStringLiteral("IDPID"), ssoIdp);
        }
    }
    utilities->backupPreferencesForUpdate();
    // The program never runs the downloaded package: the update dialog stays
    // up telling the user where it was saved, and closing it ends the program.
    setupDownloaded = true;
    if (versionUpdateDialog)
        versionUpdateDialog->on_setupDownloaded(status);
}

void KelmoraConferenceHomeDialog::on_ApplicationVersionUpdateCancel(bool quit)
{
    HOME_LOG(INFO, "on_ApplicationVersionUpdateCancel");
    hidePreloader();
    // Set before anything else can react, so that on_ApplicationVersionUpdateComplete() ignores a
    // result still on its way.
    updateCancelled = true;
    closeWindow(versionUpdateDialog);
    // Once the setup has been downloaded, closing the dialog ends the program even when quit is
    // false. Without a download, a plain cancel carries on with the running version.
    if (quit || setupDownloaded) {
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return;
    }
    continueStartup(true);
}

// --- single sign-on -------------------------------------------------------------

QString KelmoraConferenceHomeDialog::ssoPageAddress() const
{
    const QString email = DialogSupport::settings()->value(QStringLiteral("SSOUserEmail")).toString();
    const QString loginUrl =
        ConfigFileParser::getInstance()->getConfigElementsValue(QStringLiteral("TandrelSettings"), QStringLiteral("SSOLoginURL"));
    // The address carries the current token, so on_displayWebView() has to create the token before
    // it asks for the page.
    return WebViewSSOMac::loginPageAddress(loginUrl, ssoIdpToken, email, ssoIdp);
}

// Starts single sign-on in a web page. The page and the repeated validation share one fresh token:
// once the user has signed in on the page, validating that token yields an e-mail address and
// on_validateIDPToken() finishes the sign-in.
void KelmoraConferenceHomeDialog::on_displayWebView(QString idp)
{
    HOME_LOG(INFO, "on_DisplayWebView");
    HOME_LOG(INFO, "destroyLoginDialog");
    closeWindow(loginDialog);
    // toString() keeps the curly braces, which makes the token 38 characters long.
    ssoIdpToken = QUuid::createUuid().toString();
    ssoIdp = idp;
    if (!ssoWebViewDialog) {
        ssoWebViewDialog = new WebViewSSOMac(this);
        ssoWebViewDialog->openUrl(ssoPageAddress());
        ssoWebViewDialog->setModal(true);
        ssoWebViewDialog->show();
        ssoWebViewDialog->raise();
        ssoWebViewDialog->activateWindow();
        connect(ssoWebViewDialog, &WebViewSSOMac::sig_webviewMacClosed, this, &KelmoraConferenceHomeDialog::on_webViewClose);
    }
    // Validates once immediately and then at each timer tick. An existing timer is kept, so two
    // polls do not run side by side.
    if (!ssoLoginCheckTimer) {
        conference->validateIDPToken(ssoIdpToken, ssoIdp);
        ssoLoginCheckTimer = makeRepeatingTimer(m_timings.ssoLoginCheckMs,
                                                &KelmoraConferenceHomeDialog::on_ssoLoginCheckTimerExpired);
    }
}

// Sets no limit on the number of attempts. The polling ends in closeWebViewMac(), when the token
// is confirmed, when the user turns out to be unknown or when the page is closed.
void KelmoraConferenceHomeDialog::on_ssoLoginCheckTimerExpired()
{
    conference->validateIDPToken(ssoIdpToken, ssoIdp);
}

void KelmoraConferenceHomeDialog::on_validateIDPToken(SSOUser user)
{
    HOME_LOG(INFO, "on_validateIDPToken");
    // The sign-in credential is the Base64 form of "0:" followed by the token; a token "abc" would
    // give "MDphYmM=".
    const QString credential = QString::fromLatin1((QStringLiteral("0:") + ssoIdpToken).toUtf8().toBase64());
    const QString email = QString::fromStdString(user.IDPUserEmail);
    // A filled e-mail address is the only sign of success used here; the description is read just
    // for failures.
    if (!email.isEmpty()) {
        HOME_LOG(INFO, "Validation of IDPToken successful");
        // Stops the polling before the account request, so the timer does not keep asking about a
        // token that is already confirmed.
        closeWebViewMac();
        utilities->writeLoginInfoToSetting(email.toLower(), credential);
        // What was just stored is a single sign-on credential, not a password. With 0 here the
        // next continueStartup() does not send it as a remembered login.
        DialogSupport::settings()->setValue(QStringLiteral("RememberMe"), 0);
        conference->getAccountDetails(QString(), QString(), credential, 0);
        return;
    }
    const QString description = QString::fromStdString(user.Response.Description);
    HOME_LOG(ERROR, "Validation of IDPToken failed - %s", qPrintable(description));
    // Any other failure leaves the page and the polling alone, because the user may simply not
    // have finished signing in. The comparison is exact, so the text must keep the server's
    // wording.
    if (description != QLatin1String("SSO User does not exists"))
        return;
    closeWebViewMac();
    HOME_LOG(INFO, "on_LoginError");
    loginErrorText = QStringLiteral("Kelmora Conference user does not exists for this SSO user");
    hidePreloader();
    displayLoginDialog();
}

void KelmoraConferenceHomeDialog::on_webViewClose()
{
    closeWebViewMac();
}

void KelmoraConferenceHomeDialog::closeWebViewMac()
{
    MeetingInterface::LogMessage(INFO, "tandrelhomedialog", "closeWebViewMac", __LINE__, "on_webviewMacClosed");
    closeWindow(ssoWebViewDialog);
    // There may be no timer: a token handed in through setSSOLoginCredentials() is validated
    // without a page or polling. Setting the pointer to null lets the next on_displayWebView()
    // start a new poll.
    if (ssoLoginCheckTimer) {
        ssoLoginCheckTimer->stop();
        delete ssoLoginCheckTimer;
        ssoLoginCheckTimer = nullptr;
    }
}

// Takes over a sign-in made elsewhere. It has to run before continueStartup(true), which looks at
// the token to choose the way in; an empty token leaves the ordinary login in force.
void KelmoraConferenceHomeDialog::setSSOLoginCredentials(QString token, QString email, QString idp)
{
    MeetingInterface::LogMessage(INFO, "tandrelhomedialog", "setSSOLoginCredentials", __LINE__, "SSOLogin");
    const QByteArray decoded = QByteArray::fromBase64(token.toUtf8());
    // The decoded text ends at its first zero byte, if there is one. "abc" followed by two zero
    // bytes has size 5 and the first zero at 3, so "abc" remains; without a zero byte the whole
    // text is kept.
    ssoIdpToken = QString::fromUtf8(decoded.left(decoded.indexOf('\0') < 0 ? decoded.size() : decoded.indexOf('\0')));
    ssoUserEmail = email;
    ssoIdp = idp;
}
