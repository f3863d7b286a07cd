#pragma once

#include "media/AvCodec.h"
#include "media/CameraDevice.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tandrel::media {

bool IsSyntheticCameraId(const std::string& id);
std::vector<CameraName> ListSyntheticCameras();
std::unique_ptr<CameraDevice> CreateSyntheticCamera(const std::string& id);

// The synthetic camera's pictures: a colour gradient with a white square
// that moves with the frame number, as BGRA and in any camera pixel format.
class SyntheticFrameSource {
public:
    SyntheticFrameSource(int format, int width, int height, int frameRate);

    static void DrawPattern(uint8_t* bgra, int width, int height, int frameIndex);
    // The frame as the camera would deliver it; empty when the format has no
    // encoder here.
    std::vector<uint8_t> frame(int frameIndex);

private:
    const int m_format;
    const int m_width;
    const int m_height;
    std::vector<uint8_t> m_bgra;
    std::unique_ptr<AvEncoder> m_encoder;
};

class CameraDeviceSynthetic final : public CameraDevice {
public:
    explicit CameraDeviceSynthetic(int format);
    ~CameraDeviceSynthetic() override;

    bool Allocate(int width, int height, int frameRate, CameraEventHandler* handler) override;
    void Start() override;
    void Stop() override;
    void DeAllocate() override;

private:
    void run();

    const int m_format;
    CameraFormat m_reported;
    CameraEventHandler* m_handler = nullptr;
    std::unique_ptr<SyntheticFrameSource> m_source;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_running = false;
};

} // namespace tandrel::media
