#pragma once

#include <QDialog>
#include <QPoint>
#include <QPointer>

class KelmoraConference;
class QFrame;
class QLabel;
class QPushButton;
class QScreen;
class Utilities;

// The sharing bar: a small frameless bar on top of everything while the user
// shares. It says what is shared ("SCREEN SHARING ON" / "APPLICATION SHARING
// ON"), hides and restores the main dialog (its parent) or, when the bar sits
// on another monitor than the main dialog, stops the share
// (sig_stopScreenSharing). In presenter mode (1) its left button pauses and
// resumes the share and the return button hands the presenter role back.
// Docked it follows the main dialog 5 px below it. Esc does not close it.
// GUI thread.
class ScreenShareDialog : public QDialog {
    Q_OBJECT

public:
    ScreenShareDialog(QWidget *parent, int presenterMode);

    // Re-places the bar after the main dialog moved.
    void updatePosition();
    // The shared screen is known, this is the own share and the main dialog
    // sits on another screen.
    bool isOnOtherScreen() const;
    void suppressNextStop() { m_suppressNextStop = true; }
    void setHideButtonEnabled(bool enabled);
    // The left button's action; the home window also calls it directly.
    void screenSharingOnButtonAction();

signals:
    void sig_stopScreenSharing();

public slots:
    void on_screenSharingHide_clicked();
    void on_returnRoleButton_clicked();
    void reject() override {}

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Face { HideMain, ShowMain, Stop, Resume };
    void setFace(Face face, bool bordered);
    QScreen *mainScreen() const;
    QPoint topCentre(const QScreen *screen) const;
    bool isPresenterMode() const { return m_presenterMode == 1; }
    void toggleMainDialog();
    void toggleShare();

    QFrame *backgroundFrame;
    KelmoraConference *controller;
    QPushButton *screenSharingHide;
    QLabel *screenSharingText;
    QPushButton *returnRoleButton;
    QPoint savedPosition;
    Utilities *utilities;
    QPoint dragOffset;
    QPointer<QScreen> sharedScreen;
    bool sharingOn = false;
    bool isAppSharing = false;
    bool m_suppressNextStop = false;
    int m_presenterMode = 0;
};
