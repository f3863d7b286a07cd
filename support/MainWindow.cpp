/*
 * Drives one crash report as a chain of slots: the constructor or the submit button asks for the
 * account details, the answer starts the zip task on a pool thread, its completion starts the
 * upload, and the upload's answer deletes the zip and closes the window. A failed sign-in breaks
 * the chain and, with the form in use, leads back to it. The flag closing stops the chain between
 * steps, so a closing window starts no new work. A non-null zipWatcher and the facade's
 * hasRequestsInFlight() tell what is still running; closeEvent and the destructor wait on both
 * before they clean up.
 */
#include "MainWindow.h"

#include "AlertDialog.h"
#include "ConfigFileParser.h"
#include "CrashReportFolder.h"
#include "FramelessFrame.h"
#include "ImagesResource.h"
#include "PlatformUtilities.h"
#include "PrivacyPolicy.h"
#include "SettingsStores.h"
#include "Utilities.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent>

namespace {

constexpr const char *kSourceName = "mainwindow";
const QString kSupportGroup = QStringLiteral("TandrelSupportSettings");
const QString kDisplayCrashDialog = QStringLiteral("DisplayCrashDialog");

// The %1 is a placeholder for the focus outline colour, which applyLook fills in with arg(). The
// same holds for the link style below; the text box style has none and is used as it stands.
const char *const kRadioStyle =
    "QRadioButton{color:white;background:transparent;}"
    "QRadioButton::indicator{width:16px;height:16px;}"
    "QRadioButton::indicator:checked{image:url(:/Images/images/radio_active.png);}"
    "QRadioButton::indicator:unchecked{image:url(:/Images/images/radio_default.png);}"
    "QRadioButton::indicator:unchecked:hover{image:url(:/Images/images/radio_hover.png);}"
    "QRadioButton:focus{outline:0.5px solid %1;border-radius:5px;}"
    "QToolTip{background-color:white;color:black;}";
const char *const kLinkStyle =
    "QPushButton{color:white;background:transparent;border:none;text-align:center;}"
    "QPushButton:focus{outline:0.5px solid %1;border-radius:5px;}"
    "QToolTip{background-color:white;color:black;}";
const char *const kTextBoxStyle =
    "QPlainTextEdit{background:white;color:black;}"
    "QScrollBar:vertical{width:8px;border:1px solid white;background:transparent;margin:5px 0 5px 0;}"
    "QScrollBar::handle:vertical{background:rgb(2,79,130);min-height:10px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}";

} // namespace

