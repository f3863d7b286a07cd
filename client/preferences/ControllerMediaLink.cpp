/*
 * Adapts the conference controller to the interface through which the preferences window reaches
 * sound devices and cameras. Most calls pass straight through; device and camera lists are copied
 * into the interface's own types, so the window does not depend on the controller's. The device
 * lookup alone gets a different answer while the controller has no audio wrapper.
 */
#include "ControllerMediaLink.h"

#include "KelmoraConference.h"
#include "tandrel/CameraCapture.h"

#include <cstring>

bool ControllerMediaLink::isScreenShareActive() const { return m_controller->isScreenShareActive(); }
bool ControllerMediaLink::isVideoStarted() const { return m_controller->isVideoStarted(); }

// The controller refreshes the stack's device list before it counts.
int ControllerMediaLink::getAudioDevCount() { return m_controller->getAudioDevCount(); }

QList<PreferencesMediaLink::AudioDevice> ControllerMediaLink::getAudioDevicesList(bool input)
{
    QList<AudioDevice> devices;
    // The fields are filled by position, so their order here must match the declaration of
    // AudioDevice.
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

QList<PreferencesMediaLink::Camera> ControllerMediaLink::getCameraList()
{
    QList<Camera> cameras;
    // strnlen() stops at the end of the array, so a name or id that fills its array without a
    // terminating zero is still read within bounds.
    for (const CameraInfo &camera : m_controller->getCameraList())
        cameras.append({QString::fromUtf8(camera.name, int(strnlen(camera.name, sizeof camera.name))),
                        QString::fromUtf8(camera.id, int(strnlen(camera.id, sizeof camera.id)))});
    return cameras;
}

// The preview and the other camera capture have separate start and stop calls; the flags are
// handed on unchanged.
void ControllerMediaLink::initCameraPreviewCapture(bool streaming) { m_controller->initCameraPreviewCapture(streaming); }
void ControllerMediaLink::stopCameraPreviewCapture(bool wait) { m_controller->stopCameraPreviewCapture(wait); }
void ControllerMediaLink::initCameraCapture(bool streaming) { m_controller->initCameraCapture(streaming); }
void ControllerMediaLink::stopCameraCapture(bool wait) { m_controller->stopCameraCapture(wait); }
void ControllerMediaLink::updateCameraCaptureSettings() { m_controller->updateCameraCaptureSettings(); }
void ControllerMediaLink::changeBackgroundReplacementSettings() { m_controller->changeBackgroundReplacementSettings(); }
