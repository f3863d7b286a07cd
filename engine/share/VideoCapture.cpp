/*
 * Takes pictures from a camera or from the application, brings them to BGRA, finds what changed
 * since the previous one and emits the result through frame_signal_. Both entry points copy the
 * pixels and post to the main thread, where CaptureFrameInternal checks that capture is running
 * and passes the frame to the capture thread; pacing, scaling, callbacks and comparison happen
 * there. Initialize, StartCapturer and StopCapturer post their work to that thread and wait on the
 * shared m_done, so they must not be called on it. Initialize comes first, since it opens the
 * device that StartCapturer starts.
 */
#include "share/VideoCapture.h"

#include "base/Time.h"
#include "media/ImageScaler.h"
#include "share/ShareLog.h"
#include "tandrel/CameraCapture.h"

#include <algorithm>
#include <cstring>

namespace tandrel::share {

using base::LOG_DEBUG;
using base::LOG_ERROR;
using base::LOG_INFO;
using base::LOG_TRACE;

namespace {

bool sizeInRange(int width, int height)
{
    // Bounding both sides also bounds the width * height * 4 buffer sizes computed from them
    // later.
    return width > 0 && height > 0 && width <= VideoCapture::kMaxFrameSide && height <= VideoCapture::kMaxFrameSide;
}

} // namespace

VideoCapture::VideoCapture(base::Thread* mainThread, CaptureScheduler*)
    : m_mainThread(mainThread), m_thread(std::make_unique<base::Thread>("VideoCaptureThread"))
{
    // The thread must run before Initialize, which posts to it and waits for the answer.
    m_thread->Start();
    // The decoders are opened by the converter; it logs a codec it cannot open.
}

VideoCapture::~VideoCapture()
{
    // Listeners are cut off first, so none receives a frame during teardown. Tasks on the thread
    // use m_device, so the thread is stopped before the device is released.
    frame_signal_.disconnect_all();
    m_tracker.TryCancelAll();
    if (m_thread)
        m_thread->Stop();
    if (m_device) {
        m_device->Stop();
        m_device->DeAllocate();
    }
}

void VideoCapture::Initialize(const ScreenShareConfig& config, bool* ok)
{
    m_width = config.captureWidth;
    m_height = config.captureHeight;
    // A negative rate means the default of 10, and 0 becomes 1; the pacing divides by this value,
    // so it must stay positive.
    m_frameRate = config.frameRate < 0 ? 10 : std::max(1, config.frameRate);
    // The configuration gives seconds and the timers use milliseconds: 5 becomes 5000, while zero
    // or less selects the default.
    m_longIntervalMs = config.keyFrameIntervalLong > 0 ? int64_t(config.keyFrameIntervalLong) * 1000 : 30000;
    m_shortIntervalMs = config.keyFrameIntervalShort > 0 ? int64_t(config.keyFrameIntervalShort) * 1000 : 3000;
    m_windowMs = config.keyFrameWindowDuration > 0 ? int64_t(config.keyFrameWindowDuration) * 1000 : 30000;
    m_scale = config.imageScalePercentage > 0 ? config.imageScalePercentage : 100;
    m_captureType = config.captureType;
    m_userData = config.userData;
    m_eventCallback = config.eventCallback;
    m_localFrameCallback = config.localFrameCallback;
    // Copied into a string, with a null pointer read as an empty ID, so the task owns its text.
    const std::string cameraId = config.monitorType ? config.monitorType : "";
    // Waited for, so the caller keeps the stage alive; no reference rides on
    // the task, and the last one is never dropped on the stage's own thread.
    m_thread->PostTask([this, cameraId, ok] { InitCapture(cameraId, ok); });
    m_done.Wait();
    m_bgReplacement = config.bgReplacement != 0;
    m_processingCallback = config.processingCallback;
}

void VideoCapture::InitCapture(const std::string& cameraId, bool* ok)
{
    bool result = false;
    // Type 3 takes its pictures from CameraCaptureSetCaptureFrame only, so it succeeds without a
    // camera.
    if (m_captureType == 3) {
        result = true;
    } else {
        SHARE_LOG(LOG_INFO, "Configured Camera ID: %s", cameraId.c_str());
        const auto cameras = media::CameraDevice::List();
        for (const auto& c : cameras)
            SHARE_LOG(LOG_INFO, "Camera-> Name : %s ID: %s", c.name.c_str(), c.id.c_str());
        if (!cameras.empty()) {
            auto chosen = std::find_if(cameras.begin(), cameras.end(),
                                       [&](const media::CameraName& c) { return c.id == cameraId; });
            // An unknown or empty ID falls back to the first camera listed.
            if (chosen == cameras.end())
                chosen = cameras.begin();
            if (m_device) {
                m_device->Stop();
                m_device->DeAllocate();
            }
            // Cleared so that the size test after Allocate cannot pass on the previous camera's
            // values; OnFrameInfo has to fill it in before Allocate returns.
            m_cameraFormat = {};
            m_device = media::CameraDevice::Create(*chosen);
            if (m_device && m_device->Allocate(m_width, m_height, m_frameRate, this)
                && m_cameraFormat.width > 0 && m_cameraFormat.height > 0) {
                result = true;
                m_deviceCount = 1;
            } else {
                SHARE_LOG(LOG_ERROR, "Camera width or height is zero");
                if (m_device)
                    m_device->DeAllocate();
                m_device.reset();
                m_deviceCount = 0;
            }
        }
    }
    if (ok)
        *ok = result;
    // Reached on success and failure alike; a path that skipped it would leave the caller waiting
    // forever.
    m_done.Signal();
}

void VideoCapture::makeScalePlan(int width, int height)
{
    const int scale = m_scale;
    m_scaleIn = {width, height};
    // Whole-number division rounds down: 1280 x 720 at 33 percent becomes 422 x 237. The minimum
    // of 1 keeps a tiny picture from vanishing.
    m_scaleOut = {std::max(1, width * scale / 100), std::max(1, height * scale / 100)};
    m_scalePlan = true;
    SHARE_LOG(LOG_INFO, "Scale: [%d X %d] -> [%d X %d]", width, height, m_scaleOut.width, m_scaleOut.height);
}

void VideoCapture::OnFrameInfo(const media::CameraFormat& format)
{
    m_cameraFormat = format;
    SHARE_LOG(LOG_INFO, "Camera Resolution: %dX%d", format.width, format.height);
    SHARE_LOG(LOG_INFO, "Camera Frame rate: %d", format.frameRate);
    SHARE_LOG(LOG_INFO, "Camera Format:     %d", format.pixelFormat);
    SHARE_LOG(LOG_INFO, "Camera Delay:      %d", format.delay);
    // A requested width below the camera's replaces the configured percentage. Because the
    // percentage is whole, the result can miss the request: 640 from 1920 gives 33 percent and a
    // width of 633.
    if (format.width > 0 && m_width > 0 && m_width < format.width)
        m_scale = int(int64_t(m_width) * 100 / format.width);
    // Drops the plan made for an earlier format; a new one is made only if scaling is needed.
    m_scalePlan = false;
    if (m_scale != 100 && format.width > 0 && format.height > 0)
        makeScalePlan(format.width, format.height);
}

void VideoCapture::Configure(const ScreenShareRuntimeConfig& config)
{
    // The flags are independent, so one call can carry several changes.
    if (config.flags & kRuntimeKeyFrame) {
        ++m_keyFrameRequests;
        SHARE_LOG(LOG_INFO, "Key Frame Request Received");
        // Does not force a key frame by itself: it reopens the window in which CaptureFrame makes
        // key frames at the short interval. With the defaults that is 30 seconds of key frames a
        // little over 3 seconds apart.
        m_windowStartUs = base::Time::Now();
    }
    if (config.flags & kRuntimeCaptureType) {
        SHARE_LOG(LOG_INFO, "Capture Type changed - %d -> %d", m_captureType.load(), config.captureType);
        m_captureType = config.captureType;
    }
    if (config.flags & kRuntimeBackground) {
        SHARE_LOG(LOG_INFO, "Background Replacement Config changed - %d -> %d", int(m_bgReplacement.load()),
                  config.bgReplacementMode);
        m_bgReplacement = config.bgReplacementMode != 0;
    }
    // On any other thread this flag has no effect. The stop must come first because it releases
    // the old device, and capture is started again whether or not the new camera opened. Passing
    // false keeps the clock and frame count running across the switch.
    if ((config.flags & kRuntimeCameraDevice) && m_mainThread->BelongsToCurrentThread()) {
        const std::string id = config.cameraDeviceId ? config.cameraDeviceId : "";
        StopCapturer(false);
        bool ok = false;
        // Capturing ok by reference works only because the wait below outlasts the task.
        m_thread->PostTask([this, id, &ok] { InitCapture(id, &ok); });
        m_done.Wait();
        StartCapturer(false);
    }
}

void VideoCapture::StartCapturer(bool resetStatistics)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Set before the device starts, since CaptureFrameInternal would drop the first frames
        // otherwise.
        m_running = true;
    }
    m_thread->PostTask([this] { StartCapture(); }); // waited for, as Initialize's
    m_done.Wait();
    if (resetStatistics) {
        m_clock.Start();
        // A zero count also makes CaptureFrame accept the next frame without pacing.
        m_framesDelivered = 0;
    }
}

