/*
 * Stands in for the media layer with plain public fields: a test fills the device lists and flags,
 * the getters hand them back, and the camera methods only append a text to calls. Nothing here
 * empties calls, so a test that checks twice clears it in between.
 */
#pragma once

#include "PreferencesMediaLink.h"

#include <QStringList>

// The media state and devices a test decides: screen share, own video, the
// sound devices and cameras it lists, and the camera calls the window made.
class FakePreferencesMediaLink : public PreferencesMediaLink {
public:
    bool screenShareActive = false;
    bool videoStarted = false;
    QList<AudioDevice> inputs;
    QList<AudioDevice> outputs;
    QList<Camera> cameras;
    QStringList calls;
    // No method here returns -99, so a test can tell whether setDefaultAudioDevice has run.
    int capture = -99, playback = -99;

    bool isScreenShareActive() const override { return screenShareActive; }
    bool isVideoStarted() const override { return videoStarted; }
    int getAudioDevCount() override
    {
        if (inputs.isEmpty() && outputs.isEmpty())
            return 0;
        // One empty side gives a negative code instead of a count: -1 without inputs, -2 without
        // outputs.
        if (inputs.isEmpty())
            return -1;
        if (outputs.isEmpty())
            return -2;
        return inputs.size() + outputs.size();
    }
    QList<AudioDevice> getAudioDevicesList(bool input) override { return input ? inputs : outputs; }
    int getDevIDOfDevice(const QString &name, bool input) override
    {
        const QList<AudioDevice> &devices = input ? inputs : outputs;
        // The given name need only contain the listed one, and the first match in list order wins.
        for (int i = 0; i < devices.size(); ++i)
            if (name.contains(devices[i].name))
                return i;
        return -3;
    }
    void setDefaultAudioDevice(int c, int p, bool) override
    {
        capture = c;
        playback = p;
    }
    QList<Camera> getCameraList() override { return cameras; }
    void initCameraPreviewCapture(bool) override { calls << "initCameraPreviewCapture"; }
    // The wait flag goes into the recorded text, while the other camera methods drop their
    // argument.
    void stopCameraPreviewCapture(bool wait) override { calls << (wait ? "stopCameraPreviewCapture(wait)" : "stopCameraPreviewCapture"); }
    void initCameraCapture(bool) override { calls << "initCameraCapture"; }
    void stopCameraCapture(bool) override { calls << "stopCameraCapture"; }
    void updateCameraCaptureSettings() override { calls << "updateCameraCaptureSettings"; }
    void changeBackgroundReplacementSettings() override { calls << "changeBackgroundReplacementSettings"; }
};
