/*
 * Draws the cursor into the newest BGRA frame, finds what changed, encodes it as VP8 and sends it
 * out as WebM packets on SignalPacket. RunEncodeTask and OnMousePayload just store their input
 * under m_frameLock and post a task; EncodeFrame picks up whatever is newest when it runs, so
 * frames may be skipped under load. The encoder's output returns through
 * EncodedDataAvailableCallback, which muxes it and updates the figures that GetStatistics reads
 * under m_statsLock. Initialize belongs before the first frame, because it sets up the encoder and
 * cursor image without a lock.
 */
#include "viewer/ScreenTranscoder.h"

#include "share/ServerTime.h"
#include "viewer/ViewerLog.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tandrel::viewer {

using namespace tandrel::base;

namespace {

// The viewer's encoder settings: variable bitrate at the encoder's default,
// 20 fps stamps, 25 % CPU (VP8 cpu-used 12), screen content.
constexpr int kCpuPercent = 25;

int64_t nowMillis() { return share::CurrentTimeMillis(); }

} // namespace

ScreenTranscoder::ScreenTranscoder(share::CaptureScheduler* scheduler)
    : m_scheduler(scheduler), m_encoder(remoting::VideoEncoderVpx::MakeVp8Encoder()), m_lastKeyTime(nowMillis())
{
    m_thread.Start();
}

// Joins the encoder thread before the members its tasks use are destroyed.
ScreenTranscoder::~ScreenTranscoder()
{
    StopEncoderTask();
    disconnect_all();
}

void ScreenTranscoder::Initialize(const std::string& cursorFile)
{
    m_encoder->SetRateControl(remoting::kBitrateVariable, -1, -1);
    m_encoder->SetFrameRate(-1);
    m_encoder->SetCpuUsed(kCpuPercent);
    m_encoder->SetContentType(remoting::kContentScreen);
    if (cursorFile.empty())
        return;
    std::ifstream in(cursorFile, std::ios::binary);
    if (!in) {
        VIEWER_LOG(LOG_ERROR, "Mouse Cursor file open failed");
        return;
    }
    m_cursorImage.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The image is taken as a square with 4 bytes per pixel: 4096 bytes make 1024 pixels and a
    // side of 32. Rounding down keeps reads inside the image when the size is no exact square.
    m_cursorSide = int(std::sqrt(double(m_cursorImage.size() / 4)));
}

void ScreenTranscoder::RunEncodeTask(VideoFrame frame)
{
    // Held over the post as well, so that no task can slip in between StopEncoderTask clearing
    // m_accepting and cancelling what is queued.
    std::lock_guard<std::mutex> guard(m_frameLock);
    if (!m_accepting || !frame.pixels)
        return; // a dropped frame's pixels go with its last reference
    m_latest = std::move(frame);
    m_tracker.PostTask(&m_thread, [this] { EncodeFrame(); });
}

void ScreenTranscoder::OnMousePayload(MousePayload cursor)
{
    std::lock_guard<std::mutex> guard(m_frameLock);
    if (!m_accepting)
        return;
    m_cursor = cursor;
    // A cursor move never queues more than one encode.
    if (!m_tracker.HasTrackedTasks())
        m_tracker.PostTask(&m_thread, [this] { EncodeFrame(); });
}

// Blends an RGBA cursor over BGRA pixels, hence the swapped indices 0 and 2. Alpha 255 replaces
// the pixel and alpha 0 keeps its colour. The cursor is clipped at every edge: with x = -5 and
// side 32, columns 0 to 26 are drawn, starting from cursor column 5.
void ScreenTranscoder::MergeCursor(uint8_t* bgra, int width, int height, const std::vector<uint8_t>& cursor, int side,
                                   int x, int y)
{
    if (cursor.empty() || side <= 0 || x >= width || y >= height)
        return;
    const int rowEnd = std::min(y + side, height), columnEnd = std::min(x + side, width);
    for (int row = std::max(y, 0); row < rowEnd; ++row) {
        const uint8_t* source = cursor.data() + size_t(row - y) * side * 4;
        for (int column = std::max(x, 0); column < columnEnd; ++column) {
            const uint8_t* c = source + size_t(column - x) * 4;
            uint8_t* p = bgra + (size_t(row) * width + size_t(column)) * 4;
            const float a = float(double(c[3]) / 255.0);
            p[0] = uint8_t(float(c[2]) * a + float(p[0]) * (1 - a));
            p[1] = uint8_t(float(c[1]) * a + float(p[1]) * (1 - a));
            p[2] = uint8_t(float(c[0]) * a + float(p[2]) * (1 - a));
            p[3] = 255;
        }
    }
}

