#pragma once

#include "FramelessFrame.h"
#include "SessionControllerLink.h"

#include <QDialog>
#include <QFutureWatcher>

namespace Ui {
class CrashLogReporter;
}
class PrivacyPolicy;
class QFrame;
class QMovie;

// Sends the program's recent log files to the service: copies the five
// newest dated logs into the report folder "KelmoraConferenceLog" of the log
// folder, zips it on a pool thread, removes the folder, uploads the zip with
// the user's description through the session controller and deletes the zip
// when the answer comes. GUI thread.
class CrashLogReporter : public QDialog {
    Q_OBJECT

public:
    explicit CrashLogReporter(QWidget *parent = nullptr);
    ~CrashLogReporter() override;

    void createCrashReportDir();
    QFutureWatcher<QString> *createZip();
    QString createZipThread();

    QString reportFolderPath() const { return m_reportFolder; }
    QString zipPath() const { return m_zipPath; }
    PrivacyPolicy *privacyPolicy() const { return m_privacyPolicy; }

signals:
    // made: the upload was made and answered; accepted: the service accepted it.
    void sig_destroyCrashDialog(bool made, bool accepted);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void on_closeSendCrash_clicked();
    void on_cancelButton_clicked();
    void on_sendCrashButton_clicked();
    void on_privacyPolicyButton_clicked();
    void on_crashData_clicked();
    void on_destroyPrivacyScreen();
    void on_hotKeyEvent();
    void on_createZip();
    void on_crashLogSent(ServerResponse response);

private:
    void removeReportFolder();

    Ui::CrashLogReporter *ui;
    QFrame *m_background = nullptr;
    PrivacyPolicy *m_privacyPolicy = nullptr;
    QString m_logFolder;
    QString m_reportFolder;
    FramelessFrame::Drag m_drag;
    QString m_zipPath;
    QFutureWatcher<QString> *m_zipWatcher = nullptr;
    QMovie *m_busy = nullptr;
};
