/*
 * Loads the engine library and forwards camera calls through a table of function pointers that
 * Init fills. The plain methods call an entry on the caller's thread if it was resolved. The
 * start... methods wrap those same methods in pool tasks, so the null checks live in one place and
 * hold for both ways of calling. Until Init has succeeded the table is empty and calls have no
 * effect.
 */
#include "CameraCapture.h"

#include "BindingSupport.h"
#include "MeetingInterface.h"

#include <QCoreApplication>
#include <QDir>

namespace {
constexpr const char *kSource = "cameracapture";
} // namespace

CameraCapture::CameraCapture(QObject *parent) : QObject(parent)
{
    // The full path beside the executable is built here, so loading doesn't depend on the working
    // directory. QCoreApplication must already exist, because applicationDirPath() needs it.
    library.setFileName(QDir(QCoreApplication::applicationDirPath())
                            .filePath(QString::fromLatin1(MeetingInterface::kEngineLibraryFile)));
}

// The engine stays mapped for the life of the process (its camera pipeline
// and log point into it), as with the other bindings.
CameraCapture::~CameraCapture() = default;

bool CameraCapture::Init()
{
    // On failure this returns before any entry is resolved, so the table stays null and later
    // calls fall through their checks.
    if (!library.load()) {
        MeetingInterface::LogMessage(INFO, kSource, "Init", __LINE__, "Tandrel library failed to load - %s",
                                     qUtf8Printable(library.errorString()));
        return false;
    }
    MeetingInterface::LogMessage(INFO, kSource, "Init", __LINE__, "Tandrel library loaded successfully");
    resolveEntry(library, entry.fpCameraCaptureInit, "CameraCaptureInit");
    resolveEntry(library, entry.fpCameraCaptureAvailableDevices, "CameraCaptureAvailableDevices");
    resolveEntry(library, entry.fpCameraCaptureStart, "CameraCaptureStart");
    // Pause, resume and clean-up have no method in this class. Callers reach them through
    // entries() and must check for null themselves.
    resolveEntry(library, entry.fpCameraCapturePause, "CameraCapturePause");
    resolveEntry(library, entry.fpCameraCaptureResume, "CameraCaptureResume");
    resolveEntry(library, entry.fpCameraCaptureConfigure, "CameraCaptureConfigure");
    resolveEntry(library, entry.fpCameraCaptureStop, "CameraCaptureStop");
    resolveEntry(library, entry.fpCameraCaptureCleanUp, "CameraCaptureCleanUp");
    return true;
}

bool CameraCapture::CameraCaptureInit(ScreenShareConfig config, CameraCaptureCallbackInfo callback)
{
    if (!entry.fpCameraCaptureInit)
        return false;
    return entry.fpCameraCaptureInit(callback.userData, callback.function, config);
}

CameraInfo *CameraCapture::CameraCaptureAvailableDevices(int *count)
{
    // Zeroed before the export is checked, so the caller's count is defined even on the early
    // return.
    if (count)
        *count = 0;
    if (!entry.fpCameraCaptureAvailableDevices)
        return nullptr;
    int32_t found = 0;
    CameraInfo *devices = entry.fpCameraCaptureAvailableDevices(&found);
    // The count follows the list: if the engine reported 2 but returned null, the caller gets 0
    // and never indexes a null list.
    if (count)
        *count = devices ? found : 0;
    return devices;
}

void CameraCapture::CameraCaptureStart(bool streaming)
{
    if (entry.fpCameraCaptureStart)
        entry.fpCameraCaptureStart(streaming ? 1 : 0);
}

void CameraCapture::CameraCaptureStop(ScreenShareCallbackInfo_s callback)
{
    if (entry.fpCameraCaptureStop)
        entry.fpCameraCaptureStop(callback.userData, callback.function);
}

void CameraCapture::CameraCaptureConfigure(ScreenShareRuntimeConfig config)
{
    if (entry.fpCameraCaptureConfigure)
        entry.fpCameraCaptureConfigure(config);
}

QFutureWatcher<bool> *CameraCapture::startCameraCaptureInit(QObject *receiver, const ScreenShareConfig &config,
                                                            CameraCaptureCallbackInfo callback,
                                                            std::shared_ptr<void> keep)
{
    // The body never uses `keep`. Capturing it is what holds the texts that the copied record
    // still points to, so dropping it as unused could free them before the engine reads them.
    return startPoolTaskWithResult<bool>(receiver, SLOT(OnComplete_CameraCaptureInit()),
                                         [this, config, callback, keep] { return CameraCaptureInit(config, callback); });
}

QFutureWatcher<void> *CameraCapture::startCameraCaptureStart(QObject *receiver, bool streaming)
{
    return startPoolTask(receiver, SLOT(OnComplete_CameraCaptureStart()),
                         [this, streaming] { CameraCaptureStart(streaming); });
}

QFutureWatcher<void> *CameraCapture::startCameraCaptureStop(QObject *receiver, ScreenShareCallbackInfo_s callback)
{
    // The callback record is captured by value because this method returns before the pool task
    // runs.
    return startPoolTask(receiver, SLOT(OnComplete_CameraCaptureStop()),
                         [this, callback] { CameraCaptureStop(callback); });
}

QFutureWatcher<void> *CameraCapture::startCameraCaptureConfigure(QObject *receiver,
                                                                const ScreenShareRuntimeConfig &config,
                                                                std::shared_ptr<void> keep)
{
    // As with the init task, `keep` is captured only to extend the life of the texts behind
    // `config`.
    return startPoolTask(receiver, SLOT(OnComplete_CameraCaptureConfigure()),
                         [this, config, keep] { CameraCaptureConfigure(config); });
}
