/*
 * Runs the capture stage: timer ticks, or a chain of delayed tasks in adaptive mode, lead to
 * CaptureFrame on the capture thread. It settles whether a key frame is due and asks the capturer,
 * or the injected frame store for capture type 3. Pictures from both come back through
 * OnCaptureCompleted, which copies, counts and emits them; cursor positions leave through the
 * packet signal. m_running, under m_lock, gates the posting of tasks, while m_paused gates those
 * that reach the capture thread. Initialize must come before StartCapturer, and StopCapturer waits
 * until the capturer is destroyed on its own thread.
 */
#include "share/ScreenCapture.h"

#include "base/Time.h"
#include "media/CameraFrameConverter.h"
#include "share/ServerTime.h"
#include "share/ShareLog.h"
#include "share/StreamMessageFormat.h"

#include <json/value.h>
#include <json/writer.h>

#include <cstdlib>
#include <cstring>

namespace tandrel::share {

using base::LOG_DEBUG;
using base::LOG_ERROR;
using base::LOG_INFO;
using base::LOG_TRACE;
using base::LOG_WARNING;

int64_t MillisSince(int64_t startUs)
{
    // Adding 999 before dividing rounds up: 1 us gives 1 ms, 1000 us give 1 and 1001 us give 2.
    return (base::Time::Now() - startUs + 999) / 1000;
}

void RaiseShareEvent(ScreenShareEventCallback callback, void* userData, int kind, int code, const char* text,
                     const char* proxyUser, const char* proxyPassword)
{
    if (!callback)
        return;
    // The zeroed record keeps the strncpy copies below terminated, as each leaves the last byte
    // untouched. Record and text live only for the length of the callback, so a receiver must copy
    // what it wants to keep.
    auto* message = static_cast<ScreenShareMessage*>(std::calloc(1, sizeof(ScreenShareMessage)));
    if (!message)
        return;
    message->kind = kind;
    message->code = code;
    message->text = strdup(text ? text : "");
    if (proxyUser)
        std::strncpy(message->proxyUserName, proxyUser, sizeof message->proxyUserName - 1);
    if (proxyPassword)
        std::strncpy(message->proxyPassword, proxyPassword, sizeof message->proxyPassword - 1);
    callback(userData, message);
    std::free(message->text);
    // The record carried the proxy password: clear it before the memory goes back.
    std::memset(message, 0, sizeof *message);
    std::free(message);
}

ScreenCapture::ScreenCapture(base::Thread* mainThread, CaptureScheduler* scheduler)
    : m_mainThread(mainThread), m_scheduler(scheduler),
      m_captureThread(std::make_unique<base::Thread>("ScreenShareCaptureThread"))
{
    // The thread has to run from here on, because Initialize already posts the creation of the
    // capturer to it.
    m_captureThread->Start();
    m_lastTickUs = m_lastLongKeyUs = m_lastShortKeyUs = base::Time::Now();
}

ScreenCapture::~ScreenCapture()
{
    frame_signal_.disconnect_all();
    packet_signal_.disconnect_all();
    // The timer callbacks hold a plain `this` without a reference, so both timers must be stopped
    // before the members go away.
    m_captureTimer.Stop();
    m_cursorTimer.Stop();
    if (m_captureThread)
        m_captureThread->Stop();
}

void ScreenCapture::Initialize(const ScreenShareConfig& config)
{
    // Rates divide 1000: outside 1..1000 (and not adaptive) they fall back to 20.
    m_frameRate = config.frameRate == -1 || (config.frameRate >= 1 && config.frameRate <= 1000) ? config.frameRate : 20;
    m_cursorRate = config.mouseCaptureRate >= 1 && config.mouseCaptureRate <= 1000 ? config.mouseCaptureRate : 20;
    // Seconds become milliseconds, widened first so that the product cannot overflow an int: 30
    // gives 30000.
    m_longIntervalMs = int64_t(config.keyFrameIntervalLong) * 1000;
    m_shortIntervalMs = int64_t(config.keyFrameIntervalShort) * 1000;
    m_windowMs = int64_t(config.keyFrameWindowDuration) * 1000;
    m_captureType = config.captureType;
    m_eventUserData = config.userData;
    m_eventCallback = config.eventCallback;

    // The task below runs after this call may have returned, so it gets its own copies of the
    // settings and never reads `config`; a null monitor name becomes an empty string.
    const std::string monitor = config.monitorType ? config.monitorType : "";
    const uint32_t window = config.windowId;
    const int scale = config.imageScalePercentage;
    const int width = config.captureWidth, height = config.captureHeight;
    base::scoped_refptr<ScreenCapture> self(this);
    m_captureThread->PostTask([self, monitor, window, scale, width, height] {
        self->m_capturer = CreateScreenCapturer(monitor, width, height);
        if (!self->m_capturer) {
            SHARE_LOG(LOG_ERROR, "No screen capturer for monitor [%s]", monitor.c_str());
            return;
        }
        self->m_capturer->SetConfigFlag(false);
        self->m_capturer->SetDisplayId(monitor);
        self->m_capturer->SetWindowId(window);
        self->m_capturer->SetImageScale(scale);
        self->m_capturer->SetCaptureResolution(width, height);
    });
}

void ScreenCapture::Configure(const ScreenShareRuntimeConfig& config)
{
    // Requests without the key frame flag are ignored. A request does not force a key frame by
    // itself: CaptureFrame still applies the short interval. With 3 s, a request 1 s after the
    // last short-interval key frame waits about 2 s more.
    if (!(config.flags & kRuntimeKeyFrame))
        return;
    ++m_keyFrameRequests;
    SHARE_LOG(LOG_INFO, "Key Frame Request Received");
    // Opens the short-interval window: key frames follow at the short interval.
    m_windowStartUs = base::Time::Now();
}

std::chrono::microseconds ScreenCapture::captureInterval() const
{
    // Whole milliseconds, so 30 per second gives 33 ms. The upper limit of 1000 set in Initialize
    // keeps the result from becoming 0.
    return std::chrono::milliseconds(1000 / (m_frameRate > 0 ? m_frameRate : 20));
}

std::chrono::microseconds ScreenCapture::cursorInterval() const
{
    return std::chrono::milliseconds(1000 / m_cursorRate);
}

void ScreenCapture::startTimers()
{
    // Adaptive mode has no capture timer: each capture schedules its successor through
    // ScheduleNextCapture.
    if (m_frameRate != -1)
        m_captureTimer.Start(m_mainThread, captureInterval(), [this] { RunCaptureTask(); });
    m_cursorTimer.Start(m_mainThread, cursorInterval(), [this] { RunCursorCaptureTask(); });
}

void ScreenCapture::StartCapturer()
{
    TDCHECK(m_mainThread->BelongsToCurrentThread());
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_running = true;
    }
    base::scoped_refptr<ScreenCapture> self(this);
    m_captureThread->PostTask([self] { self->StartCapture(); });
    // Blocks until StartCapture has run on the capture thread. The rate's start time is taken
    // afterwards, so the capturer's start-up does not lower the measured rate.
    m_done.Wait();
    m_startUs = base::Time::Now();
    // The adaptive chain needs a first capture to set it going. m_running is already true here,
    // otherwise RunCaptureTask would drop it.
    if (m_frameRate == -1)
        RunCaptureTask();
    startTimers();
}

