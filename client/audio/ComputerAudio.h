#pragma once

#include "FramelessFrame.h"

#include <QDialog>
#include <QImage>
#include <QModelIndex>
#include <QRect>
#include <QSharedPointer>
#include <QString>

class BackgroundStrip;
class KelmoraConference;
class QFrame;
class QListWidget;
class QListWidgetItem;
class QGraphicsScene;
class QMovie;
class QPushButton;
class QTimer;

namespace Ui {
class ComputerAudio;
}

// Why the device dialog was opened; handed back unchanged on Connect.
enum eConnectAction {
    CONNECT_JOIN = 0,          // start (or restart) the call
    CONNECT_DEVICE_CHANGE = 1, // a device failed during a running call
};

// The computer audio settings dialog: microphone and speaker lists, the
// microphone level meter, the speaker test, the device error banner and
// Connect. It owns no media: everything goes through the session controller,
// and the choice is handed on in the settings keys "MicDevName" and
// "SpkDevName" (and the remembered copies). GUI thread only.
class ComputerAudio : public FramelessFrame::Draggable<QDialog> {
    Q_OBJECT

public:
    // Device kinds of updateErrorMessage.
    enum DeviceKind { Microphone = 1, Speaker = 2, Camera = 3, MicrophoneAndSpeaker = 4, BackgroundImage = 8 };

    ComputerAudio(QWidget *parent, bool audioCall, bool videoCall);
    ~ComputerAudio() override;

    void setConnectAction(eConnectAction action, bool audioCall, bool videoCall);
    void setDialogPosition();
    void displaySliderAndVideoControl(bool videoOn, int dialogHeight, bool onlyAudio, bool onlyVideo,
                                      bool displaySlider);

    void updateErrorMessage(int deviceKind, bool raise, bool noDevice);
    void showErrorMessage();
    void hideErrorMessage();
    void setConnectButtonEnabled(bool enabled);

    // The device check (1000 ms) and level meter (50 ms) periods; tests shorten them.
    void setTimerIntervals(int deviceCheckMs, int levelMs);
    QString errorMessageText() const { return errorMessage; }
    bool hasMicError() const { return micError; }
    bool hasSpeakerError() const { return speakerError; }
    bool hasCameraError() const { return cameraError; }
    bool previewRunning() const { return cameraState == kCameraStarted; }

    // The camera preview (started through the session controller).
    void startCamera();
    void stopCamera();
    void displayCameraStartingAnimation();
    void stopCameraStartingAnimation();
    void displayLocalFrame(const QImage &image);
    QRect previewRect(int width, int height);
    void showVideoControls(bool on, int dialogHeight);
    // The background strip under the preview (built once, at construction).
    void loadBackgroundImages();
    BackgroundStrip *backgroundStrip() const { return strip; }

signals:
    void sig_closeComputerAudioSettingsDialog();
    void sig_closeAudioSettingsStartCall(eConnectAction action, bool audioCall, bool videoCall);

public slots:
    void on_closeButton_clicked();
    void on_cancelButton_clicked();
    void on_connectButton_clicked();
    void on_playAudio_clicked();
    void on_audioVideoDeviceStatus();
    void on_audioDeviceVolumeUpdate();
    void on_micArrowButton_clicked();
    void on_micSelectionButton_clicked();
    void on_micListWidget_itemClicked(QListWidgetItem *item);
    void on_spkArrowButton_clicked();
    void on_spkSelectionButton_clicked();
    void on_spkListWidget_itemClicked(QListWidgetItem *item);
    void on_playbackComplete();
    void on_videoSelectionSwitch_valueChanged(int value);
    void on_cameraSelectionButton_clicked();
    void on_dnArrowButtonCamera_clicked();
    void on_cameraCaptureStartComplete(bool started);
    void on_cameraCaptureStopComplete() {}
    void on_displayFrame(QSharedPointer<unsigned char> frame, QSharedPointer<unsigned char> frameWithoutBG, int width,
                         int height);
    void on_cameraFailure(QString error);
    void on_invalidCameraFormat();
    void on_cameraListWidget_clicked(QModelIndex index);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void restoreAudioDevices();
    bool fillDeviceList(QListWidget *list, bool input, const QString &wanted);
    void toggleDeviceList(QListWidget *list, QListWidget *other, bool input);
    bool testSoundPlaying() const;
    void setTestButtonPlaying(bool playing);
    void setLevel(QPushButton *indicator, unsigned level);
    void stopTimers();
    void setSelectionStyle(QPushButton *button, bool error);
    void cameraDeviceStatus();
    void setSwitchLook(bool on);
    QString elidedCameraName(const QString &name, const QWidget *widthOf) const;
    bool videoWanted() const;

    static constexpr int kCameraStopped = 3;
    static constexpr int kCameraStarted = 1;

    KelmoraConference *controller;
    Ui::ComputerAudio *ui;
    QFrame *backgroundFrame = nullptr;
    QTimer *deviceStatusTimer = nullptr;
    QTimer *levelTimer = nullptr;
    QString errorMessage;
    eConnectAction connectAction = CONNECT_JOIN;
    bool audioCall = false;
    bool videoCall = false;
    bool onlyVideo = false;
    bool micError = false;
    bool speakerError = false;
    bool cameraError = false;
    bool imageSizeError = false;
    bool noAudioDetected = false;
    int silentLevelTicks = 0;
    bool cameraNotSupported = false;
    bool backgroundReplacementEnabled = false;
    int cameraState = kCameraStopped;
    int frameWidth = 0;
    int frameHeight = 0;
    QString cameraId;
    BackgroundStrip *strip = nullptr;
    // The stored background when the dialog opened; Close puts it back.
    QString backgroundType;
    QString backgroundImage;
    QGraphicsScene *previewScene = nullptr;
    QMovie *cameraStartingMovie = nullptr;
};