void VideoCapture::StartCapture()
{
    const int64_t now = base::Time::Now();
    // Opens the short-interval window at every start, so a new stream gets frequent key frames at
    // first. The key frame timers count from here too.
    m_windowStartUs = now;
    m_lastAcceptedUs = m_lastLongKeyUs = m_lastShortKeyUs = now;
    m_dirtyTracker.ClearInvalidRegion();
    if (m_captureType != 3 && m_device)
        m_device->Start();
    m_done.Signal();
}

void VideoCapture::StopCapturer(bool)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Clearing the flag and cancelling under one lock matters: CaptureFrameInternal checks and
        // posts under the same lock, so no frame task can slip in after the cancel.
        m_running = false;
        m_tracker.TryCancelAll();
    }
    m_thread->PostTask([this] { StopCaptureTask(); }); // waited for, as Initialize's
    m_done.Wait();
}

void VideoCapture::StopCaptureTask()
{
    if (m_device) {
        m_device->Stop();
        m_device->DeAllocate();
        // The device is given up, not just halted. Camera frames flow again only after InitCapture
        // has opened one, which is why Configure calls it between stop and start.
        m_device.reset();
    }
    m_deviceCount = 0;
    SHARE_LOG(LOG_DEBUG, "Capture Task stopped");
    m_done.Signal();
}

