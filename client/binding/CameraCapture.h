#pragma once

#include "tandrel/CameraCapture.h"

#include <QFutureWatcher>
#include <QLibrary>
#include <QObject>

#include <memory>

// The main program's binding to the camera exports of libtandrel: its own
// QLibrary on the engine file beside the executable, the entries resolved by
// name in Init (a missing file or name leaves the entry null, and a call
// through a null entry does nothing and answers false or no devices).
//
// The starters run on the GUI thread: each creates a watcher (no parent)
// whose finished() reaches the receiver's "OnComplete_" + entry slot, runs
// the entry with copies of its arguments on QThreadPool::globalInstance() and
// returns the watcher; the receiver deletes it. Init and stop with a null
// completion block in the engine until the work is done. The device query
// runs on the caller's thread. The binding must outlive its tasks.
class CameraCapture : public QObject {
    Q_OBJECT

public:
    explicit CameraCapture(QObject *parent = nullptr);
    ~CameraCapture() override;

    // Loads the engine and resolves the entries; true when loaded.
    bool Init();
    bool isLoaded() const { return library.isLoaded(); }

    bool CameraCaptureInit(ScreenShareConfig config, CameraCaptureCallbackInfo callback);
    CameraInfo *CameraCaptureAvailableDevices(int *count);
    void CameraCaptureStart(bool streaming);
    void CameraCaptureStop(ScreenShareCallbackInfo_s callback);
    void CameraCaptureConfigure(ScreenShareRuntimeConfig config);

    // `keep` (the owner of the record's texts) is held by the task until it returns.
    QFutureWatcher<bool> *startCameraCaptureInit(QObject *receiver, const ScreenShareConfig &config,
                                                 CameraCaptureCallbackInfo callback,
                                                 std::shared_ptr<void> keep = {});
    QFutureWatcher<void> *startCameraCaptureStart(QObject *receiver, bool streaming);
    QFutureWatcher<void> *startCameraCaptureStop(QObject *receiver, ScreenShareCallbackInfo_s callback);
    QFutureWatcher<void> *startCameraCaptureConfigure(QObject *receiver, const ScreenShareRuntimeConfig &config,
                                                      std::shared_ptr<void> keep = {});

    // Typed from the engine's header, so a changed export is a compile error.
    struct Entries {
        decltype(&::CameraCaptureAvailableDevices) fpCameraCaptureAvailableDevices = nullptr;
        decltype(&::CameraCaptureInit) fpCameraCaptureInit = nullptr;
        decltype(&::CameraCaptureStart) fpCameraCaptureStart = nullptr;
        decltype(&::CameraCapturePause) fpCameraCapturePause = nullptr;
        decltype(&::CameraCaptureResume) fpCameraCaptureResume = nullptr;
        decltype(&::CameraCaptureConfigure) fpCameraCaptureConfigure = nullptr;
        decltype(&::CameraCaptureStop) fpCameraCaptureStop = nullptr;
        decltype(&::CameraCaptureCleanUp) fpCameraCaptureCleanUp = nullptr;
    };
    const Entries &entries() const { return entry; }

private:
    QLibrary library;
    Entries entry;
};