void ScreenTranscoder::EncodeFrame()
{
    VideoFrame frame;
    MousePayload cursor;
    {
        // Only the copies are made under the lock, so the threads that deliver frames and cursor
        // moves do not wait for an encode.
        std::lock_guard<std::mutex> guard(m_frameLock);
        frame = m_latest;
        cursor = m_cursor;
    }
    if (!frame.pixels || frame.width <= 0 || frame.height <= 0)
        return;
    const share::Size size{frame.width, frame.height};
    const size_t bytes = size_t(size.width) * size.height * 4;
    auto buffer = share::FrameBuffer::Create(bytes);
    if (!buffer)
        return;
    // The cursor goes into a copy. The same frame may be encoded again for a later cursor move,
    // and drawing into it directly would leave the old cursor behind.
    std::memcpy(buffer->data(), frame.pixels.get(), bytes);
    MergeCursor(buffer->data(), size.width, size.height, m_cursorImage, m_cursorSide, cursor.LocationX,
                cursor.LocationY);
    auto captured = MakeRefCounted<share::ScreenCaptureData>(buffer->data(), size.width * 4, size);
    // The capture data points into the buffer; this reference keeps the memory alive as long as
    // the capture data is.
    captured->frame_buffer = buffer;
    captured->screen_size = size;

    int64_t captureTime = frame.timestamp;
    if (!m_haveCaptureTime) {
        m_previousCaptureTime = captureTime;
        m_haveCaptureTime = true;
    } else {
        // A cursor move over an unchanged frame still has to advance the time: frame time 1000 and
        // cursor time 1040 give 1040.
        captureTime = std::max(frame.timestamp, cursor.PacketEnqTimestamp);
    }
    bool key = false;
    // Judged by the time of the last encoded frame, so the periodic key frame comes with the first
    // encode after the interval has been passed.
    if (m_previousCaptureTime - m_lastKeyTime > kKeyInterval) {
        key = true;
        m_lastKeyTime = m_previousCaptureTime;
    }
    if (size == m_previousSize) {
        // A key frame, or one with nothing to compare against, covers the whole screen. Otherwise
        // only the difference from the last encoded picture, cursor included, is marked.
        if (!m_previous || key) {
            m_invalid.InvalidateScreen(size.width, size.height);
        } else {
            if (!m_differ || m_differ->width() != size.width || m_differ->height() != size.height)
                m_differ = std::make_unique<share::Differ>(size.width, size.height, 4, size.width * 4);
            share::Region changed;
            m_differ->CalcDirtyRegion(m_previous->data(), buffer->data(), &changed);
            m_invalid.InvalidateRegion(changed);
        }
    } else {
        VIEWER_LOG(LOG_INFO, "Width/Height changed [%4dX%4d <- %4dX%4d]. Generating key frame.", size.width,
                   size.height, m_previousSize.width, m_previousSize.height);
        key = true;
        m_invalid.InvalidateScreen(size.width, size.height);
    }
    m_invalid.SwapInvalidRegion(&captured->mutable_dirty_region());
    captured->key_frame = key;
    // Leaving here keeps the previous capture time, so idle time goes into the next tick: encoded
    // at 1000, unchanged at 1050 and changed at 1100 gives a tick of 100.
    if (captured->dirty_region().isEmpty())
        return; // nothing changed: nothing to encode
    m_previous = buffer;
    m_previousSize = size;
    // Clamped at 0, so the summed encoder timestamp cannot run backwards when a capture time is
    // older than the one before.
    const int64_t tick = std::max<int64_t>(0, captureTime - m_previousCaptureTime);
    VIEWER_LOG(LOG_TRACE, "Tick Time: %6.2f ms", double(tick));
    m_previousCaptureTime = captureTime;
    m_encodeTimestamp += tick;
    VIEWER_LOG(LOG_TRACE, "Timestamp: %8ld ms", long(m_encodeTimestamp));
    if (key)
        VIEWER_LOG(LOG_DEBUG, "Key Frame - Timestamp: %8ld ms", long(m_encodeTimestamp));
    m_encodeStart = nowMillis();
    m_encoder->Encode(*captured, key, [this](std::unique_ptr<remoting::VideoPacket> packet) {
        EncodedDataAvailableCallback(std::move(packet));
    }, int32_t(m_encodeTimestamp));
}