void VideoCapture::PauseCapturer(bool pause)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!pause)
            m_keyFrame = true; // the first frame after a pause
        m_clock.Switch(pause, m_running, m_tracker);
    }
    base::scoped_refptr<VideoCapture> self(this);
    // m_paused changes on the capture thread, in turn with the frame tasks that read it. Nobody
    // waits for this task, so it holds its own reference to the object.
    m_thread->PostTask([self, pause] { self->m_paused = pause; });
}

bool VideoCapture::IsCapturing()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_running;
}

void VideoCapture::OnIncomingCapturedFrame(const uint8_t* data, size_t length, const media::CameraFormat& format,
                                           int64_t)
{
    if (!data || length == 0)
        return;
    Frame frame;
    frame.buffer = FrameBuffer::Create(length);
    if (!frame.buffer)
        return;
    // The frame is processed later on another thread, after this callback has returned, so it
    // needs its own copy of the bytes.
    std::memcpy(frame.buffer->data(), data, length);
    frame.length = length;
    frame.format = format;
    base::scoped_refptr<VideoCapture> self(this);
    m_mainThread->PostTask([self, frame] { self->CaptureFrameInternal(frame); });
}

void VideoCapture::CaptureFrameInternal(Frame frame)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_running)
        return; // the buffer goes with the frame
    base::scoped_refptr<VideoCapture> self(this);
    // Posted through the tracker so that StopCapturer can cancel it; the reference keeps the
    // object alive until then.
    m_tracker.PostTask(m_thread.get(), [self, frame] { self->CaptureFrame(frame); });
}

