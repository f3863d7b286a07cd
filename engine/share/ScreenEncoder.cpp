/*
 * Encodes captured frames as VP8 or VP9, wraps them and the audio in WebM, and emits the pieces as
 * packets through a video and an audio signal. A frame or buffer passes from the caller to the
 * main thread, where m_running is checked, and on to the encode thread, which does the encoding
 * and muxing. Initialize has to succeed first. The WebM header goes out with the first encoded
 * picture, and audio is dropped until then. The counters are shared with GetStatistics under
 * m_statsLock; StopEncoderTask ends the stream and waits for the encode thread.
 */
#include "share/ScreenEncoder.h"

#include "base/Time.h"
#include "share/ScreenCapture.h"
#include "share/ServerTime.h"
#include "share/ShareLog.h"
#include "share/StreamMessageFormat.h"

#include <cmath>

namespace tandrel::share {

using base::LOG_DEBUG;
using base::LOG_ERROR;
using base::LOG_INFO;
using base::LOG_TRACE;

ScreenEncoder::ScreenEncoder(base::Thread* mainThread, CaptureScheduler* scheduler)
    : m_mainThread(mainThread), m_scheduler(scheduler),
      m_encodeThread(std::make_unique<base::Thread>("ScreenShareEncodeThread"))
{
    m_encodeThread->Start();
    // Provisional; WriteHeaderPacket restarts the clock so that the time before the first picture
    // does not lower the rates.
    m_statsStartUs = base::Time::Now();
}

ScreenEncoder::~ScreenEncoder()
{
    disconnect_all();
    video_signal_.disconnect_all();
    audio_signal_.disconnect_all();
    if (m_encodeThread)
        m_encodeThread->Stop();
}

bool ScreenEncoder::Initialize(const ScreenShareConfig& config)
{
    m_videoCodec = config.videoCodec;
    m_audioCodec = config.audioCodec;
    // 1 is VP8 and 2 is VP9. Other values are turned down before a muxer or encoder is made.
    if (m_videoCodec != 1 && m_videoCodec != 2) {
        SHARE_LOG(LOG_ERROR, "Unsupported video codec %d", m_videoCodec);
        return false;
    }
    m_muxer = std::make_unique<WebmLiveMuxer>(m_audioCodec, m_videoCodec);
    m_encoder = m_videoCodec == 2 ? remoting::VideoEncoderVpx::MakeVp9Encoder()
                                  : remoting::VideoEncoderVpx::MakeVp8Encoder();
    m_dumpEnabled = config.enableWebmDump;
    m_streamMode = config.streamMode;
    m_muxer->SetIncludeAudio(config.includeAudio);
    if (m_dumpEnabled)
        m_muxer->OpenDumpFile(config.webmFileName ? config.webmFileName : "");
    // Mode 2 selects a constant bit rate, any other value a variable one.
    m_encoder->SetRateControl(config.bitRateMode == 2 ? remoting::kBitrateConstant : remoting::kBitrateVariable,
                              config.bitRate, -1);
    m_encoder->SetFrameRate(config.frameRate);
    m_encoder->SetCpuUsed(config.videoCpu);
    if (config.captureSource == 1)
        m_encoder->SetContentType(remoting::kContentScreen);
    return true;
}

void ScreenEncoder::Configure(const ScreenShareRuntimeConfig& config)
{
    // Only the dump can be changed while running, and only when both the flag and dumpControl are
    // set; other calls have no effect here.
    if (!(config.flags & kRuntimeKeyFrame) || !config.dumpControl)
        return;
    const bool on = config.dumpEnable;
    // Copied into a string because the task runs later, when the caller's text may be gone.
    const std::string name = config.dumpFileName ? config.dumpFileName : "";
    base::scoped_refptr<ScreenEncoder> self(this);
    // The muxer and the dump belong to the encode thread.
    m_encodeThread->PostTask([self, on, name] { self->applyDump(on, name); });
}

// Switches the dump file on the encode thread. Any file already open is closed first, even when
// the dump stays on under another name.
void ScreenEncoder::applyDump(bool on, const std::string& name)
{
    if (!m_muxer)
        return;
    m_muxer->CloseDumpFile();
    m_dumpEnabled = on;
    // Makes the new file wait for a key frame before it takes video blocks.
    m_dumpStarted = false;
    if (!on)
        return;
    m_muxer->OpenDumpFile(name);
    // The header is produced once per stream, so a file opened later gets the kept copy. If there
    // is none yet, WriteHeaderPacket writes it to the file when it is made.
    if (!m_headerBytes.empty()) {
        MuxerOutput header;
        header.bytes = m_headerBytes.data();
        header.length = int64_t(m_headerBytes.size());
        m_muxer->WriteToDumpFile(header);
    }
}

void ScreenEncoder::RunEncodeTask(ScreenCaptureDataPtr frame)
{
    // Until the header is out, an arriving frame starts the encoder by itself; after that only a
    // resume sets m_running again.
    if (!m_headerSent) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_running = true;
    }
    base::scoped_refptr<ScreenEncoder> self(this);
    m_mainThread->PostTask([self, frame] { self->RunEncodeTaskInternal(frame); });
}