void ScreenCapture::StartCapture()
{
    const int64_t now = base::Time::Now();
    // Starting opens the short-interval window as well, just as a key frame request does.
    m_windowStartUs = now;
    m_lastLongKeyUs = m_lastShortKeyUs = now;
    if (m_captureType != 3 && m_capturer)
        m_capturer->Start(this);
    // Signalled even when there is no capturer or its start was skipped, because StartCapturer
    // waits for it without a time limit.
    m_done.Signal();
}

// Timer ticks arrive on the main thread; only a running stage posts work.
void ScreenCapture::RunCaptureTask()
{
    // The check and the post share one lock with PauseCapturer and StopCapturer. No capture can
    // slip in between their clearing of m_running and their cancelling of the tracked tasks.
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_running)
        return;
    base::scoped_refptr<ScreenCapture> self(this);
    m_tracker.PostTask(m_captureThread.get(), [self] { self->CaptureFrame(); });
}

void ScreenCapture::RunCursorCaptureTask()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_running)
        return;
    base::scoped_refptr<ScreenCapture> self(this);
    m_tracker.PostTask(m_captureThread.get(), [self] { self->CaptureCursor(); });
}

void ScreenCapture::ScheduleNextCapture()
{
    const uint64_t generation = ++m_adaptiveGeneration;
    m_adaptivePending = true;
    base::scoped_refptr<ScreenCapture> self(this);
    m_captureThread->PostDelayedTask([self, generation] {
        // Only the newest schedule may act; a later schedule, a pause or a stop raises the
        // generation and makes this one void.
        if (self->m_adaptiveGeneration != generation)
            return;
        self->m_adaptivePending = false;
        base::scoped_refptr<ScreenCapture> again(self);
        self->m_mainThread->PostTask([again] { again->RunCaptureTask(); });
    }, m_scheduler->NextCaptureDelay());
}