void VideoCapture::CaptureFrame(Frame frame)
{
    if ((!m_device && m_captureType != 3) || m_paused)
        return;
    const int64_t now = base::Time::Now();
    // In type 2 the camera's pictures go only to the local callback, and the pictures the
    // application hands back are the ones sent. Those arrive here as BGRA and skip pacing, scaling
    // and callbacks.
    if (m_captureType == 2 && !frame.fromCamera) {
        auto data = CreateCaptureData(frame.buffer, frame.format.width, frame.format.height);
        OnCaptureCompleted(data);
        m_keyFrame = false;
        return;
    }
    // Pacing: frames above the configured rate are dropped before decoding.
    if (m_framesDelivered == 0) {
        m_waitMs = 1000.0f / float(m_frameRate);
    } else {
        const int64_t elapsed = (now - m_lastAcceptedUs) / 1000;
        // m_lastAcceptedUs moves only with accepted frames, so the wait is measured from the last
        // frame kept, not the last one seen.
        if (float(elapsed) <= m_waitMs)
            return;
        const double measured = m_captureFrameRate;
        // Two frames together should take two periods, so a late frame shortens the next wait: at
        // 10 frames per second, 130 ms elapsed leaves 200 - 130 = 70 ms. After ten frames the
        // measured rate corrects this: at 12 per second the sum is 2000 * 12 / 100 = 240, so the
        // wait grows to 110 ms.
        if (m_framesDelivered > 10 && measured > 0)
            m_waitMs = float(2000.0 * measured / (double(m_frameRate) * m_frameRate) - double(elapsed));
        else
            m_waitMs = float(2000.0 / m_frameRate - double(elapsed));
        // After a long gap the result is negative; zero lets the next frame through once any time
        // has passed.
        m_waitMs = std::max(0.0f, m_waitMs);
    }
    m_lastAcceptedUs = now;
    SHARE_LOG(LOG_TRACE, "Frame Count: %4d [Tick Time: %8.2f ms]", int(m_framesDelivered.load()),
              m_previousFrameUs ? double(now - m_previousFrameUs) / 1000.0 : 0.0);
    m_previousFrameUs = now;

    // The long interval applies all the time, the short one only inside the window. Each has its
    // own timer, but both raise the same flag, so a frame that meets both becomes one key frame.
    if ((now - m_lastLongKeyUs) / 1000 > m_longIntervalMs) {
        m_keyFrame = true;
        m_lastLongKeyUs = now;
    }
    if ((now - m_windowStartUs) / 1000 < m_windowMs && (now - m_lastShortKeyUs) / 1000 > m_shortIntervalMs) {
        m_keyFrame = true;
        m_lastShortKeyUs = now;
    }
    OnCaptureCompleted(ProcessFrame(frame));
}

