#pragma once

#include "KelmoraConference.h"
#include "MainWindowForm.h"

#include <QFutureWatcher>
#include <QMainWindow>
#include <QPoint>
#include <QString>

class PrivacyPolicy;
class QFrame;
class Utilities;

// The crash-report program's only window. Its constructor does the program's
// start-up work: it builds the frameless form, creates the support facade,
// puts back the desktop picture the main program replaced, and acts on
// "DisplayCrashDialog" of "TandrelSupportSettings": 1 (or anything
// unrecognised) gathers the crash folder and shows the form, 2 gathers it and
// sends the report silently with the saved login, 3 closes at once.
// Submitting signs in, zips the crash folder on the worker pool, uploads the
// zip with the description and reports the result in an alert. Closing the
// window ends the program (it is the only window that quits on close, shown
// or not); a close while the zip or a request runs waits for
// them (the GUI stays responsive), and removes the crash folder and the zip.
// GUI thread only.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    enum DisplayMode { Show = 1, SendSilently = 2, Quit = 3 };

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The mode for the element's text: 1, 2 or 3, anything else is 1.
    static int displayModeFor(const QString &text);

    int currentDisplayMode() const { return displayMode; }
    QString crashFolder() const { return crashFolderPath; }
    Ui_MainWindow *form() const { return ui; }
    // The window has closed; the program ends with it.
    bool hasClosed() const { return closing; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_closeButton_clicked();
    void on_option1Lbl_clicked();
    void on_submitButton_clicked();
    void on_cancelButton_clicked();
    void on_option2Lbl_clicked();
    void on_option3Lbl_clicked();
    void on_privacyPolicyButton_clicked();
    void on_displayCrashButton_clicked();
    void destroyPrivacyWindow();
    void on_getAccountDetailsComplete();
    void on_crashLogSent(pServerResponse response);
    void on_loginError(QString error);
    void on_createZip();

private:
    void applyLook();
    void restoreDesktopPicture();
    void createCrashReportDir();
    void createZip();
    void createZipThread();
    void selectOnly(QRadioButton *clicked);
    void setBusy(bool busy);
    void runAlert(const QString &title, int image, const QString &description, bool raise);
    void removeCrashFolder();
    void waitForPendingWork();

    PrivacyPolicy *privacyDialog = nullptr;
    Ui_MainWindow *ui;
    Support::KelmoraConference *conference = nullptr;
    QFrame *backgroundFrame = nullptr;
    int displayMode = Show;
    // Written by the zip task, read only after its completion was delivered.
    QString zipFilePath;
    bool zipSucceeded = false;
    QString crashFolderPath;
    QPoint dragOffset;
    Utilities *utilities = nullptr;
    QFutureWatcher<void> *zipWatcher = nullptr;
    bool closing = false;
};