void ScreenCapture::CaptureFrame()
{
    TDCHECK(m_captureThread->BelongsToCurrentThread());
    const int64_t now = base::Time::Now();
    SHARE_LOG(LOG_TRACE, "Frame Count: %4d [Tick Time: %8.2f ms]", int(m_capturedFrames.load()),
              double(now - m_lastTickUs) / 1000.0);
    m_lastTickUs = now;
    if ((!m_capturer && m_captureType != 3) || m_paused)
        return;
    // Up to two captures may be outstanding: with 0 or 1 pending another starts, with 2 the tick
    // is dropped. Each path below must give its slot back, either here or in OnCaptureCompleted,
    // or capturing would come to a halt.
    if (m_pendingCaptures > 1) {
        SHARE_LOG(LOG_WARNING, "Frame dropped [Pending Frames: %d]", m_pendingCaptures);
        return;
    }
    ++m_pendingCaptures;
    if (m_frameRate == -1)
        ScheduleNextCapture();

    const auto msSince = [now](int64_t t) { return (now - t + 999) / 1000; };
    // Strictly greater on a rounded-up value: with a 30 s interval, exactly 30,000,000 us give
    // 30000 and do not fire, one microsecond more gives 30001 and does.
    if (msSince(m_lastLongKeyUs) > m_longIntervalMs) {
        m_keyFramePending = true;
        m_lastLongKeyUs = now;
    }
    // The short interval counts only while the window is open and keeps its own clock, apart from
    // the long one. The clock restarts when the key frame falls due, not when it is delivered.
    if (msSince(m_windowStartUs) < m_windowMs && msSince(m_lastShortKeyUs) > m_shortIntervalMs) {
        m_keyFramePending = true;
        m_lastShortKeyUs = now;
    }
    // Set on the controller's thread when capturing resumes; the exchange consumes it exactly
    // once. m_keyFramePending then stays set until a capture succeeds, so a failed attempt does
    // not lose the key frame.
    if (m_forceKeyFrame.exchange(false))
        m_keyFramePending = true;

    if (m_captureType == 3) {
        if (ExternalCaptureFrame(m_keyFramePending)) {
            m_keyFramePending = false;
            m_failureReported = false;
        } else {
            // Nothing was delivered, so OnCaptureCompleted did not release the slot. On success it
            // already has, since the injected path calls it directly.
            --m_pendingCaptures;
        }
        return;
    }
    const int result = m_capturer->CaptureFrame(m_keyFramePending);
    // The slot stays taken here; the delivery to OnCaptureCompleted releases it.
    if (result >= 0) {
        m_keyFramePending = false;
        m_failureReported = false;
    } else if (result == ScreenCapturer::kNoFrame) {
        // No frame is not a failure: the slot is returned, nothing is reported and a pending key
        // frame carries over to the next capture.
        --m_pendingCaptures;
    } else {
        --m_pendingCaptures;
        ReportFailure();
    }
}

void ScreenCapture::ReportFailure()
{
    // One event for a run of failures; the next successful capture clears the flag and allows a
    // new report.
    if (m_failureReported)
        return;
    SHARE_LOG(LOG_ERROR, "Screen Capture failed");
    RaiseShareEvent(m_eventCallback, m_eventUserData, 1, -43, "Screen Capture Failed");
    m_failureReported = true;
}

void ScreenCapture::OnCaptureCompleted(ScreenCaptureDataPtr delivered)
{
    const Size size = delivered->size();
    auto buffer = FrameBuffer::Create(size_t(size.width) * size_t(size.height) * 4);
    // Released before the allocation is checked, so a frame lost for want of memory does not keep
    // its slot.
    if (m_pendingCaptures > 0)
        --m_pendingCaptures;
    if (!buffer) {
        SHARE_LOG(LOG_ERROR, "No memory for a %dx%d frame", size.width, size.height);
        return;
    }
    const size_t rowBytes = size_t(size.width) * 4;
    // Copied row by row because the source stride may exceed the visible row. At width 1366 a row
    // is 5464 bytes; with a stride of 5504 the last 40 are skipped and the copy is tightly packed.
    for (int y = 0; y < size.height; ++y)
        std::memcpy(buffer->data() + size_t(y) * rowBytes, delivered->data() + size_t(y) * size_t(delivered->stride()),
                    rowBytes);
    auto frame = base::MakeRefCounted<ScreenCaptureData>(buffer->data(), int32_t(rowBytes), size);
    // The frame was built on a raw pixel pointer; this reference keeps the memory alive for as
    // long as receivers hold the frame.
    frame->frame_buffer = buffer;
    frame->mutable_dirty_region().add(delivered->dirty_region());
    frame->key_frame = delivered->key_frame;
    frame->screen_size = delivered->screen_size.width ? delivered->screen_size : size;

    const uint32_t frames = ++m_capturedFrames;
    // Paused time is left out: 300 frames in 20000 ms, 5000 of them paused, give 300 * 1000 /
    // 15000 = 20 per second.
    const double activeMs = double(MillisSince(m_startUs)) - m_pausedTotalMs.load();
    if (activeMs > 0)
        m_captureFrameRate = frames * 1000.0 / activeMs;
    m_scheduler->RecordCaptureTime(std::chrono::milliseconds(delivered->capture_time_ms));
    frame_signal_.emit(frame);
}