void ScreenTranscoder::emit(const share::MuxerOutput& output, int32_t id, int width, int height)
{
    if (output.length <= 0 || !output.bytes)
        return;
    auto packet = MakeRefCounted<share::ScreenCapturePacket>();
    packet->id = id;
    packet->screenWidth = packet->imageWidth = width;
    packet->screenHeight = packet->imageHeight = height;
    packet->creationTime = share::ServerTimeMillis();
    packet->format = "WebM";
    packet->encapsulation = "BASE64";
    packet->codec = "VP8";
    // Types outside 1 to 3 are sent as 0.
    packet->payloadType = output.payloadType >= 1 && output.payloadType <= 3 ? output.payloadType : 0;
    packet->SetPayload(output.bytes, size_t(output.length));
    {
        // The lock is released before the signal is emitted, so a slot may call GetStatistics
        // without a deadlock.
        std::lock_guard<std::mutex> guard(m_statsLock);
        m_totalBytes += double(output.length);
    }
    SignalPacket.emit(packet);
}

void ScreenTranscoder::EncodedDataAvailableCallback(std::unique_ptr<remoting::VideoPacket> video)
{
    const int width = video->format().screen_width(), height = video->format().screen_height();
    if (video->has_encode_time_ms() && m_scheduler)
        m_scheduler->RecordEncodeTime(std::chrono::milliseconds(video->encode_time_ms()));
    // The exchange lets the header out once, ahead of the first frame and with that frame's size.
    // m_startTime, the zero point for bitrate and frame rate, is set here too.
    if (!m_headerSent.exchange(true)) {
        const share::MuxerOutput header = m_muxer.WriteHeader(width, height, video->frame_rate());
        m_startTime = nowMillis();
        emit(header, 0, width, height);
    }
    const bool key = (video->frame_flags() & 0x1) != 0; // VPX_FRAME_IS_KEY
    const std::string& data = video->data();
    const share::MuxerOutput frame = m_muxer.WriteFrame(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                                        key, m_encodeTimestamp, 0);
    uint32_t id;
    {
        std::lock_guard<std::mutex> guard(m_statsLock);
        // Read before the count goes up at the end, so the first frame has id 0, as the header
        // does.
        id = m_frameCount;
        if (key)
            ++m_keyFrames;
    }
    if (key)
        VIEWER_LOG(LOG_INFO, "Key Frame Generated [Payload Type: %d Payload Size: %8ld bytes]", frame.payloadType,
                   long(frame.length));
    emit(frame, int32_t(id), width, height);

    const int64_t now = nowMillis();
    std::lock_guard<std::mutex> guard(m_statsLock);
    const int64_t elapsed = now - m_startTime;
    // No rates in the first millisecond, where the division would be by zero. Bits per millisecond
    // are kbps: 125000 bytes in 1000 ms give 1000. The frame rate counts the frames before this
    // one.
    if (elapsed != 0) {
        m_bitrate = m_totalBytes * 8 / double(elapsed);
        m_frameRate = double(m_frameCount) * 1000 / double(elapsed);
    }
    m_delay = (double(now - m_encodeStart) + m_delay * m_frameCount) / (m_frameCount + 1);
    ++m_frameCount;
    m_lastFrameTime = now;
    VIEWER_LOG(LOG_TRACE, "Encoder Frame Count : %4d. Avg Bitrate: %f kbps", int(m_frameCount), m_bitrate);
}

void ScreenTranscoder::StopEncoderTask()
{
    if (!m_thread.IsRunning())
        return;
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        m_accepting = false;
        m_tracker.TryCancelAll();
    }
    // Posted directly to the thread and not through m_tracker, since it must not be cancelled with
    // the encodes. It runs behind an encode already in progress, so the muxer is finalized after
    // that frame.
    m_thread.PostTask([this] {
        m_muxer.Finalize();
        std::lock_guard<std::mutex> guard(m_statsLock);
        const double duration = double(m_lastFrameTime - m_startTime);
        if (duration > 0)
            VIEWER_LOG(LOG_DEBUG,
                       "\n[Encoder] Time required to generate %8.0f bytes is %8.0f ms So Bit Rate is      %8.2f kbps "
                       "[No of Frames: %5d]\n",
                       m_totalBytes, duration, 8 * m_totalBytes / duration, int(m_frameCount));
        VIEWER_LOG(LOG_DEBUG, "Encoder Task Stop");
    });
    m_thread.Stop();
}

// Copies the figures in one go under the lock, so they do not mix the states before and after a
// frame's final update.
ScreenShareStatistics ScreenTranscoder::GetStatistics() const
{
    std::lock_guard<std::mutex> guard(m_statsLock);
    ScreenShareStatistics s{};
    s.Screen_Encoder_Frame_Rate = m_frameRate;
    s.Screen_Encoder_Total_Frames = m_frameCount;
    s.Screen_Encoder_Total_Bytes = m_totalBytes;
    s.Screen_Encoder_Total_Key_Frames = m_keyFrames;
    s.Screen_Encoder_Bitrate_Kbps = m_bitrate;
    s.Screen_Encoder_Delay_MilliSec = m_delay;
    return s;
}

} // namespace tandrel::viewer