void ScreenEncoder::RunEncodeTaskInternal(ScreenCaptureDataPtr frame)
{
    // Held over both the check and the post, so a pause or stop either prevents the task or finds
    // it in the tracker to cancel.
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_running)
        return;
    base::scoped_refptr<ScreenEncoder> self(this);
    m_tracker.PostTask(m_encodeThread.get(), [self, frame] { self->EncodeFrame(frame); });
}

void ScreenEncoder::EncodeFrame(ScreenCaptureDataPtr frame)
{
    TDCHECK(m_encodeThread->BelongsToCurrentThread());
    // An unchanged picture is skipped before the clock is touched, so the next changed one gets
    // the whole time in between as its tick.
    if (frame->dirty_region().isEmpty() || !m_encoder)
        return;
    const int64_t now = base::Time::Now();
    // Makes the first tick 0.
    if (!m_prevVideoTickUs)
        m_prevVideoTickUs = now;
    // The timestamp is built from the time between encoded frames in whole milliseconds: a gap of
    // 33,400 microseconds adds 33. Time spent paused is part of the gap.
    const int64_t tick = (now - m_prevVideoTickUs) / 1000;
    SHARE_LOG(LOG_TRACE, "Tick Time: %6.2f ms", double(tick));
    m_prevVideoTickUs = now;
    m_videoTimestamp += tick;
    SHARE_LOG(LOG_TRACE, "Timestamp: %8ld ms", long(m_videoTimestamp));
    bool key = frame->key_frame;
    // Forces a key frame once the last one is too old, measured in stream time. m_lastKeyTimestamp
    // moves on only when the encoder really delivers a key frame.
    if (m_headerSent && m_videoTimestamp - m_lastKeyTimestamp > kMaxKeyFrameSpacingMs)
        key = true;
    if (key)
        SHARE_LOG(LOG_DEBUG, "Key Frame - Timestamp: %8ld ms", long(m_videoTimestamp));
    m_encodeStartUs = now;
    const ScreenCaptureData& picture = *frame;
    // The callback refers to `picture` and this object directly, so it may be called only while
    // Encode is running; the `frame` argument keeps the picture alive for that long.
    const bool encoded = m_encoder->Encode(picture, key, [this, &picture](std::unique_ptr<remoting::VideoPacket> p) {
        EncodedDataAvailable(picture, std::move(p));
    }, int32_t(m_videoTimestamp));
    if (!encoded) {
        // Dropped; the application hears of it once per run of failures.
        if (!m_codecFailureReported)
            RaiseShareEvent(m_eventCallback, m_eventUserData, 1, -43, "Screen Capture Failed");
        m_codecFailureReported = true;
        return;
    }
    m_codecFailureReported = false;
}

// Copies the muxer's bytes, so the packet does not depend on the muxer's buffer. The encapsulation
// is only a label: the payload stays raw WebM here.
ScreenCapturePacketPtr ScreenEncoder::makePacket(const MuxerOutput& out, int id, int type, const std::string& codec)
{
    ScreenCapturePacketPtr packet(new ScreenCapturePacket);
    packet->id = id;
    packet->payloadType = type;
    packet->format = kFormatWebm;
    packet->encapsulation = kEncodingBase64;
    packet->creationTime = ServerTimeMillis();
    packet->codec = codec;
    packet->SetPayload(out.bytes, size_t(out.length));
    return packet;
}