std::string ScreenCapture::CursorRecordText(const CursorShape& cursor)
{
    Json::Value record(Json::objectValue);
    record[CursorKey::kX] = cursor.LX;
    record[CursorKey::kY] = cursor.LY;
    record[CursorKey::kImageWidth] = cursor.IW;
    record[CursorKey::kImageHeight] = cursor.IH;
    record[CursorKey::kScreenWidth] = cursor.SW;
    record[CursorKey::kScreenHeight] = cursor.SH;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    return Json::writeString(builder, record) + "\n";
}

void ScreenCapture::OnCursorShapeChanged(std::unique_ptr<CursorShape> cursor)
{
    const std::string text = CursorRecordText(*cursor);
    ScreenCapturePacketPtr packet(new ScreenCapturePacket);
    // The count before the increment below, so ids start at 0 and the total equals the number of
    // packets emitted.
    packet->id = int32_t(m_cursorPackets.load());
    packet->creationTime = ServerTimeMillis();
    packet->payloadType = kPayloadCursor;
    packet->format = kFormatJson;
    packet->encapsulation = kEncodingNone;
    packet->SetPayload(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    packet_signal_.emit(packet);
    ++m_cursorPackets;
}

void ScreenCapture::CaptureCursor()
{
    if (m_captureType != 3 && m_capturer && !m_paused)
        m_capturer->CaptureCursor();
}

void ScreenCapture::PauseCapturer(bool pause)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (pause) {
            m_running = false;
            m_cursorTimer.Stop();
            m_pauseStartUs = base::Time::Now();
            // Withdraws captures that are queued but not yet begun. One already running finishes,
            // and m_paused, set by the task posted below, takes effect after it.
            m_tracker.TryCancelAll();
            m_captureTimer.Stop();
        } else {
            // Measured from the last pause, so a resume must follow one; the sum feeds the rate in
            // OnCaptureCompleted.
            const double paused = double(MillisSince(m_pauseStartUs));
            SHARE_LOG(LOG_DEBUG, "Capture Task Resume [Paused for duration: %.2fd ms", paused);
            m_pausedTotalMs = m_pausedTotalMs.load() + paused;
            m_running = true;
        }
    }
    if (!pause) {
        m_forceKeyFrame = true;
        startTimers();
    }
    base::scoped_refptr<ScreenCapture> self(this);
    // Posted directly and not through the tracker, so that TryCancelAll cannot withdraw the change
    // of state.
    m_captureThread->PostTask([self, pause] { self->PauseOnCaptureThread(pause); });
}

void ScreenCapture::PauseOnCaptureThread(bool pause)
{
    if (m_paused == pause)
        return;
    m_paused = pause;
    if (pause)
        ++m_adaptiveGeneration; // a pending adaptive capture is void
    else if (m_frameRate == -1 && !m_adaptivePending)
        CaptureFrame();
}

void ScreenCapture::StopCapturer()
{
    m_captureTimer.Stop();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_running = false;
        m_tracker.TryCancelAll();
        base::scoped_refptr<ScreenCapture> self(this);
        // Also posted past the tracker, after the cancelling, so it runs behind whatever capture
        // is still in progress. The wait below relies on its signal, and the thread may stop only
        // after that.
        m_captureThread->PostTask([self] { self->StopCaptureTask(); });
    }
    m_cursorTimer.Stop();
    m_done.Wait();
    m_captureThread->Stop();
}

void ScreenCapture::StopCaptureTask()
{
    ++m_adaptiveGeneration;
    // The capturer belongs to the capture thread and is therefore destroyed on it.
    m_capturer.reset();
    SHARE_LOG(LOG_DEBUG, "Capture Task stopped");
    m_done.Signal();
}

