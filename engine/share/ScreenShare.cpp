/*
 * Runs one screen-share session by posting every control step to the controller's own thread,
 * where Init builds the stages and connects them by signals. Frames then pass from capture through
 * the encoder to one HTTPS writer, while the capture's own packets go straight to a second writer.
 * Calls made on other threads reach the stages only through references copied under m_stagesLock.
 * Statistics are merged from the stages into m_statistics under m_statisticsLock, then formatted
 * as text for the log. Init must come before Start, and after Stop the stage references are null,
 * so later tasks find nothing to act on.
 */
#include "share/ScreenShare.h"

#include "base/Time.h"
#include "share/HttpsWriter.h"
#include "share/ScreenCapture.h"
#include "share/AudioCapture.h"
#include "share/ScreenEncoder.h"
#include "share/VideoCapture.h"
#include "share/ShareLog.h"
#include "share/SideChannelFigures.h"

#include <cstdarg>
#include <cstdio>

namespace tandrel::share {

using base::LOG_INFO;

ScreenShare::ScreenShare() = default;

// Every posted task holds a reference, so the count cannot reach zero while a queued task still
// needs this object. The timer is checked for null because it exists only between Start and a Stop
// with started set.
ScreenShare::~ScreenShare()
{
    m_thread.Stop();
    if (m_statisticsTimer)
        m_statisticsTimer->Stop();
}

void ScreenShare::PostInit(std::shared_ptr<const OwnedConfig> config)
{
    // Without this reference the caller could release the controller before the task runs, and the
    // lambda would use a dead object. The other Post methods take one for the same reason.
    base::scoped_refptr<ScreenShare> self(this);
    m_thread.PostTask([self, config] {
        // Keeping the shared record here keeps its strings alive for as long as the controller.
        // The stages receive plain pointers into it.
        self->m_config = config;
        self->Init();
    });
}

void ScreenShare::PostConfigure(std::shared_ptr<const OwnedRuntimeConfig> config)
{
    base::scoped_refptr<ScreenShare> self(this);
    m_thread.PostTask([self, config] {
        // The record stays alive until the next configure replaces it, so the pointers passed to
        // the stages remain valid after this task ends.
        self->m_runtime = config;
        // The pipeline kind is read when the task runs, not when it is posted, so a camera
        // initialization queued earlier on this thread has already taken effect.
        if (self->m_isCamera)
            self->CameraConfigure(config->record());
        else
            self->Configure(config->record());
    });
}

void ScreenShare::PostStart()
{
    base::scoped_refptr<ScreenShare> self(this);
    m_thread.PostTask([self] { self->Start(); });
}

void ScreenShare::PostPause(ScreenShareCallbackInfo_s done)
{
    base::scoped_refptr<ScreenShare> self(this);
    // The callback record is captured by value, since the caller's copy may be gone when the task
    // runs.
    m_thread.PostTask([self, done] { self->m_isCamera ? self->CameraPause(done) : self->Pause(done); });
}

void ScreenShare::PostResume()
{
    base::scoped_refptr<ScreenShare> self(this);
    m_thread.PostTask([self] { self->m_isCamera ? self->CameraResume() : self->Resume(); });
}

void ScreenShare::PostStop(ScreenShareCallbackInfo_s done, bool started)
{
    base::scoped_refptr<ScreenShare> self(this);
    m_thread.PostTask([self, done, started] {
        self->m_isCamera ? self->CameraStop(done, started) : self->Stop(done, started);
    });
}

void ScreenShare::PostSetAppHideState(bool hide)
{
    base::scoped_refptr<ScreenShare> self(this);
    m_thread.PostTask([self, hide] {
        // Null before Init and after Stop, in which case the request is dropped.
        if (self->m_capture)
            self->m_capture->SetApplicationHideState(hide);
    });
}

// Builds the stages in local variables, connects and initializes them, and only then publishes
// them to the members. A caller thread therefore sees either no stage or one whose Initialize call
// has returned. Runs on the controller's thread.
void ScreenShare::Init()
{
    const int64_t start = base::Time::Now();
    const ScreenShareConfig& config = m_config->record();
    auto capture = base::MakeRefCounted<ScreenCapture>(&m_thread, &m_scheduler);
    auto encoder = base::MakeRefCounted<ScreenEncoder>(&m_thread, &m_scheduler);
    // This writer also receives the capture stage, while the mouse writer gets null.
    auto cluster = base::MakeRefCounted<HttpsWriter>(&m_thread, capture.get());
    auto mouse = base::MakeRefCounted<HttpsWriter>(&m_thread, nullptr);
    m_statsUserData = config.userData;
    m_statsCallback = config.statsCallback;

    // The signals are connected before any stage is initialized, so nothing emitted later lacks a
    // receiver.
    capture->frame_signal_.connect(encoder.get(), &ScreenEncoder::RunEncodeTask);
    capture->packet_signal_.connect(static_cast<ScreenWriter*>(mouse.get()), &ScreenWriter::RunWriterTask);
    // The cast picks the ScreenWriter base, because the slot is a member of that class.
    encoder->video_signal_.connect(static_cast<ScreenWriter*>(cluster.get()), &ScreenWriter::RunWriterTask);

    // Each writer gets its own copy of the settings with the other channel's handle count set to
    // zero. With 4 cluster and 2 mouse handles configured, this writer sees 4 and 0, and the mouse
    // writer sees 0 and 2. The copy is shallow, so its strings still belong to m_config.
    ScreenShareConfig clusterConfig = config;
    clusterConfig.mouseCurlHandles = 0;
    cluster->Initialize(0, 0, false, clusterConfig);
    ScreenShareConfig mouseConfig = config;
    mouseConfig.clusterCurlHandles = 0;
    mouse->Initialize(0, 0, false, mouseConfig);
    encoder->SetEventCallback(config.eventCallback, config.userData);
    encoder->Initialize(config);
    capture->Initialize(config);
    {
        // The lock covers only the four assignments, so callers on other threads never wait for
        // the initialization above.
        std::lock_guard<std::mutex> lock(m_stagesLock);
        m_capture = capture;
        m_encoder = encoder;
        m_clusterWriter = cluster;
        m_mouseWriter = mouse;
    }
    SHARE_LOG(LOG_INFO, "ScreenShareInit - %lld ms", (long long)MillisSince(start));
}

// Passes the whole runtime record to each existing stage. A stage that is null is skipped, so a
// configure arriving after Stop has no effect.
void ScreenShare::Configure(const ScreenShareRuntimeConfig& config)
{
    if (m_capture)
        m_capture->Configure(config);
    if (m_encoder)
        m_encoder->Configure(config);
    if (m_clusterWriter)
        m_clusterWriter->Configure(config);
    if (m_mouseWriter)
        m_mouseWriter->Configure(config);
}

void ScreenShare::Start()
{
    m_statisticsTimer = std::make_unique<base::RepeatingTimer>();
    // The lambda holds a plain pointer, not a reference, so the timer does not keep the controller
    // alive. It must be stopped before the controller goes away.
    m_statisticsTimer->Start(&m_thread, kStatisticsPeriod, [this] { PrintStatistics(); });
    if (m_capture)
        m_capture->StartCapturer();
}

// Reports the end of a pause or stop in one of two ways. With a function set, it is called on this
// thread; without one, the event is signalled for a caller waiting on completion(). A caller must
// not wait on the event after passing a function, since it is not signalled then.
void ScreenShare::complete(ScreenShareCallbackInfo_s done)
{
    if (done.function)
        done.function(done.userData);
    else
        m_completion.Signal();
}

// Pauses from the source towards the network, so the supply of frames is cut before the stages
// that consume them. Completion is reported after all four calls have returned.
void ScreenShare::Pause(ScreenShareCallbackInfo_s done)
{
    if (m_capture)
        m_capture->PauseCapturer(true);
    if (m_encoder)
        m_encoder->PauseEncoderTask(true);
    if (m_clusterWriter)
        m_clusterWriter->PauseWriterTask(true);
    if (m_mouseWriter)
        m_mouseWriter->PauseWriterTask(true);
    complete(done);
}

// Goes in the reverse order of Pause: the writers and the encoder are resumed before capture
// begins to feed them again.
void ScreenShare::Resume()
{
    if (m_clusterWriter)
        m_clusterWriter->PauseWriterTask(false);
    if (m_mouseWriter)
        m_mouseWriter->PauseWriterTask(false);
    if (m_encoder)
        m_encoder->PauseEncoderTask(false);
    if (m_capture)
        m_capture->PauseCapturer(false);
}

// Ends the session and releases the stages. The order matters: cut the signals, stop the timer and
// stages, take the last figures, release the references, then report. When started is false, the
// timer and the statistics callback are left out, but the stages are still stopped and completion
// is still reported.
void ScreenShare::Stop(ScreenShareCallbackInfo_s done, bool started)
{
    // Disconnecting first means frames and packets emitted from here on are not handed to a stage
    // that is being stopped.
    if (m_encoder)
        m_encoder->video_signal_.disconnect_all();
    if (m_capture) {
        m_capture->frame_signal_.disconnect_all();
        m_capture->packet_signal_.disconnect_all();
    }
    if (started && m_statisticsTimer) {
        m_statisticsTimer->Stop();
        m_statisticsTimer.reset();
    }
    if (m_clusterWriter)
        m_clusterWriter->StopWriterTask();
    if (m_mouseWriter)
        m_mouseWriter->StopWriterTask();
    if (m_encoder)
        m_encoder->StopEncoderTask();
    if (m_capture)
        m_capture->StopCapturer();
    // Must come before the references are released, because the final figures can only be read
    // while the stages exist.
    PrintStatistics();
    {
        // A caller thread that copied a reference earlier keeps its stage alive past this point;
        // later callers get null.
        std::lock_guard<std::mutex> lock(m_stagesLock);
        m_clusterWriter.reset();
        m_mouseWriter.reset();
        m_encoder.reset();
        m_capture.reset();
    }
    if (started && m_statsCallback) {
        ScreenShareStatistics copy;
        {
            // The record is copied so that the callback runs without the lock. If the callback
            // asked for statistics while the lock was held, it would deadlock, as std::mutex is
            // not recursive.
            std::lock_guard<std::mutex> lock(m_statisticsLock);
            copy = m_statistics;
        }
        m_statsCallback(m_statsUserData, copy);
    }
    complete(done);
}

// Hands a caller-supplied image to the capture stage on the caller's own thread. Returns false
// before Init has finished and after Stop, or when the stage itself returns false.
bool ScreenShare::SetCaptureFrame(const uint8_t* pixels, int width, int height, int format)
{
    base::scoped_refptr<ScreenCapture> capture;
    {
        // The copied reference keeps the stage alive if Stop releases it during the call, and the
        // lock is not held while the image is processed.
        std::lock_guard<std::mutex> lock(m_stagesLock);
        capture = m_capture;
    }
    return capture && capture->ScreenShareSetCaptureFrame(pixels, width, height, format);
}

// Refreshes the figures on the caller's thread, which also writes a print-out to the log. The lock
// is taken only afterwards because PrintStatistics takes it too; a timer print-out may slip in
// between, and then its newer figures are returned.
ScreenShareStatistics ScreenShare::GetStatistics()
{
    PrintStatistics();
    std::lock_guard<std::mutex> lock(m_statisticsLock);
    return m_statistics;
}

// Copies just the encoder's own fields from a separate record, so the capture and network figures
// already in s are not overwritten.
void ScreenShare::TakeEncoderFigures(ScreenEncoder& encoder, ScreenShareStatistics& s)
{
    ScreenShareStatistics e;
    encoder.GetStatistics(e);
    s.Screen_Encoder_Frame_Rate = e.Screen_Encoder_Frame_Rate;
    s.Screen_Encoder_Total_Frames = e.Screen_Encoder_Total_Frames;
    s.Screen_Encoder_Total_Bytes = e.Screen_Encoder_Total_Bytes;
    s.Screen_Encoder_Total_Key_Frames = e.Screen_Encoder_Total_Key_Frames;
    s.Screen_Encoder_Bitrate_Kbps = e.Screen_Encoder_Bitrate_Kbps;
    s.Screen_Encoder_Delay_MilliSec = e.Screen_Encoder_Delay_MilliSec;
    s.Screen_Audio_Frame_Size_MilliSec = e.Screen_Audio_Frame_Size_MilliSec;
    s.Screen_Audio_Total_Frames = e.Screen_Audio_Total_Frames;
    s.Screen_Audio_Total_Bytes = e.Screen_Audio_Total_Bytes;
    s.Screen_Audio_Bitrate_Kbps = e.Screen_Audio_Bitrate_Kbps;
}

// Merges the figures of the living stages over the previous record, logs the result and stores it.
// It runs on the controller's thread and on callers' threads.
void ScreenShare::PrintStatistics()
{
    base::scoped_refptr<ScreenCapture> capture;
    base::scoped_refptr<ScreenEncoder> encoder;
    base::scoped_refptr<HttpsWriter> cluster, mouse;
    {
        // This lock is released before the statistics lock is taken, so the two are never held
        // together here and cannot deadlock through lock order.
        std::lock_guard<std::mutex> lock(m_stagesLock);
        capture = m_capture;
        encoder = m_encoder;
        cluster = m_clusterWriter;
        mouse = m_mouseWriter;
    }
    // Held from reading the old record to storing the new one, so two concurrent print-outs cannot
    // overwrite each other's figures.
    std::lock_guard<std::mutex> lock(m_statisticsLock);
    // Stages already released keep the figures of the last print-out.
    ScreenShareStatistics s = m_statistics;
    if (encoder)
        TakeEncoderFigures(*encoder, s);
    if (capture) {
        ScreenShareStatistics c;
        capture->GetStatistics(c);
        s.Screen_Capture_Frame_Rate = c.Screen_Capture_Frame_Rate;
        s.Screen_Capture_Total_Frames = c.Screen_Capture_Total_Frames;
        s.Mouse_Capture_Frame_Rate = c.Mouse_Capture_Frame_Rate;
        s.Mouse_Capture_Total_Frames = c.Mouse_Capture_Total_Frames;
        s.Screen_Key_Frame_Request_Received = c.Screen_Key_Frame_Request_Received;
    }
    if (cluster) {
        ScreenShareStatistics w;
        cluster->GetStatistics(w);
        s.Screen_Queue_Size_Sec = w.Screen_Queue_Size_Sec;
        s.Screen_Queue_Avg_Packets = w.Screen_Queue_Avg_Packets;
        s.Screen_Queue_Max_Packets = w.Screen_Queue_Max_Packets;
        s.Screen_Queue_Dropped_Packets = w.Screen_Queue_Dropped_Packets;
        s.Screen_Queue_Avg_PacketSize_Bytes = w.Screen_Queue_Avg_PacketSize_Bytes;
        s.Screen_Queue_Delay_MilliSec = w.Screen_Queue_Delay_MilliSec;
        s.Screen_Net_Total_Connections = w.Screen_Net_Total_Connections;
        s.Screen_Net_Total_Packets = w.Screen_Net_Total_Packets;
        s.Screen_Net_Packets_Sec = w.Screen_Net_Packets_Sec;
        s.Screen_Net_Total_Failed_Frames = w.Screen_Net_Total_Failed_Frames;
        s.Screen_Net_Total_Bytes = w.Screen_Net_Total_Bytes;
        s.Screen_Net_Total_Dropped = w.Screen_Net_Total_Dropped;
        s.Screen_Net_Avg_PacketSize_Bytes = w.Screen_Net_Avg_PacketSize_Bytes;
        s.Screen_Net_Upload_Bitrate_Kbps = w.Screen_Net_Upload_Bitrate_Kbps;
        s.Screen_Net_Transport_Delay_MilliSec = w.Screen_Net_Transport_Delay_MilliSec;
        s.Screen_Net_Total_Key_Frame_Requests = w.Screen_Net_Total_Key_Frame_Requests;
    }
    if (mouse) {
        // Both writers are of the same class, so this one fills a record of its own, and the
        // helper moves its figures to the mouse channel's fields in s.
        ScreenShareStatistics w;
        mouse->GetStatistics(w);
        TakeSideChannelFigures(w, kMouseChannel, s);
    }
    // The text is passed as an argument, not as the format, so a percent sign in it would be
    // printed as it is.
    base::LogPrintf(LOG_INFO, __FILE__, "ScreenSharePrintStatistics", __LINE__, "%s", StatisticsText(s).c_str());
    m_statistics = s;
}

namespace {

// Declared separately to carry the format attribute, which lets the compiler check the arguments
// of each call against its format string.
void row(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void row(std::string& out, const char* format, ...)
{
    // A row longer than 1023 characters would be cut, as vsnprintf keeps within the buffer and
    // ends it with a null.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

// Rows the screen-share and the camera print-outs share.
void captureAndEncoderRows(std::string& t, const ScreenShareStatistics& s)
{
    // Labels are padded to 36 columns before the colon: this one has 27 characters and 9 spaces.
    // New rows need the same width to stay aligned.
    row(t, "Screen_Capture_Total_Frames         : %10u\n", s.Screen_Capture_Total_Frames);
    row(t, "Screen_Capture_Frame_Rate           : %10.2f fps\n", s.Screen_Capture_Frame_Rate);
    row(t, "Screen_Encoder_Total_Frames         : %10u\n", s.Screen_Encoder_Total_Frames);
    row(t, "Screen_Encoder_Total_Key_Frames     : %10u\n", s.Screen_Encoder_Total_Key_Frames);
    row(t, "Screen_Key_Frame_Request_Received   : %10u\n", s.Screen_Key_Frame_Request_Received);
    row(t, "Screen_Encoder_Total_Bytes          : %10.0f bytes\n", s.Screen_Encoder_Total_Bytes);
    row(t, "Screen_Encoder_Bitrate_Kbps         : %10.2f kbps\n", s.Screen_Encoder_Bitrate_Kbps);
    row(t, "Screen_Encoder_Delay_MilliSec       : %10.0f ms\n", s.Screen_Encoder_Delay_MilliSec);
    row(t, "Screen_Encoder_Frame_Rate           : %10.2f fps\n", s.Screen_Encoder_Frame_Rate);
}

void netAndQueueRows(std::string& t, const ScreenShareStatistics& s)
{
    row(t, "Screen_Net_Total_Connections        : %10u\n", s.Screen_Net_Total_Connections);
    row(t, "Screen_Net_Total_Packets            : %10u\n", s.Screen_Net_Total_Packets);
    row(t, "Screen_Net_Total_Bytes              : %10.0f bytes\n", s.Screen_Net_Total_Bytes);
    row(t, "Screen_Net_Total_Dropped            : %10u\n", s.Screen_Net_Total_Dropped);
    row(t, "Screen_Net_Total_Failed_Frames      : %10u\n", s.Screen_Net_Total_Failed_Frames);
    row(t, "Screen_Net_Total_Key_Frame_Requests : %10u\n", s.Screen_Net_Total_Key_Frame_Requests);
    row(t, "Screen_Net_Avg_PacketSize_Bytes     : %10.2f bytes\n", s.Screen_Net_Avg_PacketSize_Bytes);
    row(t, "Screen_Net_Upload_Bitrate_Kbps      : %10.2f kbps\n", s.Screen_Net_Upload_Bitrate_Kbps);
    row(t, "Screen_Net_Packets_Sec              : %10.2f\n", s.Screen_Net_Packets_Sec);
    row(t, "Screen_Net_Transport_Delay_MilliSec : %10.0f ms\n", s.Screen_Net_Transport_Delay_MilliSec);
    row(t, "Screen_Queue_Size_Sec               : %10u sec\n", s.Screen_Queue_Size_Sec);
    row(t, "Screen_Queue_Avg_Packets            : %10.2f\n", s.Screen_Queue_Avg_Packets);
    row(t, "Screen_Queue_Max_Packets            : %10.0f\n", s.Screen_Queue_Max_Packets);
    row(t, "Screen_Queue_Dropped_Packets        : %10u\n", s.Screen_Queue_Dropped_Packets);
    row(t, "Screen_Queue_Avg_PacketSize_Bytes   : %10.0f bytes\n", s.Screen_Queue_Avg_PacketSize_Bytes);
    row(t, "Screen_Queue_Delay_MilliSec         : %10.2f ms\n", s.Screen_Queue_Delay_MilliSec);
}

// The mouse or audio rows: "<name>_Net_..." and "<name>_Queue_..." padded to
// the 36 columns of the other rows.
void sideChannelRows(std::string& t, const ScreenShareStatistics& s, const SideChannelFields& f)
{
    // Returns a temporary string, which lives until the end of the full row call, so the c_str()
    // pointers below stay valid while they are used.
    const auto label = [&f](const char* field) { return std::string(f.name) + field; };
    // The channel table holds pointers to members, so s.*f.netTotalConnections reads whichever
    // field of s that channel names. One function thus serves both the mouse and the audio rows.
    row(t, "%-36s: %10u\n", label("_Net_Total_Connections").c_str(), s.*f.netTotalConnections);
    row(t, "%-36s: %10u\n", label("_Net_Total_Packets").c_str(), s.*f.netTotalPackets);
    row(t, "%-36s: %10.0f bytes\n", label("_Net_Total_Bytes").c_str(), s.*f.netTotalBytes);
    row(t, "%-36s: %10u\n", label("_Net_Total_Dropped").c_str(), s.*f.netTotalDropped);
    row(t, "%-36s: %10.2f bytes\n", label("_Net_Avg_PacketSize_Bytes").c_str(), s.*f.netAvgPacketSizeBytes);
    row(t, "%-36s: %10.2f kbps\n", label("_Net_Upload_Bitrate_Kbps").c_str(), s.*f.netUploadBitrateKbps);
    row(t, "%-36s: %10.2f ms\n", label("_Net_Transport_Delay_MilliSec").c_str(), s.*f.netTransportDelayMilliSec);
    row(t, "%-36s: %10u sec\n", label("_Queue_Size_Sec").c_str(), s.*f.queueSizeSec);
    row(t, "%-36s: %10.2f\n", label("_Queue_Avg_Packets").c_str(), s.*f.queueAvgPackets);
    row(t, "%-36s: %10.0f\n", label("_Queue_Max_Packets").c_str(), s.*f.queueMaxPackets);
    row(t, "%-36s: %10u\n", label("_Queue_Dropped_Packets").c_str(), s.*f.queueDroppedPackets);
    row(t, "%-36s: %10.0f bytes\n", label("_Queue_Avg_PacketSize_Bytes").c_str(), s.*f.queueAvgPacketSizeBytes);
    row(t, "%-36s: %10.0f ms\n", label("_Queue_Delay_MilliSec").c_str(), s.*f.queueDelayMilliSec);
}

} // namespace

std::string ScreenShare::StatisticsText(const ScreenShareStatistics& s)
{
    // The leading line break puts the table below the log prefix, and the closing line has no
    // break of its own.
    std::string t = "\n========================= Statistics [Screen Share] =========================\n";
    captureAndEncoderRows(t, s);
    netAndQueueRows(t, s);
    row(t, "Mouse_Capture_Total_Frames          : %10u\n", s.Mouse_Capture_Total_Frames);
    row(t, "Mouse_Capture_Frame_Rate            : %10.2f fps\n", s.Mouse_Capture_Frame_Rate);
    sideChannelRows(t, s, kMouseChannel);
    t += "=============================================================================";
    return t;
}

std::string ScreenShare::CameraStatisticsText(const ScreenShareStatistics& s)
{
    std::string t = "\n========================= Statistics [Camera] =========================\n";
    captureAndEncoderRows(t, s);
    // The encoded audio rows appear only in the camera text, which leaves out the mouse capture
    // rows.
    row(t, "Screen_Audio_Frame_Size_MilliSec    : %10.2f ms\n", s.Screen_Audio_Frame_Size_MilliSec);
    row(t, "Screen_Audio_Total_Frames           : %10u\n", s.Screen_Audio_Total_Frames);
    row(t, "Screen_Audio_Total_Bytes            : %10.0f bytes\n", s.Screen_Audio_Total_Bytes);
    row(t, "Screen_Audio_Bitrate_Kbps           : %10.2f kbps\n", s.Screen_Audio_Bitrate_Kbps);
    netAndQueueRows(t, s);
    sideChannelRows(t, s, kAudioChannel);
    t += "=============================================================================";
    return t;
}

} // namespace tandrel::share