// Text that is no number becomes 0 and so ends up as Show, as does a number outside the modes: "2"
// gives SendSilently, while "", "abc" and "7" give Show. A missing or damaged setting therefore
// shows the form instead of sending or dropping a report unasked.
int MainWindow::displayModeFor(const QString &text)
{
    const int value = text.toInt(nullptr, 10);
    return value == SendSilently || value == Quit ? value : Show;
}

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui_MainWindow)
{
    // Called before setupUi, which already loads a window icon from the ":/Images" resources.
    kcInitImages();
    ui->setupUi(this);
    backgroundFrame = FramelessFrame::apply(this, FramelessFrame::kDialogFlags);

    // Half the screen minus half the window centres it: a 517 x 574 window on a 1920 x 1080 screen
    // goes to x = 960 - 258 = 702 and y = 540 - 287 = 253.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    move(screen.width() / 2 - width() / 2, screen.height() / 2 - height() / 2);
    setWindowIcon(QIcon(QStringLiteral(":/Images/images/kelmoraconference-256x256.png")));

    FramelessFrame::setArialPixelSize(ui->title, 19);
    for (QWidget *widget : {static_cast<QWidget *>(ui->descriptionText), static_cast<QWidget *>(ui->subWindowTitle),
                            static_cast<QWidget *>(ui->editBoxLbl), static_cast<QWidget *>(ui->option1Lbl),
                            static_cast<QWidget *>(ui->option2Lbl), static_cast<QWidget *>(ui->option3Lbl),
                            static_cast<QWidget *>(ui->privacyPolicyButton),
                            static_cast<QWidget *>(ui->displayCrashButton)})
        FramelessFrame::setArialPixelSize(widget, 15);
    for (QWidget *link : {ui->privacyPolicyButton, ui->displayCrashButton}) {
        // Works on a copy of the button's current font, so the size set just above is kept and
        // only the underline is added.
        QFont font = link->font();
        font.setUnderline(true);
        link->setFont(font);
    }
    for (QLabel *label : {ui->title, ui->descriptionText, ui->subWindowTitle, ui->editBoxLbl})
        label->setStyleSheet(QString::fromLatin1(FramelessFrame::kWhiteText));
    qApp->setStyleSheet(QStringLiteral("QToolTip {font-family:Arial;font-size:12px;}"));

    ui->closeButton->move(10, 10);
    ui->title->move(ui->title->x() + 20, ui->title->y());
    ui->tandrelIcon->setIcon(QIcon(QStringLiteral(":/Images/images/kelmoraconference-48x48.png")));
    ui->tandrelIcon->setIconSize(QSize(48, 48));
    ui->tandrelIcon->setStyleSheet(QStringLiteral("border:none;background:transparent;"));
    ui->plainTextEdit->setFocus();

    Support::KelmoraConference::logLevel = INFO;
    utilities = Utilities::getInstance();
    conference = Support::KelmoraConference::getInstance();
    // Connected before the switch below can start a request, so that its answer finds a listener.
    connect(conference, &Support::KelmoraConference::sig_getAccountDetailsCompleted, this,
            &MainWindow::on_getAccountDetailsComplete);
    connect(conference, &Support::KelmoraConference::sig_loginError, this, &MainWindow::on_loginError);
    connect(conference, &Support::KelmoraConference::sig_crashLogSent, this, &MainWindow::on_crashLogSent);

    // Done before the mode is looked at, so the desktop picture comes back even when the program
    // then closes at once.
    restoreDesktopPicture();

    const QString setting = ConfigFileParser::getInstance()->getConfigElementsValue(kSupportGroup, kDisplayCrashDialog);
    Support::MeetingInterface::LogMessage(INFO, kSourceName, "MainWindow", __LINE__, "Crash Dialog Display Settings : %d",
                                          setting.toInt(nullptr, 10));
    displayMode = displayModeFor(setting);
    switch (displayMode) {
    case Quit:
        // Posted instead of called directly: the close then happens inside the event loop, where
        // closing the last window can end the program. A quit before the loop runs would have no
        // effect.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    // The window stays hidden, but the report takes the same path through the slots as a submitted
    // one. Its description is the empty text box, and on_crashLogSent shows no result in this
    // mode.
    case SendSilently: {
        createCrashReportDir();
        QString userName;
        QString password;
        utilities->readLoginInfoFromSetting(userName, password);
        conference->getAccountDetails(userName, password);
        return;
    }
    default:
        createCrashReportDir();
        show();
        break;
    }
    privacyDialog = nullptr;
    applyLook();
}

MainWindow::~MainWindow()
{
    // Must come before the form is deleted: on_createZip may still run during the wait and reads
    // the description from the text box. After a normal close nothing is pending and this returns
    // at once.
    waitForPendingWork();
    delete ui;
}

// The constructor calls this only for the visible form; the silent and quit modes return before
// it.
void MainWindow::applyLook()
{
    const QString focus = QString::fromLatin1(FramelessFrame::kFocusOutlineColor);
    FramelessFrame::stylePictureButton(ui->closeButton, QStringLiteral("close"), QStringLiteral("close_hover"),
                                       QString());
    FramelessFrame::stylePictureButton(ui->submitButton, QStringLiteral("submit_default"),
                                       QStringLiteral("submit_hover"), QString());
    FramelessFrame::stylePictureButton(ui->cancelButton, QStringLiteral("cancel_default"),
                                       QStringLiteral("cancel_hover"), QString());
    for (QRadioButton *radio : {ui->option1Lbl, ui->option2Lbl, ui->option3Lbl})
        radio->setStyleSheet(QString::fromLatin1(kRadioStyle).arg(focus));
    for (QPushButton *link : {ui->privacyPolicyButton, ui->displayCrashButton})
        link->setStyleSheet(QString::fromLatin1(kLinkStyle).arg(focus));
    ui->plainTextEdit->setStyleSheet(QString::fromLatin1(kTextBoxStyle));
    ui->plainTextEdit->setTabChangesFocus(true);
    ui->plainTextEdit->setFocus();
}

