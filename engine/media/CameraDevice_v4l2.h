/*
 * Declares a camera device for one V4L2 node, with free functions that list cameras and create a
 * device from a path.
 */
#pragma once

#include "media/CameraDevice.h"

#include <atomic>
#include <thread>
#include <vector>

namespace tandrel::media {

std::vector<CameraName> ListV4l2Cameras();
std::unique_ptr<CameraDevice> CreateV4l2Camera(const std::string& devicePath);

// A V4L2 video capture device with memory-mapped streaming buffers.
class CameraDeviceV4l2 final : public CameraDevice {
public:
    explicit CameraDeviceV4l2(std::string devicePath);
    ~CameraDeviceV4l2() override;

    bool Allocate(int width, int height, int frameRate, CameraEventHandler* handler) override;
    void Start() override;
    void Stop() override;
    void DeAllocate() override;

private:
    struct Buffer {
        // Unmapping takes the address and the length together, so both are kept for each buffer.
        void* start = nullptr;
        size_t length = 0;
    };
    bool chooseFormat(int width, int height, int frameRate);
    bool mapBuffers();
    void unmapBuffers();
    void run();

    const std::string m_path;
    // -1 stands for no open device, since 0 is a valid descriptor.
    int m_fd = -1;
    CameraEventHandler* m_handler = nullptr;
    CameraFormat m_format;
    std::vector<Buffer> m_buffers;
    // Must be joined before this object goes: destroying a joinable std::thread ends the process.
    std::thread m_thread;
    std::atomic<bool> m_running {false};
};

} // namespace tandrel::media