ScreenCaptureDataPtr VideoCapture::ProcessFrame(const Frame& frame)
{
    const media::CameraFormat& f = frame.format;
    if (m_framesDelivered == 0) {
        SHARE_LOG(LOG_INFO, "Camera Resolution: %dX%d", f.width, f.height);
        SHARE_LOG(LOG_INFO, "Camera Frame rate: %.2f", double(f.frameRate));
        SHARE_LOG(LOG_INFO, "Camera Format:     %d", f.pixelFormat);
    }
    // A null result means the frame is dropped; OnCaptureCompleted then neither counts nor emits
    // it.
    if (!sizeInRange(f.width, f.height)) {
        SHARE_LOG(LOG_ERROR, "Camera frame dropped [%dx%d]", f.width, f.height);
        return nullptr;
    }
    // A raw frame shorter than its format needs is dropped, never read past.
    const size_t needed = media::CameraFrameBytes(f.pixelFormat, f.width, f.height);
    if (needed > frame.length) {
        SHARE_LOG(LOG_ERROR, "Camera frame dropped: %zu bytes, format %d needs %zu", frame.length, f.pixelFormat,
                  needed);
        return nullptr;
    }
    int width = f.width, height = f.height;
    auto picture = FrameBuffer::Create(size_t(width) * size_t(height) * 4);
    if (!picture)
        return nullptr;
    // 6 is the value reported to the local callback as BGRA. Injected pictures were converted on
    // entry, so they are copied and keep it.
    int code = 6;
    if (f.pixelFormat == media::kCameraFormatExternal)
        std::memcpy(picture->data(), frame.buffer->data(), size_t(width) * height * 4);
    else
        code = m_converter.ToBGRA(frame.buffer->data(), frame.length, f.pixelFormat, width, height,
                                  picture->data());

    // A plan first exists once OnFrameInfo has seen a camera size that needs scaling. A frame of
    // another size gets a new plan, and if the scaled buffer cannot be created the picture goes on
    // unscaled.
    if (m_scale != 100 && m_scalePlan) {
        if (m_scaleIn != Size{width, height})
            makeScalePlan(width, height);
        auto scaled = FrameBuffer::Create(size_t(m_scaleOut.width) * size_t(m_scaleOut.height) * 4);
        if (scaled) {
            media::ScaleImageARGB(picture->data(), width, height, scaled->data(), m_scaleOut.width,
                                  m_scaleOut.height);
            picture = scaled;
            width = m_scaleOut.width;
            height = m_scaleOut.height;
        }
    }
    if (m_bgReplacement && m_processingCallback) {
        const int64_t start = base::Time::Now();
        // Works in place on the picture, ahead of the local callback and the comparison, so both
        // see its result.
        m_processingCallback(m_userData, picture->data(), width, height, kFrameFormatBGRA);
        const double ms = double(base::Time::Now() - start) / 1000.0;
        ++m_processingCount;
        // Running mean without a stored sum: 4 ms and then 8 ms give 4, then 4 + (8 - 4) / 2 = 6.
        m_processingAverageMs += (ms - m_processingAverageMs) / m_processingCount;
    }
    if (m_localFrameCallback)
        m_localFrameCallback(m_userData, picture->data(), width, height, code == 6 ? kFrameFormatBGRA : 0);
    // Ends the camera path of type 2. A key frame flag raised in CaptureFrame stays set, and the
    // next injected picture takes it.
    if (m_captureType == 2)
        return nullptr;
    return CreateCaptureData(picture, width, height);
}

ScreenCaptureDataPtr VideoCapture::CreateCaptureData(base::scoped_refptr<FrameBuffer> buffer, int width, int height)
{
    const Size size{width, height};
    const int stride = width * 4;
    auto data = base::MakeRefCounted<ScreenCaptureData>(buffer->data(), stride, size);
    if (m_previous && size != m_previousSize) {
        SHARE_LOG(LOG_INFO, "Width/Height changed [%4dX%4d <- %4dX%4d]. Generating key frame.", width, height,
                  m_previousSize.width, m_previousSize.height);
        // Set before the exchange below, so this very frame becomes the key frame.
        m_keyFrame = true;
    }
    // Reads and clears in one step, so a request arriving from another thread afterwards is kept
    // for the next frame.
    const bool key = m_keyFrame.exchange(false);
    if (!m_previous || key || size != m_previousSize) {
        m_dirtyTracker.InvalidateScreen(width, height);
    } else {
        if (!m_differ || size != m_previousSize)
            m_differ = std::make_unique<Differ>(width, height, 4, stride);
        Region changed;
        // The comparison needs two pictures of equal size, which the branch above guarantees;
        // otherwise the whole screen counts as changed.
        m_differ->CalcDirtyRegion(m_previous->data(), buffer->data(), &changed);
        m_dirtyTracker.InvalidateRegion(changed);
    }
    m_dirtyTracker.SwapInvalidRegion(&data->mutable_dirty_region());
    m_dirtyTracker.ClearInvalidRegion();
    data->key_frame = key;
    // The frame shares ownership of its pixels. The same buffer becomes m_previous, so a receiver
    // that wrote into it would distort the next comparison.
    data->frame_buffer = buffer;
    data->screen_size = size;
    // A Differ is built for one size, so it is discarded here and made anew with the next frame.
    // The test must run before m_previousSize is updated.
    if (m_differ && size != m_previousSize)
        m_differ.reset();
    m_previous = buffer;
    m_previousSize = size;
    return data;
}

