/*
 * Lets the user send recent logs with a description. The constructor copies the newest logs to a
 * report folder that the user can open. Submitting builds an archive on a pool thread, after which
 * on_createZip() deletes the folder and passes the archive and the text to the session controller;
 * the controller's reply reaches on_crashLogSent(). The dialog never deletes itself: it ends by
 * emitting sig_destroyCrashDialog(sent, accepted), and the receiver decides what follows.
 */
#include "CrashLogReporter.h"

#include "ui_CrashLogReporter.h"

#include "ImagesResource.h"
#include "MeetingInterface.h"
#include "PlatformUtilities.h"
#include "PrivacyPolicy.h"
#include "Utilities.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMovie>
#include <QScreen>
#include <QUrl>
#include <QtConcurrent>

namespace {

constexpr const char *kSource = "../crashlogreporter";
// The newest dated logs sent: enough for a few days of use, small enough to upload.
constexpr int kLogFilesSent = 5;
// The title sits 20 px right of its form position.
constexpr int kTitleShift = 20;

const char *const kButtonStyle =
    "QPushButton {border: none;background-image: url(:/Images/images/%1);background-repeat: "
    "no-repeat;background-position: center center;}QToolTip{background:white;color:black;}"
    "QPushButton:hover{background-image: url(:/Images/images/%2);}";
const char *const kFittedButtonStyle =
    "QPushButton {border: none;border-image: url(:/Images/images/%1);}QToolTip{background:white;color:black;}"
    "QPushButton:hover{border-image: url(:/Images/images/%2);}";

} // namespace

CrashLogReporter::CrashLogReporter(QWidget *parent) : QDialog(parent), ui(new Ui::CrashLogReporter)
{
    kcInitImages();
    ui->setupUi(this);
    // Clearing the stay-on-top flag lets other windows, such as the folder opened by
    // on_crashData_clicked(), come in front of the dialog.
    m_background = FramelessFrame::apply(this, FramelessFrame::kDialogFlags & ~Qt::WindowStaysOnTopHint);
    ui->closeSendCrash->setStyleSheet(QString::fromLatin1(kButtonStyle).arg("close.png", "close_hover.png"));
    // The two pictures are drawn for larger buttons (160 x 40 and 160 x 46)
    // than these 154 x 41 ones: stretched to the button, as a background
    // they would lose the ends of their outline.
    ui->sendCrashButton->setStyleSheet(QString::fromLatin1(kFittedButtonStyle).arg("submit_default.png", "submit_hover.png"));
    ui->cancelButton->setStyleSheet(QString::fromLatin1(kFittedButtonStyle).arg("cancel.png", "cancel_hover.png"));
    for (QWidget *button : std::initializer_list<QWidget *>{ui->sendCrashButton, ui->cancelButton,
                                                            ui->privacyPolicyButton, ui->crashData,
                                                            ui->closeSendCrash})
        button->setAttribute(Qt::WA_MacShowFocusRect, false);
    for (QPushButton *link : {ui->privacyPolicyButton, ui->crashData}) {
        FramelessFrame::setArialPixelSize(link, 14);
        QFont font = link->font();
        font.setUnderline(true);
        link->setFont(font);
    }
    FramelessFrame::setArialPixelSize(ui->title, 20);
    FramelessFrame::setArialPixelSize(ui->plainTextEdit, 15);
    FramelessFrame::setArialPixelSize(ui->staticText, 15);
    ui->title->move(ui->title->x() + kTitleShift, ui->title->y());
    ui->plainTextEdit->setFocus();

    // Centres on the parent, or on the primary screen without one. On a 1440 x 900 screen at the
    // origin the centre is (719, 449), so a 600 x 400 dialog moves to (419, 249). With no screen
    // the rectangle is null and the position falls near the origin.
    const QRect area = parent ? parent->frameGeometry()
                              : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect());
    move(area.center() - QPoint(width() / 2, height() / 2));

    if (SessionControllerLink *controller = SessionControllerLink::instance()) {
        connect(controller, &SessionControllerLink::sig_crashLogSent, this, &CrashLogReporter::on_crashLogSent);
        connect(controller, &SessionControllerLink::sig_escapeKeyPressed, this, &CrashLogReporter::on_hotKeyEvent);
    }
    createCrashReportDir();
}

