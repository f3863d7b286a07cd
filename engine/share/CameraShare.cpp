// The camera pipeline of the controller: camera (and microphone) -> encoder
// -> cluster writers (and the audio writer).

#include "base/Logging.h"
#include "base/Time.h"
#include "share/AudioCapture.h"
#include "share/HttpsWriter.h"
#include "share/ScreenEncoder.h"
#include "share/ScreenShare.h"
#include "share/ShareLog.h"
#include "share/SideChannelFigures.h"
#include "share/VideoCapture.h"


namespace tandrel::share {

using base::LOG_INFO;

// Even the configuration is stored inside the task, so m_config and m_isCamera change on the
// controller's thread. `result` is written from that task and must stay valid until the completion
// has been reported.
void ScreenShare::PostCameraInit(std::shared_ptr<const OwnedConfig> config, bool* result,
                                 CameraCaptureCallbackInfo done)
{
    base::scoped_refptr<ScreenShare> self(this);
    m_thread.PostTask([self, config, result, done] {
        self->m_config = config;
        self->m_isCamera = true;
        self->CameraCaptureInit(result, done);
    });
}

void ScreenShare::PostCameraStart(bool stream)
{
    base::scoped_refptr<ScreenShare> self(this);
    m_thread.PostTask([self, stream] { self->CameraCaptureStart(stream); });
}

// Builds the stages, connects encoder to writers, initialises them and publishes them to the
// members. No frame flows yet: the camera's and microphone's signals are connected to the encoder
// in CameraCaptureStart, which also starts the capture.
void ScreenShare::CameraCaptureInit(bool* result, CameraCaptureCallbackInfo done)
{
    const int64_t start = base::Time::Now();
    const ScreenShareConfig& config = m_config->record();
    m_statsUserData = config.userData;
    m_statsCallback = config.statsCallback;
    m_streamed = false;
    m_connected = false;

    auto camera = base::MakeRefCounted<VideoCapture>(&m_thread, &m_scheduler);
    base::scoped_refptr<AudioCapture> audio;
    if (config.includeAudio)
        audio = base::MakeRefCounted<AudioCapture>(&m_thread, &m_scheduler);
    auto encoder = base::MakeRefCounted<ScreenEncoder>(&m_thread, &m_scheduler);

    // Mode 1 gives every server its own writer, limited to kMaxCameraWriters; otherwise one writer
    // serves all the servers. The lower bound of 1 keeps writers[0] valid below even when
    // serverCount is 0 or negative.
    const bool perServer = config.secChannelMode == 1;
    int count = perServer ? config.serverCount : 1;
    if (count > kMaxCameraWriters) {
        SHARE_LOG(base::LOG_WARNING, "Camera server count %d cut to %d", count, kMaxCameraWriters);
        count = kMaxCameraWriters;
    }
    if (count < 1)
        count = 1;
    base::scoped_refptr<HttpsWriter> writers[kMaxCameraWriters];
    for (int i = 0; i < count; ++i) {
        writers[i] = base::MakeRefCounted<HttpsWriter>(&m_thread, camera.get());
        encoder->video_signal_.connect(static_cast<ScreenWriter*>(writers[i].get()), &ScreenWriter::RunWriterTask);
    }
    base::scoped_refptr<HttpsWriter> audioWriter;
    if (config.includeAudio) {
        audioWriter = base::MakeRefCounted<HttpsWriter>(&m_thread, nullptr);
        encoder->audio_signal_.connect(static_cast<ScreenWriter*>(audioWriter.get()), &ScreenWriter::RunWriterTask);
    }

    // The writers share the work by handle counts: the picture writers get a copy of the
    // configuration without mouse handles, the audio writer further down one without cluster
    // handles. The caller's record stays unchanged.
    ScreenShareConfig clusterConfig = config;
    clusterConfig.mouseCurlHandles = 0;
    // With three servers, mode 1 calls Initialize(0, 1), (1, 1) and (2, 1) on three writers; the
    // other modes call Initialize(0, 3) on a single one.
    if (perServer) {
        for (int i = 0; i < count; ++i)
            writers[i]->Initialize(i, 1, true, clusterConfig);
    } else {
        writers[0]->Initialize(0, config.serverCount, true, clusterConfig);
    }
    if (audioWriter) {
        ScreenShareConfig audioConfig = config;
        audioConfig.clusterCurlHandles = 0;
        audioWriter->Initialize(0, 1, true, audioConfig);
    }
    encoder->SetEventCallback(config.eventCallback, config.userData);
    encoder->Initialize(config);
    bool ok = false;
    camera->Initialize(config, &ok);
    if (audio)
        audio->Initialize(config);
    {
        // Published in one step under the lock, because CameraSetCaptureFrame and the statistics
        // copy these references under the same lock and must not see half a pipeline. Slots beyond
        // `count` receive null references, which also clears older ones.
        std::lock_guard<std::mutex> lock(m_stagesLock);
        m_camera = camera;
        m_audio = audio;
        m_encoder = encoder;
        for (int i = 0; i < kMaxCameraWriters; ++i)
            m_cameraWriters[i] = writers[i];
        m_cameraWriterCount = count;
        m_audioWriter = audioWriter;
    }
    SHARE_LOG(LOG_INFO, "CameraCaptureInit - %lld ms", (long long)MillisSince(start));
    // Written before the completion is reported, since a waiting caller may read it as soon as it
    // wakes.
    if (result)
        *result = ok;
    // The outcome is reported one way: through the callback when one was given, otherwise through
    // m_completion.
    if (done.function)
        done.function(done.userData, ok);
    else
        m_completion.Signal();
}

// May be called repeatedly to switch streaming on and off while the camera runs on. Without a
// camera, before init or after a stop, it does nothing.
void ScreenShare::CameraCaptureStart(bool stream)
{
    if (!m_camera)
        return;
    // Connected whenever streaming is asked and not connected, so a camera
    // started for the local picture first streams once asked to.
    if (stream && !m_connected) {
        // Stays set when streaming is switched off again, so that CameraStop knows the final
        // statistics are worth reporting. m_connected is the flag that follows the present
        // connection and prevents a second connect of the same slot.
        m_streamed = true;
        m_connected = true;
        m_camera->frame_signal_.connect(m_encoder.get(), &ScreenEncoder::RunEncodeTask);
        if (m_audio)
            m_audio->audio_signal_.connect(m_encoder.get(), &ScreenEncoder::RunAudioEncodeTask);
    } else if (!stream && m_connected) {
        m_connected = false;
        m_camera->frame_signal_.disconnect(m_encoder.get());
        if (m_audio)
            m_audio->audio_signal_.disconnect(m_encoder.get());
    }
    // Runs on the first start; later calls find the camera capturing and change the connections
    // and the microphone only. The timer's task holds a bare `this`, so the timer must be stopped
    // in CameraStop before the controller goes away.
    if (!m_camera->IsCapturing()) {
        m_statisticsTimer = std::make_unique<base::RepeatingTimer>();
        m_statisticsTimer->Start(&m_thread, kStatisticsPeriod, [this] { CameraCapturePrintStatistics(); });
        m_camera->StartCapturer(true);
    }
    // The microphone records only while streaming, as the local picture has no use for it. The
    // IsCapturing checks make repeated calls with the same argument harmless to its state.
    if (m_audio) {
        if (stream && !m_audio->IsCapturing())
            m_audio->StartCapturer();
        else if (!stream && m_audio->IsCapturing())
            m_audio->StopCapturer();
    }
}

void ScreenShare::CameraConfigure(const ScreenShareRuntimeConfig& config)
{
    if (m_camera)
        m_camera->Configure(config);
    if (m_audio)
        m_audio->Configure(config);
    if (m_encoder)
        m_encoder->Configure(config);
    for (int i = 0; i < m_cameraWriterCount; ++i)
        m_cameraWriters[i]->Configure(config);
    if (m_audioWriter)
        m_audioWriter->Configure(config);
}

// Pauses from the source towards the writers, so that each stage stops being fed before it is
// paused itself. CameraResume takes the writers first, so that the first new frame finds the
// stages behind it running.
void ScreenShare::CameraPause(ScreenShareCallbackInfo_s done)
{
    if (m_camera)
        m_camera->PauseCapturer(true);
    if (m_audio)
        m_audio->PauseCapturer(true);
    if (m_encoder)
        m_encoder->PauseEncoderTask(true);
    for (int i = 0; i < m_cameraWriterCount; ++i)
        m_cameraWriters[i]->PauseWriterTask(true);
    if (m_audioWriter)
        m_audioWriter->PauseWriterTask(true);
    complete(done);
}

void ScreenShare::CameraResume()
{
    for (int i = 0; i < m_cameraWriterCount; ++i)
        m_cameraWriters[i]->PauseWriterTask(false);
    if (m_audioWriter)
        m_audioWriter->PauseWriterTask(false);
    if (m_encoder)
        m_encoder->PauseEncoderTask(false);
    if (m_camera)
        m_camera->PauseCapturer(false);
    if (m_audio)
        m_audio->PauseCapturer(false);
}

// Takes the pipeline down in a fixed order: cut the signals, stop the timer, stop the stages, take
// the last figures, release the stages, report. With `started` false the timer is left alone, no
// statistics are reported and m_streamed keeps its value; `done` is completed either way.
void ScreenShare::CameraStop(ScreenShareCallbackInfo_s done, bool started)
{
    // The signals go first, so that no stage hands new work to one that is stopped further down.
    if (m_encoder) {
        m_encoder->video_signal_.disconnect_all();
        m_encoder->audio_signal_.disconnect_all();
    }
    if (m_camera)
        m_camera->frame_signal_.disconnect_all();
    if (m_audio)
        m_audio->audio_signal_.disconnect_all();
    m_connected = false;
    if (started && m_statisticsTimer) {
        m_statisticsTimer->Stop();
        m_statisticsTimer.reset();
    }
    for (int i = 0; i < m_cameraWriterCount; ++i)
        m_cameraWriters[i]->StopWriterTask();
    if (m_audioWriter)
        m_audioWriter->StopWriterTask();
    if (m_encoder)
        m_encoder->StopEncoderTask();
    if (m_camera)
        m_camera->StopCapturer(false);
    if (m_audio && m_audio->IsCapturing())
        m_audio->StopCapturer();
    // Must come before the references are released: the final figures are read from the stages and
    // stay in m_statistics afterwards.
    CameraCapturePrintStatistics();
    {
        std::lock_guard<std::mutex> lock(m_stagesLock);
        for (auto& w : m_cameraWriters)
            w.reset();
        m_cameraWriterCount = 0;
        m_audioWriter.reset();
        m_encoder.reset();
        m_camera.reset();
        m_audio.reset();
    }
    if (started && m_streamed && m_statsCallback) {
        // The callback gets a copy and runs without m_statisticsLock. A callback that asks for the
        // statistics would otherwise block on the lock its own thread holds.
        ScreenShareStatistics copy;
        {
            std::lock_guard<std::mutex> lock(m_statisticsLock);
            copy = m_statistics;
        }
        m_statsCallback(m_statsUserData, copy);
    }
    if (started)
        m_streamed = false;
    complete(done);
}

bool ScreenShare::CameraSetCaptureFrame(const uint8_t* pixels, int width, int height, int format)
{
    // The local reference keeps the camera alive if CameraStop releases m_camera meanwhile, and
    // the frame is handed over without holding the lock. The result is false when there is no
    // camera.
    base::scoped_refptr<VideoCapture> camera;
    {
        std::lock_guard<std::mutex> lock(m_stagesLock);
        camera = m_camera;
    }
    return camera && camera->CameraCaptureSetCaptureFrame(pixels, width, height, format);
}

// Refreshes the figures first, so the caller does not get values as old as the last timer tick.
// After a stop it returns what the last run left behind.
ScreenShareStatistics ScreenShare::CameraGetStatistics()
{
    CameraCapturePrintStatistics();
    std::lock_guard<std::mutex> lock(m_statisticsLock);
    return m_statistics;
}

// Called by the timer, by CameraStop and by CameraGetStatistics. The stages are copied under
// m_stagesLock, which is released before m_statisticsLock is taken, so the two are not held
// together here.
void ScreenShare::CameraCapturePrintStatistics()
{
    base::scoped_refptr<VideoCapture> camera;
    base::scoped_refptr<ScreenEncoder> encoder;
    base::scoped_refptr<HttpsWriter> writers[kMaxCameraWriters];
    base::scoped_refptr<HttpsWriter> audioWriter;
    int n = 0;
    {
        std::lock_guard<std::mutex> lock(m_stagesLock);
        camera = m_camera;
        encoder = m_encoder;
        n = m_cameraWriterCount;
        for (int i = 0; i < n; ++i)
            writers[i] = m_cameraWriters[i];
        audioWriter = m_audioWriter;
    }
    std::lock_guard<std::mutex> lock(m_statisticsLock);
    // Starts from the previous record, so the figures of a stage that is gone keep their last
    // values instead of falling to zero.
    ScreenShareStatistics s = m_statistics;
    if (encoder)
        TakeEncoderFigures(*encoder, s);
    if (camera) {
        // A scratch record, because just three of its fields may reach `s`; copying it whole would
        // wipe the encoder's figures taken above.
        ScreenShareStatistics c{};
        camera->GetStatistics(c);
        s.Screen_Capture_Frame_Rate = c.Screen_Capture_Frame_Rate;
        s.Screen_Capture_Total_Frames = c.Screen_Capture_Total_Frames;
        s.Screen_Key_Frame_Request_Received = c.Screen_Key_Frame_Request_Received;
    }
    s.Mouse_Capture_Frame_Rate = 0;
    s.Mouse_Capture_Total_Frames = 0;
    if (n > 0) {
        // Totals and bitrates add up over the writers, delays become the mean. Two writers at 300
        // and 500 kbps with transport delays of 40 and 60 ms give 800 kbps and 50 ms.
        ScreenShareStatistics sum{};
        uint32_t queueSize = 0;
        for (int i = 0; i < n; ++i) {
            ScreenShareStatistics w{};
            writers[i]->GetStatistics(w);
            sum.Screen_Net_Total_Connections += w.Screen_Net_Total_Connections;
            sum.Screen_Net_Total_Packets += w.Screen_Net_Total_Packets;
            sum.Screen_Net_Total_Failed_Frames += w.Screen_Net_Total_Failed_Frames;
            sum.Screen_Net_Total_Bytes += w.Screen_Net_Total_Bytes;
            sum.Screen_Net_Total_Dropped += w.Screen_Net_Total_Dropped;
            sum.Screen_Net_Avg_PacketSize_Bytes += w.Screen_Net_Avg_PacketSize_Bytes;
            sum.Screen_Net_Upload_Bitrate_Kbps += w.Screen_Net_Upload_Bitrate_Kbps;
            sum.Screen_Net_Transport_Delay_MilliSec += w.Screen_Net_Transport_Delay_MilliSec;
            sum.Screen_Net_Total_Key_Frame_Requests += w.Screen_Net_Total_Key_Frame_Requests;
            sum.Screen_Queue_Avg_Packets += w.Screen_Queue_Avg_Packets;
            sum.Screen_Queue_Max_Packets += w.Screen_Queue_Max_Packets;
            sum.Screen_Queue_Dropped_Packets += w.Screen_Queue_Dropped_Packets;
            sum.Screen_Queue_Avg_PacketSize_Bytes += w.Screen_Queue_Avg_PacketSize_Bytes;
            sum.Screen_Queue_Delay_MilliSec += w.Screen_Queue_Delay_MilliSec;
            queueSize += w.Screen_Queue_Size_Sec;
        }
        s.Screen_Net_Total_Connections = sum.Screen_Net_Total_Connections;
        s.Screen_Net_Total_Packets = sum.Screen_Net_Total_Packets;
        s.Screen_Net_Total_Failed_Frames = sum.Screen_Net_Total_Failed_Frames;
        s.Screen_Net_Total_Bytes = sum.Screen_Net_Total_Bytes;
        s.Screen_Net_Total_Dropped = sum.Screen_Net_Total_Dropped;
        s.Screen_Net_Avg_PacketSize_Bytes = sum.Screen_Net_Avg_PacketSize_Bytes;
        s.Screen_Net_Upload_Bitrate_Kbps = sum.Screen_Net_Upload_Bitrate_Kbps;
        s.Screen_Net_Total_Key_Frame_Requests = sum.Screen_Net_Total_Key_Frame_Requests;
        s.Screen_Net_Transport_Delay_MilliSec = sum.Screen_Net_Transport_Delay_MilliSec / n;
        s.Screen_Queue_Dropped_Packets = sum.Screen_Queue_Dropped_Packets;
        s.Screen_Queue_Avg_Packets = sum.Screen_Queue_Avg_Packets / n;
        s.Screen_Queue_Max_Packets = sum.Screen_Queue_Max_Packets / n;
        s.Screen_Queue_Avg_PacketSize_Bytes = sum.Screen_Queue_Avg_PacketSize_Bytes / n;
        s.Screen_Queue_Delay_MilliSec = sum.Screen_Queue_Delay_MilliSec / n;
        // Divided as whole numbers: sizes of 3 and 4 on two writers give 3.
        s.Screen_Queue_Size_Sec = queueSize / uint32_t(n);
        s.Screen_Net_Packets_Sec = 0;
    }
    if (audioWriter) {
        // Read into its own record, so the audio writer's figures do not overwrite the cluster
        // sums in the fields of the same name.
        ScreenShareStatistics w{};
        audioWriter->GetStatistics(w);
        TakeSideChannelFigures(w, kAudioChannel, s);
    }
    base::LogPrintf(LOG_INFO, __FILE__, "CameraCapturePrintStatistics", __LINE__, "%s",
                    CameraStatisticsText(s).c_str());
    m_statistics = s;
}

} // namespace tandrel::share