static std::string videoCodecLabel(int codec)
{
    return codec == 1 ? "VP8" : codec == 2 ? "VP9" : "";
}

void ScreenEncoder::WriteHeaderPacket(int width, int height, int screenWidth, int screenHeight, int frameRate)
{
    MuxerOutput out = m_muxer->WriteHeader(width, height, frameRate);
    // Kept for applyDump, which may open a file in the middle of the stream.
    m_headerBytes.assign(out.bytes, out.bytes + out.length);
    if (m_dumpEnabled)
        m_muxer->WriteToDumpFile(out);
    ScreenCapturePacketPtr packet = makePacket(out, m_videoPackets, kPayloadWebmHeader, videoCodecLabel(m_videoCodec));
    packet->screenWidth = screenWidth;
    packet->screenHeight = screenHeight;
    packet->imageWidth = width;
    packet->imageHeight = height;
    m_statsStartUs = base::Time::Now();
    {
        std::lock_guard<std::mutex> lock(m_statsLock);
        // The header counts towards the bytes but not as a frame. m_videoPackets stays as it is,
        // so the header and the first video block carry the same id.
        m_videoBytes += double(out.length);
    }
    video_signal_.emit(packet);
}

void ScreenEncoder::EncodedDataAvailable(const ScreenCaptureData& frame, std::unique_ptr<remoting::VideoPacket> p)
{
    const int width = p->format().screen_width(), height = p->format().screen_height();
    const int screenWidth = p->format().source_width(), screenHeight = p->format().source_height();
    // Image size and frame rate are taken from the first encoded packet, so the header cannot be
    // written earlier. Setting the flag also lets audio through from now on.
    if (!m_headerSent) {
        m_headerSent = true;
        WriteHeaderPacket(width, height, screenWidth, screenHeight, p->frame_rate());
    }
    // Bit 0 marks a key frame.
    const bool key = p->frame_flags() & 1;
    // In stream mode a block is stamped with the encode time of all frames before it: frames that
    // took 5 and 7 ms move the stamp on by 5 and then by 7. Otherwise the encoder's own timestamp
    // is used.
    const int64_t blockTimestamp = m_streamMode ? m_encodeTimeSum : p->timestamp();
    MuxerOutput out = m_muxer->WriteFrame(reinterpret_cast<const uint8_t*>(p->data().data()), p->data().size(), key,
                                          blockTimestamp, 0);
    if (key)
        m_lastKeyTimestamp = m_videoTimestamp;
    // Video enters the dump from a key frame on, since the blocks before one could not be decoded
    // on their own.
    if (m_dumpEnabled && (key || m_dumpStarted)) {
        m_dumpStarted = true;
        m_muxer->WriteToDumpFile(out);
    }
    ScreenCapturePacketPtr packet;
    {
        // Covers the packet number and all counters so that a reader gets matching values. The
        // signal is emitted after the lock is released, so a receiver may call GetStatistics.
        std::lock_guard<std::mutex> lock(m_statsLock);
        if (key) {
            ++m_keyFrames;
            SHARE_LOG(LOG_INFO, "Key Frame Generated [Payload Type: %d Payload Size: %8ld bytes]", out.payloadType,
                      long(out.length));
        }
        packet = makePacket(out, m_videoPackets, out.payloadType, videoCodecLabel(m_videoCodec));
        m_videoBytes += double(out.length);
        const int64_t now = base::Time::Now();
        m_lastPacketUs = now;
        // Milliseconds since the header, less the pauses. Bits per millisecond are kilobits per
        // second: 250,000 bytes in 4,000 ms make 500 kbps.
        const double elapsed = double((now - m_statsStartUs) / 1000) - m_pausedTotalMs;
        if (elapsed > 0) {
            m_videoBitrate = m_videoBytes * 8 / elapsed;
            m_videoFrameRate = m_videoPackets * 1000.0 / elapsed;
        }
        SHARE_LOG(LOG_DEBUG, "Encoder Bitrate : %.2f Frame rate: %.2f", m_videoBitrate, m_videoFrameRate);
        // Running mean over all frames: a mean of 10 ms after 4 frames and a new 20 ms give (20 +
        // 10 x 4) / 5 = 12.
        m_encodeDelay = (double((now - m_encodeStartUs) / 1000) + m_encodeDelay * m_videoPackets) / (m_videoPackets + 1);
        ++m_videoPackets;
        m_encodeTimeSum += p->encode_time_ms();
        SHARE_LOG(LOG_TRACE, "Encoder Frame Count : %4d. Avg Bitrate: %f kbps", m_videoPackets, m_videoBitrate);
    }
    packet->screenWidth = frame.screen_size.width;
    packet->screenHeight = frame.screen_size.height;
    packet->imageWidth = width;
    packet->imageHeight = height;
    video_signal_.emit(packet);
}