CrashLogReporter::~CrashLogReporter()
{
    // The pool task uses this object and its m_logFolder, so destruction must wait until it has
    // ended. This can block the GUI thread while an archive is being built.
    if (m_zipWatcher)
        m_zipWatcher->waitForFinished();
    delete ui;
}

void CrashLogReporter::removeReportFolder()
{
    QDir folder(m_reportFolder);
    if (folder.exists())
        folder.removeRecursively();
}

void CrashLogReporter::createCrashReportDir()
{
    MeetingInterface::LogMessage(INFO, kSource, "createCrashReportDir", __LINE__, "createCrashReportDir");
    m_logFolder = Utilities::getInstance()->getLogFilePath();
    m_reportFolder = m_logFolder + QStringLiteral("/KelmoraConferenceLog/");
    // A folder left by an earlier reporter would hold stale copies of today's
    // log that a copy must not skip: start from an empty folder.
    removeReportFolder();
    QDir().mkpath(m_reportFolder);
    const QDir logs(m_logFolder);
    if (logs.exists()) {
        // QDir::Time sorts the newest first, so mid() keeps the latest ones: of eight logs the
        // five newest are copied, and of three logs all three.
        const QStringList newest = logs.entryList({QStringLiteral("KelmoraConference_*.log")}, QDir::Files, QDir::Time);
        for (const QString &name : newest.mid(0, kLogFilesSent))
            QFile::copy(logs.filePath(name), m_reportFolder + name);
    }
    MeetingInterface::LogMessage(INFO, kSource, "createCrashReportDir", __LINE__, "createCrashReportDir End");
}

void CrashLogReporter::on_sendCrashButton_clicked()
{
    MeetingInterface::LogMessage(INFO, kSource, "on_sendCrashButton_clicked", __LINE__, "on_sendCrashButton_clicked");
    m_busy = new QMovie(QStringLiteral(":/Images/images/preloader_white_big.gif"), QByteArray(), this);
    ui->preloader->setMovie(m_busy);
    m_busy->start();
    // Hiding the buttons also prevents a second submission while the first is under way. The text
    // field is only hidden, so on_createZip() can still read what was typed.
    for (QWidget *widget : std::initializer_list<QWidget *>{ui->borderFrame, ui->cancelButton, ui->crashData,
                                                            ui->closeSendCrash, ui->line, ui->plainTextEdit,
                                                            ui->privacyPolicyButton, ui->sendCrashButton,
                                                            ui->staticText})
        widget->hide();
    // Returns at once; the work goes on in the pool and continues in on_createZip() on the GUI
    // thread.
    createZip();
    MeetingInterface::LogMessage(INFO, kSource, "on_sendCrashButton_clicked", __LINE__, "Zip creation complete");
}

QFutureWatcher<QString> *CrashLogReporter::createZip()
{
    MeetingInterface::LogMessage(INFO, kSource, "createZip", __LINE__, "createZip");
    m_zipWatcher = new QFutureWatcher<QString>(this);
    // Connected before setFuture(), so a task that finishes very quickly cannot be missed.
    connect(m_zipWatcher, &QFutureWatcher<QString>::finished, this, &CrashLogReporter::on_createZip);
    m_zipWatcher->setFuture(QtConcurrent::run([this] { return createZipThread(); }));
    return m_zipWatcher;
}

QString CrashLogReporter::createZipThread()
{
    // Pool thread: reads only the log folder, set before the task started.
    const QString path = createZipMAC(m_logFolder);
    MeetingInterface::LogMessage(INFO, kSource, "createZipThread", __LINE__, "Zip File: %s", qPrintable(path));
    return path;
}

