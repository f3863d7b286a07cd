#pragma once

#include <QList>
#include <QString>

// What the preferences window needs of the media subsystems that the session
// controller does not offer yet: the screen-share and own-video state, the
// audio devices of the computer-audio stack and the cameras of the camera
// driver. The session controller
// answers these once computer audio and the camera driver exist; until then
// the window runs without a link, as a client with no screen share, no video
// sent and no sound devices. GUI thread only.
class PreferencesMediaLink {
public:
    // One sound device of the audio stack, in the stack's device order.
    struct AudioDevice {
        QString name;
        int inputChannels = 0;
        int outputChannels = 0;
        int defaultSampleRate = 0;
    };

    virtual ~PreferencesMediaLink() = default;

    virtual bool isScreenShareActive() const = 0;
    virtual bool isVideoStarted() const = 0;

    // The number of devices when both directions have one, -1 without an
    // input, -2 without an output, 0 without any device.
    virtual int getAudioDevCount() = 0;
    virtual QList<AudioDevice> getAudioDevicesList(bool input) = 0;
    // Index of the first device of that direction whose whole name occurs in
    // `name`; -3 when none does.
    virtual int getDevIDOfDevice(const QString &name, bool input) = 0;
    // -3 keeps the current device of that direction.
    virtual void setDefaultAudioDevice(int capture, int playback, bool openNow) = 0;

    // One camera of the enumeration: display name and unique identifier.
    struct Camera {
        QString name;
        QString id;
    };
    virtual QList<Camera> getCameraList() = 0;
    // The preview camera on the device named by "PreviewCameraID"; its
    // outcome comes back on the controller's preview signals.
    virtual void initCameraPreviewCapture(bool streaming) = 0;
    virtual void stopCameraPreviewCapture(bool wait) = 0;
    // The stream camera on "StreamingCameraID".
    virtual void initCameraCapture(bool streaming) = 0;
    virtual void stopCameraCapture(bool wait) = 0;
    virtual void updateCameraCaptureSettings() = 0;
    virtual void changeBackgroundReplacementSettings() = 0;
};
