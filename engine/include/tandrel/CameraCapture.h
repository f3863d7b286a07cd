#pragma once

// The camera family of the engine's C interface. It shares the records of
// the screen-share family (tandrel/ScreenShare.h) and runs its own
// controller, thread and stages, independent of a screen share.
//
// Calling order: CameraCaptureInit (blocking when `function` is null);
// CameraCaptureStart (0 local picture only, non-zero streaming; may be called
// again while running); Configure, Pause/Resume while running; Stop in the
// blocking form (which cleans up) or Stop with a completion function followed
// by CameraCaptureCleanUp.

#include "tandrel/Export.h"
#include "tandrel/ScreenShare.h"

#include <cstdint>

// One camera: NUL-terminated name and identifier, cut to fit.
struct CameraInfo {
    char name[128];
    char id[256];
};

// Completion of the camera initialisation: function(userData, initialised).
typedef void (*CameraCaptureInitCompletion)(void* userData, bool initialised);
struct CameraCaptureCallbackInfo {
    void* userData;
    CameraCaptureInitCompletion function;
};

TANDREL_EXPORT bool CameraCaptureInit(void* userData, CameraCaptureInitCompletion function, ScreenShareConfig config);
// At most 128 records, owned by the library and overwritten by the next call.
TANDREL_EXPORT CameraInfo* CameraCaptureAvailableDevices(int32_t* count);
TANDREL_EXPORT void CameraCaptureConfigure(ScreenShareRuntimeConfig config);
TANDREL_EXPORT void CameraCaptureStart(int32_t stream);
TANDREL_EXPORT void CameraCapturePause(void* userData, ScreenShareCompletion function);
TANDREL_EXPORT void CameraCaptureResume();
TANDREL_EXPORT void CameraCaptureStop(void* userData, ScreenShareCompletion function);
TANDREL_EXPORT void CameraCaptureCleanUp();
// `pixels` must hold the format's byte count (as ScreenShareSetCaptureFrame).
TANDREL_EXPORT void CameraCaptureSetCaptureFrame(const uint8_t* pixels, int32_t width, int32_t height,
                                                 int32_t format);
TANDREL_EXPORT ScreenShareStatistics CameraCaptureGetStatistics();