// Takes the same route as a video frame, with the same check under m_lock and the same tracker, so
// pausing and stopping cover audio too.
void ScreenEncoder::RunAudioEncodeTask(AudioBuffer buffer)
{
    if (!m_headerSent) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_running = true;
    }
    base::scoped_refptr<ScreenEncoder> self(this);
    m_mainThread->PostTask([self, buffer] {
        std::lock_guard<std::mutex> lock(self->m_lock);
        if (!self->m_running)
            return;
        base::scoped_refptr<ScreenEncoder> again(self);
        self->m_tracker.PostTask(self->m_encodeThread.get(), [again, buffer] { again->EncodeAudioFrame(buffer); });
    });
}

void ScreenEncoder::EncodeAudioFrame(AudioBuffer buffer)
{
    // A block may not precede the WebM header. A buffer dropped here does not start the audio
    // clock either.
    if (!m_headerSent || !buffer.samples || !m_muxer)
        return;
    const int64_t now = base::Time::Now();
    if (!m_prevAudioTickUs)
        m_prevAudioTickUs = now;
    // Audio keeps its own clock, which begins at 0 with the first accepted buffer.
    m_audioTimestamp += (now - m_prevAudioTickUs) / 1000;
    m_prevAudioTickUs = now;
    MuxerOutput out;
    std::vector<uint8_t> alaw;
    // Codec 2 packs each 16-bit sample into one A-law byte; otherwise the samples go out as they
    // are. 400 samples make 400 or 800 bytes.
    if (m_audioCodec == 2) {
        alaw.reserve(buffer.samples->size());
        for (int16_t s : *buffer.samples)
            alaw.push_back(LinearToALaw(s));
        out = m_muxer->WriteFrame(alaw.data(), alaw.size(), false, m_audioTimestamp, 1);
    } else {
        out = m_muxer->WriteFrame(reinterpret_cast<const uint8_t*>(buffer.samples->data()),
                                  buffer.samples->size() * 2, false, m_audioTimestamp, 1);
    }
    // Without output there is no packet and no number is used up, but the audio clock has already
    // moved on.
    if (out.length == 0)
        return;
    if (m_dumpEnabled)
        m_muxer->WriteToDumpFile(out);
    ScreenCapturePacketPtr packet;
    {
        std::lock_guard<std::mutex> lock(m_statsLock);
        packet = makePacket(out, m_audioPackets, kPayloadAudio, m_audioCodec == 2 ? "G711" : "PCM");
        m_audioBytes += double(out.length);
        const double elapsed = double((now - m_statsStartUs) / 1000) - m_pausedTotalMs;
        if (elapsed > 0) {
            m_audioBitrate = m_audioBytes * 8 / elapsed;
            m_audioFrameRate = m_audioPackets * 1000.0 / elapsed;
        }
        ++m_audioPackets;
    }
    audio_signal_.emit(packet);
}

// Pausing stops new tasks and cancels waiting ones; resuming adds the length of the pause to the
// time the rates leave out. With 10 s since the header and 4 s paused, rates are taken over 6 s.
// Where both locks are needed, m_lock is taken before m_statsLock.
void ScreenEncoder::PauseEncoderTask(bool pause)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (pause) {
        m_running = false;
        m_tracker.TryCancelAll();
        SHARE_LOG(LOG_DEBUG, "Encoder Task Pause");
        m_pauseStartUs = base::Time::Now();
    } else {
        const double paused = double(MillisSince(m_pauseStartUs));
        {
            std::lock_guard<std::mutex> stats(m_statsLock);
            m_pausedTotalMs += paused;
        }
        SHARE_LOG(LOG_DEBUG, "Encoder Task Resume [Paused for duration: %.2fd ms", paused);
        m_running = true;
    }
}