void CrashLogReporter::on_createZip()
{
    // The finished signal has arrived, so result() does not block here.
    m_zipPath = m_zipWatcher->result();
    MeetingInterface::LogMessage(INFO, kSource, "on_createZip", __LINE__, "on_createZip remove");
    // The report folder lies inside the log folder the pool task reads, so it is removed only
    // after that task has ended.
    removeReportFolder();
    MeetingInterface::LogMessage(INFO, kSource, "on_createZip", __LINE__, "on_createZip");
    if (SessionControllerLink *controller = SessionControllerLink::instance())
        controller->uploadCrashLog(m_zipPath, ui->plainTextEdit->toPlainText());
}

void CrashLogReporter::on_crashLogSent(ServerResponse response)
{
    MeetingInterface::LogMessage(INFO, kSource, "on_crashLogSent", __LINE__, "on_crashLogSent");
    // The archive is deleted whatever the outcome, so a rejected upload leaves none behind. An
    // empty path means that no archive was made.
    if (!m_zipPath.isEmpty())
        QFile::remove(m_zipPath);
    // Both codes must agree: status 1 with HTTP 200 or 204 is accepted, while status 1 with 500,
    // or status 0 with 200, is not.
    const bool accepted =
        response.StatusCode == 1 && (response.HttpResponseCode == 200 || response.HttpResponseCode == 204);
    // The first argument is true only here, which tells a finished attempt from the cancel and
    // close routes; the second tells whether it was accepted.
    emit sig_destroyCrashDialog(true, accepted);
}

void CrashLogReporter::on_cancelButton_clicked()
{
    removeReportFolder();
    emit sig_destroyCrashDialog(false, false);
}

void CrashLogReporter::on_closeSendCrash_clicked()
{
    emit sig_destroyCrashDialog(false, false);
}

void CrashLogReporter::keyPressEvent(QKeyEvent *event)
{
    // The base class is not called, since QDialog answers Esc with reject(), which would hide the
    // dialog without emitting sig_destroyCrashDialog.
    if (FramelessFrame::isEscape(event))
        on_closeSendCrash_clicked();
}

void CrashLogReporter::on_privacyPolicyButton_clicked()
{
    // A non-null pointer means that the page is already open, so a repeated click creates no
    // second one. on_destroyPrivacyScreen() resets it and brings this dialog back.
    if (!m_privacyPolicy) {
        m_privacyPolicy = new PrivacyPolicy(this);
        m_privacyPolicy->setModal(true);
        m_privacyPolicy->show();
        connect(m_privacyPolicy, &PrivacyPolicy::sig_destroyPrivacyScreen, this,
                &CrashLogReporter::on_destroyPrivacyScreen);
    }
    hide();
}

void CrashLogReporter::on_destroyPrivacyScreen()
{
    if (m_privacyPolicy) {
        m_privacyPolicy->close();
        // This slot runs while the page is still emitting its signal, so deletion has to wait for
        // the event loop. The pointer is cleared right away so that the next click creates a new
        // page.
        m_privacyPolicy->deleteLater();
        m_privacyPolicy = nullptr;
    }
    show();
}

void CrashLogReporter::on_hotKeyEvent()
{
    // The Esc hot key closes just the privacy page; with none open it does nothing, and this
    // dialog stays.
    if (m_privacyPolicy)
        on_destroyPrivacyScreen();
}

void CrashLogReporter::on_crashData_clicked()
{
    // The folder holds copies, so changes the user makes to them do not touch the original logs.
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_reportFolder));
}

void CrashLogReporter::mousePressEvent(QMouseEvent *event)
{
    // Press and move share m_drag, so a drag needs both handlers to forward their events.
    m_drag.press(this, event);
}

void CrashLogReporter::mouseMoveEvent(QMouseEvent *event)
{
    m_drag.move(this, event);
}
