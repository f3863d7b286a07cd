#include "ControllerMediaLink.h"

#include "KelmoraConference.h"

bool ControllerMediaLink::isScreenShareActive() const { return m_controller->isScreenShareActive(); }
bool ControllerMediaLink::isVideoStarted() const { return m_controller->isVideoStarted(); }

// The controller refreshes the stack's device list before it counts.
int ControllerMediaLink::getAudioDevCount() { return m_controller->getAudioDevCount(); }

QList<PreferencesMediaLink::AudioDevice> ControllerMediaLink::getAudioDevicesList(bool input)
{
    QList<AudioDevice> devices;
    for (const AudioDeviceEntry &entry : m_controller->getAudioDevicesList(input))
        devices.append({entry.name, entry.inputCount, entry.outputCount, entry.defaultSampleRate});
    return devices;
}

// Without a stack the controller answers 0, which would name the first
// device; -3 keeps whatever the stack takes once it exists.
int ControllerMediaLink::getDevIDOfDevice(const QString &name, bool input)
{
    return m_controller->hasAudioWrapper() ? m_controller->getDevIDOfDevice(name, input) : -3;
}

void ControllerMediaLink::setDefaultAudioDevice(int capture, int playback, bool openNow)
{
    m_controller->setDefaultAudioDevice(capture, playback, openNow);
}

// The camera driver is not part of the program yet: no cameras, and the
// camera requests have nothing to start or stop.
QList<PreferencesMediaLink::Camera> ControllerMediaLink::getCameraList() { return {}; }
void ControllerMediaLink::initCameraPreviewCapture(bool) {}
void ControllerMediaLink::stopCameraPreviewCapture(bool) {}
void ControllerMediaLink::initCameraCapture(bool) {}
void ControllerMediaLink::stopCameraCapture(bool) {}
void ControllerMediaLink::updateCameraCaptureSettings() {}
void ControllerMediaLink::changeBackgroundReplacementSettings() {}