void ScreenCapture::SetApplicationHideState(bool hide)
{
    base::scoped_refptr<ScreenCapture> self(this);
    m_captureThread->PostTask([self, hide] {
        if (self->m_capturer)
            self->m_capturer->SetApplicationHideState(hide ? 1 : 0);
    });
}

bool ScreenCapture::ScreenShareSetCaptureFrame(const uint8_t* pixels, int width, int height, int format)
{
    if (m_captureType != 2 && m_captureType != 3) {
        SHARE_LOG(LOG_INFO, "External capturer or External processing is not enabled. Ignoring frame...");
        return false;
    }
    // The side limit also bounds the later size arithmetic: 16384 * 16384 * 4 is 2^30 bytes.
    if (!pixels || width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide) {
        SHARE_LOG(LOG_ERROR, "Injected frame refused [%dx%d]", width, height);
        return false;
    }
    // The caller must supply at least this many readable bytes; 0 means that the format is not
    // supported.
    const size_t bytes = media::CameraFrameConverter::ExternalBytes(format, width, height);
    if (bytes == 0) {
        SHARE_LOG(LOG_ERROR, "Injected frame format %d is not supported", format);
        return false;
    }
    auto buffer = FrameBuffer::Create(bytes);
    if (!buffer)
        return false;
    // Copied before the lock is taken, so the capture thread waits only for the exchange of
    // handles, and the caller may reuse its pixels on return.
    std::memcpy(buffer->data(), pixels, bytes);
    ExternalFrame replaced;
    {
        std::lock_guard<std::mutex> lock(m_externalLock);
        replaced = std::move(m_external);
        m_external = ExternalFrame{buffer, width, height, format};
    }
    return true; // `replaced` is released here, outside the lock
}

bool ScreenCapture::ExternalCaptureFrame(bool keyFrame)
{
    ExternalFrame frame;
    {
        std::lock_guard<std::mutex> lock(m_externalLock);
        frame = m_external; // delivered again each cycle until a newer one comes
    }
    if (!frame.buffer)
        return false;
    const int w = frame.width, h = frame.height;
    // A fresh buffer each time, because the previous picture must stay intact for the comparison
    // below.
    auto converted = FrameBuffer::Create(size_t(w) * size_t(h) * 4);
    if (!converted)
        return false;
    uint8_t* dst = converted->data();
    const int stride = w * 4;
    if (!media::CameraFrameConverter::ExternalToBGRA(frame.buffer->data(), frame.format, w, h, dst))
        return false;

    auto data = base::MakeRefCounted<ScreenCaptureData>(dst, stride, Size{w, h});
    data->frame_buffer = converted;
    data->screen_size = {w, h};
    const Size size{w, h};
    // A new size, say 1280x720 to 1920x1080, leaves nothing comparable, so the whole screen is
    // dirty and a key frame is made even if none was asked for.
    if (size != m_previousExternalSize) {
        SHARE_LOG(LOG_INFO, "Width/Height changed [%4dX%4d <- %4dX%4d]. Generating key frame.", w, h,
                  m_previousExternalSize.width, m_previousExternalSize.height);
        m_dirtyTracker.InvalidateScreen(w, h);
        data->key_frame = true;
    } else if (keyFrame || !m_previousExternal) {
        m_dirtyTracker.InvalidateScreen(w, h);
        data->key_frame = keyFrame;
    } else {
        // Whole-screen frames skip the differ, so it may still have the geometry of an earlier
        // size.
        if (!m_differ || m_differ->width() != w || m_differ->height() != h || m_differ->stride() != stride)
            m_differ = std::make_unique<Differ>(w, h, 4, stride);
        Region changed;
        m_differ->CalcDirtyRegion(m_previousExternal->data(), dst, &changed);
        m_dirtyTracker.InvalidateRegion(changed);
    }
    m_dirtyTracker.SwapInvalidRegion(&data->mutable_dirty_region());
    // Updated for key frames too, so that the next comparison is made against the picture
    // delivered last.
    m_previousExternal = converted;
    m_previousExternalSize = size;
    OnCaptureCompleted(data);
    return true;
}

void ScreenCapture::GetStatistics(ScreenShareStatistics& out) const
{
    out = ScreenShareStatistics{};
    out.Screen_Capture_Frame_Rate = m_captureFrameRate;
    out.Screen_Capture_Total_Frames = m_capturedFrames;
    // The configured rate, not a measured one, unlike the screen rate above.
    out.Mouse_Capture_Frame_Rate = double(m_cursorRate);
    out.Mouse_Capture_Total_Frames = m_cursorPackets;
    out.Screen_Key_Frame_Request_Received = m_keyFrameRequests;
}

} // namespace tandrel::share