void MainWindow::restoreDesktopPicture()
{
    // A missing "DisableDesktopBackground" reads as false and leaves the desktop alone. Once the
    // flag is set, a missing "MonitorID" counts as 0.
    auto store = SettingsStores::open(SettingsStores::Store::Default);
    if (!store->value(QStringLiteral("DisableDesktopBackground"), false).toBool())
        return;
    setScreenWallpaper(store->value(QStringLiteral("MonitorID"), 0).toInt(), false,
                       store->value(QStringLiteral("WallpaperLocation")).toString());
}

// --- crash folder and zip ------------------------------------------------------

void MainWindow::createCrashReportDir()
{
    // The returned path is kept for removeCrashFolder. In Quit mode this never runs, the path
    // stays empty and nothing is deleted.
    crashFolderPath = CrashReportFolder::gather(utilities->getLogFilePath(), ConfigFileParser::configFilePath(),
                                                QDate::currentDate());
}

void MainWindow::createZip()
{
    // From here until on_createZip the non-null watcher marks the zip as running. It lives in the
    // GUI thread, so finished arrives there although the task ends on a pool thread.
    zipWatcher = new QFutureWatcher<void>(this);
    connect(zipWatcher, &QFutureWatcherBase::finished, this, &MainWindow::on_createZip);
    zipWatcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [this] { createZipThread(); }));
}

// Runs on a pool thread and therefore must not touch widgets. It leaves its results in members
// because the future carries no value.
void MainWindow::createZipThread()
{
    bool succeeded = false;
    const QString zip = createZipMAC(utilities->getLogFilePath(), QString::fromLatin1(CrashReportFolder::kFolderName),
                                     &succeeded);
    zipFilePath = zip;
    zipSucceeded = succeeded;
    Support::MeetingInterface::LogMessage(INFO, kSourceName, "createZipThread", __LINE__, "Zip File: %s%s",
                                          qUtf8Printable(zip), succeeded ? "" : " (failed)");
}

void MainWindow::on_createZip()
{
    zipWatcher->deleteLater();
    // Cleared first of all, since waitForPendingWork takes a null watcher to mean that the zip is
    // done.
    zipWatcher = nullptr;
    removeCrashFolder();
    // A failed zip may leave a partial archive; never send it.
    if (!zipSucceeded)
        QFile::remove(zipFilePath);
    // While closing, the chain ends here and closeEvent deletes the finished zip. Otherwise the
    // upload is started even after a failed zip: with the file gone it completes as failed, so the
    // user still gets a result and the window still closes.
    if (closing)
        return;
    conference->uploadCrashLog(zipFilePath, ui->plainTextEdit->toPlainText());
}

void MainWindow::removeCrashFolder()
{
    // The path is not cleared afterwards, so this can run twice, as on Cancel, where the handler
    // calls it and closeEvent calls it again. The folder may then already be gone.
    if (!crashFolderPath.isEmpty())
        CrashReportFolder::remove(crashFolderPath);
}

// --- submit and results ----------------------------------------------------------

