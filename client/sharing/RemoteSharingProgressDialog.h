#pragma once

#include <QPoint>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
class RemoteSessionControl;

// The panel that tells the controlled user who controls this computer. It
// registers the Escape hot key that ends the session while it is shown; its
// owner deletes it on sig_destroyRemoteProgress and unregisters the key.
class RemoteSharingProgressDialog : public QWidget {
    Q_OBJECT

public:
    RemoteSharingProgressDialog(RemoteSessionControl *control, QWidget *parent, QString viewerName,
                                QString viewerAddress);
    void setOpaqueFrame();

    QLabel *title = nullptr;
    QLabel *description = nullptr;
    QLabel *ipAddress = nullptr;
    QPushButton *closeButton = nullptr;

signals:
    void sig_destroyRemoteProgress();

public slots:
    void on_unhideAllWindows(bool hideFlag);
    void on_closeButton();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void placeOnSharedScreen();

    QFrame *background = nullptr;
    RemoteSessionControl *controller;
    QPoint dragOffset;
};
