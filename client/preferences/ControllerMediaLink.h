#pragma once

#include "PreferencesMediaLink.h"

class KelmoraConference;

// The media link of the running program: the session controller's share and
// video state, the sound devices of its computer-audio stack and its two
// cameras. Until the controller has an audio stack (before the VOIP
// configuration arrived, or after its teardown) the device lists are empty
// and lookups answer -3. Camera outcomes and frames come back on the
// controller's camera signals. GUI thread only; the controller outlives
// every window.
class ControllerMediaLink : public PreferencesMediaLink {
public:
    explicit ControllerMediaLink(KelmoraConference *controller) : m_controller(controller) {}

    bool isScreenShareActive() const override;
    bool isVideoStarted() const override;

    int getAudioDevCount() override;
    QList<AudioDevice> getAudioDevicesList(bool input) override;
    int getDevIDOfDevice(const QString &name, bool input) override;
    void setDefaultAudioDevice(int capture, int playback, bool openNow) override;

    QList<Camera> getCameraList() override;
    void initCameraPreviewCapture(bool streaming) override;
    void stopCameraPreviewCapture(bool wait) override;
    void initCameraCapture(bool streaming) override;
    void stopCameraCapture(bool wait) override;
    void updateCameraCaptureSettings() override;
    void changeBackgroundReplacementSettings() override;

private:
    KelmoraConference *m_controller;
};