void MainWindow::on_submitButton_clicked()
{
    // The digits are the DisplayMode values and take effect at the next start, because displayMode
    // itself is not changed: choosing option3Lbl stores "3", yet the present report is still sent.
    // The choice is stored before the sign-in, so it survives a failed request.
    QString value;
    if (ui->option3Lbl->isChecked())
        value = QStringLiteral("3");
    else if (ui->option2Lbl->isChecked())
        value = QStringLiteral("2");
    else if (ui->option1Lbl->isChecked())
        value = QStringLiteral("1");
    ConfigFileParser::getInstance()->setConfigElementsValue(kSupportGroup, kDisplayCrashDialog, value);

    // Hides the submit button among others, so a second request cannot be started while this one
    // runs.
    setBusy(true);
    QString userName;
    QString password;
    utilities->readLoginInfoFromSetting(userName, password);
    conference->getAccountDetails(userName, password);
}

void MainWindow::setBusy(bool busy)
{
    if (busy)
        FramelessFrame::playBusyAnimation(ui->preloaderAnimation);
    else
        ui->preloaderAnimation->hide();
    // The widgets are hidden, not just disabled, because the animation label lies lowest in the
    // stack and would be covered by option3Lbl and the text box. The close button is not in the
    // list and stays usable while busy.
    for (QWidget *widget : std::initializer_list<QWidget *>{
             ui->cancelButton, ui->displayCrashButton, ui->plainTextEdit, ui->pushButton_3, ui->privacyPolicyButton,
             ui->editBoxLbl, ui->option1Lbl, ui->option2Lbl, ui->option3Lbl, ui->submitButton, ui->line_2})
        widget->setVisible(!busy);
}

void MainWindow::on_getAccountDetailsComplete()
{
    // A close during the sign-in ends the chain here; otherwise the wait in closeEvent would go on
    // through a zip that nobody needs.
    if (closing)
        return;
    createZip();
}

void MainWindow::runAlert(const QString &title, int image, const QString &description, bool raise)
{
    // The call blocks in a nested event loop until the alert is dismissed. With delete-on-close
    // set, the alert is gone when exec returns, so the pointer must not be used after it.
    auto *alert = new AlertDialog(this);
    alert->setTitle(title);
    alert->setImage(static_cast<AlertType>(image));
    alert->setDescription(description);
    alert->isCenterButton(true);
    alert->setPos(1, x(), y(), width(), height());
    if (raise) {
        alert->raise();
        alert->activateWindow();
    }
    alert->setModal(true);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The window may be hidden meanwhile: dismissing the alert must not end the program.
    alert->setAttribute(Qt::WA_QuitOnClose, false);
    alert->exec();
}

void MainWindow::on_crashLogSent(pServerResponse response)
{
    // The zip is deleted whatever the answer was; there is no second attempt with the same file.
    if (QFile::exists(zipFilePath))
        QFile::remove(zipFilePath);
    if (displayMode == Show && !closing) {
        hide();
        // Both codes must match: HTTP 200 with StatusCode 0 still counts as failed, and so does a
        // null response or the HTTP 0 of a zip that was never sent.
        const bool sent = response && response->HttpResponseCode == 200 && response->StatusCode == 1;
        runAlert(QStringLiteral("Info"), ALERT_INFO,
                 sent ? QStringLiteral("Crash data uploaded on server successfully")
                      : QStringLiteral("Crash data upload on server failed"),
                 true);
    }
    removeCrashFolder();
    close();
}

void MainWindow::on_loginError(QString)
{
    if (closing)
        return;
    if (displayMode == Show)
        hide();
    runAlert(QStringLiteral("Error"), ALERT_CONNECTION_ERROR, QStringLiteral("Unable to connect to meeting server"),
             false);
    Support::MeetingInterface::LogMessage(ERROR, kSourceName, "on_loginError", __LINE__,
                                          "Unable to connect to meeting server");
    // With the form in use the user may submit again, so the crash folder is kept for the next
    // zip. In the silent mode there is no form to return to: the folder is removed and the program
    // ends.
    if (displayMode == Show) {
        show();
        setBusy(false);
        return;
    }
    removeCrashFolder();
    close();
}

// --- form controls ---------------------------------------------------------------

void MainWindow::on_cancelButton_clicked()
{
    removeCrashFolder();
    close();
}

void MainWindow::on_closeButton_clicked()
{
    removeCrashFolder();
    close();
}

