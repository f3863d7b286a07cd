#pragma once

#include "tandrel/Export.h"

#include <stdint.h>

// Image scaling exports: handle-based conversion and resizing between planar
// I420 and 32-bit BGRA. Callable from any thread; calls on one handle are
// serialised, calls on different handles run in parallel.

// Pixel format codes.
enum ScaleImageFormat {
    kScaleImageI420 = 1, // three planes Y, U, V, chroma halved in both directions
    kScaleImageBGRA = 6, // 4 bytes per pixel
};

typedef struct ScaleImageConfig {
    int32_t srcWidth;
    int32_t srcHeight;
    int32_t dstWidth;
    int32_t dstHeight;
    int32_t srcFormat;
    int32_t dstFormat;
} ScaleImageConfig;

typedef struct ScaleImageRequest {
    const uint8_t* src;
    uint8_t* dst;
    int32_t outWidth;  // written by ScaleImage
    int32_t outHeight; // written by ScaleImage
} ScaleImageRequest;

// A new handle, numbered from 1 upwards and never reused in a process.
// Format pairs other than I420/BGRA -> BGRA and I420 -> I420 make a handle
// that only reports the output size.
TANDREL_EXPORT int32_t ScaleImageInit(ScaleImageConfig config);

// Converts request->src into request->dst and writes the output size.
// I420 -> I420 rounds the destination size up to even numbers and packs the
// planes tightly: dst must hold w*h + 2*(w/2)*(h/2) bytes of that size.
// The source must hold a whole picture of the handle's source size.
TANDREL_EXPORT void ScaleImage(int32_t handle, ScaleImageRequest* request);

// Releases the handle; later calls with its number log "Invalid Handle".
TANDREL_EXPORT void ScaleImageUninit(int32_t handle);