void VideoCapture::OnCaptureCompleted(ScreenCaptureDataPtr frame)
{
    if (!frame)
        return;
    // Counted before emitting, because the rate is computed from the new total and CaptureFrame
    // uses the count for its pacing.
    const uint32_t delivered = ++m_framesDelivered;
    m_captureFrameRate = m_clock.Rate(delivered);
    SHARE_LOG(LOG_DEBUG, "Camera Frame rate: %.2f", m_captureFrameRate.load());
    frame_signal_.emit(frame);
}

bool VideoCapture::CameraCaptureSetCaptureFrame(const uint8_t* pixels, int width, int height, int format)
{
    const int type = m_captureType;
    if (type != 2 && type != 3) {
        SHARE_LOG(LOG_INFO, "External capturer/ Internal Capturer with external procssing is not enabled. "
                            "Ignoring frame...");
        return false;
    }
    // An ExternalBytes result of 0 refuses the pixel format.
    if (!pixels || !sizeInRange(width, height) || media::CameraFrameConverter::ExternalBytes(format, width, height) == 0) {
        SHARE_LOG(LOG_ERROR, "Injected camera frame refused [%dx%d format %d]", width, height, format);
        return false;
    }
    Frame frame;
    frame.length = size_t(width) * size_t(height) * 4;
    frame.buffer = FrameBuffer::Create(frame.length);
    // Converted before returning, so the caller's pixels are no longer needed afterwards.
    if (!frame.buffer || !media::CameraFrameConverter::ExternalToBGRA(pixels, format, width, height,
                                                                      frame.buffer->data()))
        return false;
    frame.format = {width, height, m_frameRate, media::kCameraFormatExternal, 0};
    // Lets CaptureFrame tell injected pictures from camera ones in type 2.
    frame.fromCamera = false;
    base::scoped_refptr<VideoCapture> self(this);
    m_mainThread->PostTask([self, frame] { self->CaptureFrameInternal(frame); });
    // True means the frame was queued; it can still be dropped if capture is stopped or paused, or
    // by pacing in type 3.
    return true;
}

void VideoCapture::OnError()
{
    SHARE_LOG(LOG_ERROR, "Camera access failure");
    // Only reports the failure; the running flag and the device are left as they are.
    RaiseShareEvent(m_eventCallback, m_userData, 1, -44, "Camera access failure");
}

void VideoCapture::GetStatistics(ScreenShareStatistics& out) const
{
    out.Screen_Capture_Frame_Rate = m_captureFrameRate;
    out.Screen_Capture_Total_Frames = m_framesDelivered;
    out.Screen_Key_Frame_Request_Received = m_keyFrameRequests;
}

CameraInfo* VideoCapture::AvailableCameras(int* count)
{
    // The returned array is static: the caller must not free it, and the next call overwrites it,
    // so results should be copied out first. The lock covers only the filling.
    static CameraInfo records[kMaxCameras];
    static std::mutex recordsLock;
    std::lock_guard<std::mutex> lock(recordsLock);
    std::memset(records, 0, sizeof records);
    const auto cameras = media::CameraDevice::List();
    int n = 0;
    for (const auto& c : cameras) {
        SHARE_LOG(LOG_DEBUG, "Camera-> Name : %s ID: %s", c.name.c_str(), c.id.c_str());
        // Continues instead of leaving the loop, so cameras beyond the limit are still logged.
        if (n == kMaxCameras)
            continue;
        // Copying at most size - 1 bytes into zeroed records keeps the last byte zero, so a long
        // name is cut but still terminated.
        std::strncpy(records[n].name, c.name.c_str(), sizeof records[n].name - 1);
        std::strncpy(records[n].id, c.id.c_str(), sizeof records[n].id - 1);
        ++n;
    }
    if (count)
        *count = n;
    return records;
}

} // namespace tandrel::share