// Blocks until the stream is finalized, so it must not be called on the encode thread, which would
// wait for itself.
void ScreenEncoder::StopEncoderTask()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_running = false;
        m_tracker.TryCancelAll();
        base::scoped_refptr<ScreenEncoder> self(this);
        // Posted after the cancelling, so it is not cancelled itself, and still under m_lock, so
        // no frame can be queued behind it.
        m_tracker.PostTask(m_encodeThread.get(), [self] { self->StopEncoder(); });
    }
    // Waits without m_lock, as tasks on the main thread and the encode thread's receivers may need
    // it meanwhile.
    m_stopped.Wait();
    m_encodeThread->Stop();
}

void ScreenEncoder::StopEncoder()
{
    TDCHECK(m_encodeThread->BelongsToCurrentThread());
    if (m_muxer)
        m_muxer->Finalize();
    refreshStatistics();
    std::lock_guard<std::mutex> lock(m_statsLock);
    // Ends at the last video packet, not at the present, so idle time before the stop does not
    // lower the logged bit rate.
    const double elapsed = double((m_lastPacketUs - m_statsStartUs) / 1000) - m_pausedTotalMs;
    SHARE_LOG(LOG_DEBUG,
              "\n[Encoder] Time required to generate %8.0f bytes is %8.0f ms So Bit Rate is      %8.2f kbps [No of Frames: %5d]\n",
              m_videoBytes, elapsed, elapsed > 0 ? m_videoBytes * 8 / elapsed : 0.0, m_videoPackets);
    // BASE64 turns 3 bytes into 4 characters, and a fixed amount is added: 300,000 bytes give
    // 400,218.
    const int estimate = int(m_videoBytes * 4 / 3 + 218);
    SHARE_LOG(LOG_DEBUG, "\n[Encoder] With BASE64 overhead, approximate -> %6d\n", estimate);
    SHARE_LOG(LOG_DEBUG,
              "\n[Encoder] Time required to generate %8d bytes is %8.0f ms So Bit Rate is      %8.2f kbps [No of Frames: %5d]\n",
              estimate, elapsed, elapsed > 0 ? estimate * 8 / elapsed : 0.0, m_videoPackets);
    SHARE_LOG(LOG_DEBUG, "Encoder Task Stop");
    // Signalled last, since StopEncoderTask then goes on to stop this thread.
    m_stopped.Signal();
}

// Copies the running counters into the public record. It takes m_statsLock itself, so callers must
// lock only after it returns, as StopEncoder and GetStatistics do.
void ScreenEncoder::refreshStatistics()
{
    std::lock_guard<std::mutex> lock(m_statsLock);
    m_statistics.Screen_Encoder_Frame_Rate = m_videoFrameRate;
    m_statistics.Screen_Encoder_Total_Frames = uint32_t(m_videoPackets);
    m_statistics.Screen_Encoder_Total_Bytes = m_videoBytes;
    m_statistics.Screen_Encoder_Total_Key_Frames = uint32_t(m_keyFrames);
    m_statistics.Screen_Encoder_Bitrate_Kbps = m_videoBitrate;
    m_statistics.Screen_Encoder_Delay_MilliSec = m_encodeDelay;
    // A fixed value, not measured from the buffers.
    m_statistics.Screen_Audio_Frame_Size_MilliSec = 50.0;
    m_statistics.Screen_Audio_Total_Frames = uint32_t(m_audioPackets);
    m_statistics.Screen_Audio_Total_Bytes = m_audioBytes;
    m_statistics.Screen_Audio_Bitrate_Kbps = m_audioBitrate;
}

// The rates are those worked out at the latest packet, so they stand still while nothing is
// encoded.
void ScreenEncoder::GetStatistics(ScreenShareStatistics& out)
{
    refreshStatistics();
    std::lock_guard<std::mutex> lock(m_statsLock);
    out = m_statistics;
}

} // namespace tandrel::share
