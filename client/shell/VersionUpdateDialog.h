#pragma once

#include "FramelessFrame.h"

#include <QDialog>

namespace Ui {
class VersionUpdateDialog;
}
class QFontMetrics;
class QFrame;
class QMovie;

// Offers a newer version: Update Now downloads the package (only over HTTPS)
// into the application data folder through the session controller; Update
// Later, Close and Escape give the update up. The downloaded package is never
// run by the program: once it is there the dialog tells the user where it is.
class VersionUpdateDialog : public QDialog {
    Q_OBJECT

public:
    VersionUpdateDialog(QWidget *parent, const QString &updateUrl, bool mandatory);
    ~VersionUpdateDialog() override;

    // Where the package is downloaded to.
    static QString packagePath();
    QString descriptionText() const;
    // path in lines no wider than width, broken after folder separators
    // (inside a name only where one name alone is wider).
    static QString breakAtSeparators(const QString &path, const QFontMetrics &metrics, int width);

signals:
    void sig_versionUpdateCancel(bool mandatory);

public slots:
    // The package download's answer (the controller's sig_latestSetupDownloaded).
    void on_setupDownloaded(int status);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void on_updateNow_clicked();
    void on_updateLater_clicked();
    void on_closeButton_clicked();
    void on_hotKeyEvent();

private:
    void cancelUpdate();

    Ui::VersionUpdateDialog *ui;
    QFrame *m_background = nullptr;
    QString m_updateUrl;
    FramelessFrame::Drag m_drag;
    bool m_mandatory;
    QMovie *m_busy = nullptr;
};