// The form switches off Qt's own exclusivity, so clicking an option that is already checked would
// uncheck it and leave none selected. The last step checks it again: with option2Lbl checked, a
// click on it clears the other two and restores option2Lbl.
void MainWindow::selectOnly(QRadioButton *clicked)
{
    for (QRadioButton *radio : {ui->option1Lbl, ui->option2Lbl, ui->option3Lbl})
        if (radio != clicked)
            radio->setChecked(false);
    if (!clicked->isChecked())
        clicked->setChecked(true);
}

void MainWindow::on_option1Lbl_clicked() { selectOnly(ui->option1Lbl); }
void MainWindow::on_option2Lbl_clicked() { selectOnly(ui->option2Lbl); }
void MainWindow::on_option3Lbl_clicked() { selectOnly(ui->option3Lbl); }

void MainWindow::on_privacyPolicyButton_clicked()
{
    MakeWindowTopmost(winId(), 0);
    if (!privacyDialog) {
        privacyDialog = new PrivacyPolicy(this);
        // This window is hidden while the policy is open, so closing the policy would otherwise
        // count as closing the last window and end the program.
        privacyDialog->setAttribute(Qt::WA_QuitOnClose, false);
        connect(privacyDialog, &PrivacyPolicy::sig_destroyPrivacyScreen, this, &MainWindow::destroyPrivacyWindow);
    }
    privacyDialog->show();
    privacyDialog->raise();
    privacyDialog->activateWindow();
    hide();
}

// Runs from a signal of the dialog itself, so the dialog is deleted later; deleting it here would
// destroy the sender while it is still emitting.
void MainWindow::destroyPrivacyWindow()
{
    // A closed dialog is not reused.
    if (privacyDialog)
        privacyDialog->deleteLater();
    privacyDialog = nullptr;
    show();
}

void MainWindow::on_displayCrashButton_clicked()
{
    MakeWindowTopmost(winId(), 2);
    QDesktopServices::openUrl(QUrl::fromLocalFile(CrashReportFolder::pathIn(utilities->getLogFilePath())));
}

// --- window events -----------------------------------------------------------------

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    MakeWindowTopmost(winId(), 0);
    if (event->button() != Qt::LeftButton)
        return;
    // Keeps where in the window the button went down. With the window at (400, 200) and a press at
    // (500, 300) the offset is (100, 100); moving the mouse to (520, 310) then puts the window at
    // (420, 210).
    dragOffset = event->globalPos() - frameGeometry().topLeft();
    event->accept();
}

void MainWindow::mouseMoveEvent(QMouseEvent *event)
{
    // A move event has no button of its own, so the set of held buttons is tested here, unlike in
    // mousePressEvent.
    if (!(event->buttons() & Qt::LeftButton))
        return;
    move(event->globalPos() - dragOffset);
    event->accept();
}

void MainWindow::keyPressEvent(QKeyEvent *)
{
    // Keys reaching the window itself (Esc among them) do nothing.
}

void MainWindow::waitForPendingWork()
{
    // The zip task writes into this window and a request may still need the
    // proxy-login dialog: wait with the event loop running.
    QEventLoop loop;
    // One timer covers both kinds of work, so it does not matter which ends last. The lambda holds
    // references to the locals here, which is fine because the loop ends before they go away.
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!zipWatcher && !(conference && conference->hasRequestsInFlight()))
            loop.quit();
    });
    if (!zipWatcher && !(conference && conference->hasRequestsInFlight()))
        return;
    poll.start(20);
    loop.exec();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (closing)
        return;
    // Set before the wait, whose event loop can deliver another close, for example from
    // on_crashLogSent. That inner call returns at once and leaves the cleanup to this one.
    closing = true;
    hide();
    waitForPendingWork();
    // Only after the wait: until then the zip task may be reading the folder and writing the zip.
    removeCrashFolder();
    if (!zipFilePath.isEmpty() && QFile::exists(zipFilePath))
        QFile::remove(zipFilePath);
}
