#pragma once

#include "FramelessFrame.h"

#include <QDialog>

class DialogController;
class QFrame;
class QTimer;

namespace Ui {
class VoiceConnection;
}

// The "Ready to join?" dialog: computer audio and video, join by phone, or
// join without audio. It starts nothing itself: each choice goes through the
// session controller, whose signals the home window handles. While computer
// audio is enabled it checks every 500 ms that a microphone and a speaker are
// present and shows the red error strip when one is missing. GUI thread only.
class VoiceConnection : public FramelessFrame::Draggable<QDialog> {
    Q_OBJECT

public:
    explicit VoiceConnection(QWidget *parent);
    ~VoiceConnection() override;

    // The device check's period (500 ms); tests shorten it.
    void setDeviceCheckInterval(int milliseconds);

signals:
    // Asks the owner to delete the dialog.
    void sig_closeCallConnectionDialog();
    void sig_displayComputerAudioSettingsDialog();

public slots:
    void on_closeButton_clicked();
    void on_joinWithoutAudio_clicked();
    void on_joinByPhoneButton_clicked();
    void on_audioVideoButton_clicked();
    void onAudioDeviceConnectedStatus();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    enum class Look { AudioVideo, Audio, Video };
    void setChoiceLook(Look look, bool outline, const QString &toolTip, const QString &subtitle);
    void applyConstructorLook();
    void applyDeviceCheckLook();
    void showErrorStrip(bool show);
    void stopDeviceCheck();

    DialogController *conference = nullptr;
    Ui::VoiceConnection *ui;
    QFrame *m_background = nullptr;
    QTimer *m_deviceCheck = nullptr;
};
