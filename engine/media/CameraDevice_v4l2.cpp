/*
 * Streams frames from a Linux capture device through memory-mapped driver buffers. Allocate opens
 * the device, settles a format and maps the buffers; Start queues them and turns streaming on. The
 * thread then takes out each filled buffer, passes it to the handler and queues it again, while
 * Stop and DeAllocate undo the steps in reverse order. The handler gets a pointer straight into a
 * mapped buffer, so it must copy what it wants to keep before it returns.
 */
#include "media/CameraDevice_v4l2.h"

#include "base/Logging.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace tandrel::media {

namespace {

int Xioctl(int fd, unsigned long request, void* argument)
{
    int result;
    // A signal can interrupt the call before it has done anything; it is then simply repeated.
    do {
        result = ioctl(fd, request, argument);
    } while (result == -1 && errno == EINTR);
    return result;
}

// V4L2 pixel formats we take, in order of preference, with their codes.
struct FormatMapping {
    uint32_t fourcc;
    int code;
};
// chooseFormat takes the first entry the driver accepts, so a camera with both YUYV and MJPEG runs
// in YUYV. The codes follow byte order in memory: V4L2's BGR24 is B G R, which is what
// kCameraFormatRGB24 stands for.
constexpr FormatMapping kFormats[] = {
    {V4L2_PIX_FMT_YUYV, kCameraFormatYUY2},  {V4L2_PIX_FMT_UYVY, kCameraFormatUYVY},
    {V4L2_PIX_FMT_NV12, kCameraFormatNV12},  {V4L2_PIX_FMT_NV21, kCameraFormatNV21},
    {V4L2_PIX_FMT_YUV420, kCameraFormatI420}, {V4L2_PIX_FMT_YVU420, kCameraFormatYV12},
    {V4L2_PIX_FMT_MJPEG, kCameraFormatMJPEG}, {V4L2_PIX_FMT_H264, kCameraFormatH264},
    {V4L2_PIX_FMT_BGR24, kCameraFormatRGB24}, {V4L2_PIX_FMT_ABGR32, kCameraFormatBGRA},
};

bool IsCaptureDevice(int fd, std::string* card)
{
    v4l2_capability capability {};
    if (Xioctl(fd, VIDIOC_QUERYCAP, &capability) == -1)
        return false;
    // capabilities describes the whole device and device_caps just this node, where the driver
    // fills it in. Without the distinction a webcam's metadata node could pass for a camera.
    const uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                            : capability.capabilities;
    // Streaming is required because mapBuffers and run() rely on mapped buffers, not on read().
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
        return false;
    *card = reinterpret_cast<const char*>(capability.card);
    return true;
}

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::vector<CameraName> ListV4l2Cameras()
{
    std::vector<std::string> paths;
    if (DIR* dev = opendir("/dev")) {
        while (dirent* entry = readdir(dev))
            if (std::strncmp(entry->d_name, "video", 5) == 0)
                paths.push_back(std::string("/dev/") + entry->d_name);
        closedir(dev);
    }
    // readdir gives no set order. This one is by text, so video10 comes before video2.
    std::sort(paths.begin(), paths.end());
    std::vector<CameraName> names;
    for (const std::string& path : paths) {
        const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // A node that cannot be opened, for lack of permission for instance, is left out without a
        // log line.
        if (fd < 0)
            continue;
        std::string card;
        if (IsCaptureDevice(fd, &card))
            names.push_back({card, path});
        close(fd);
    }
    return names;
}

std::unique_ptr<CameraDevice> CreateV4l2Camera(const std::string& devicePath)
{
    // Checks the prefix only; whether the device exists shows when Allocate opens it.
    if (devicePath.rfind("/dev/video", 0) != 0)
        return nullptr;
    return std::make_unique<CameraDeviceV4l2>(devicePath);
}

CameraDeviceV4l2::CameraDeviceV4l2(std::string devicePath) : m_path(std::move(devicePath)) {}

CameraDeviceV4l2::~CameraDeviceV4l2()
{
    DeAllocate();
}

bool CameraDeviceV4l2::Allocate(int width, int height, int frameRate, CameraEventHandler* handler)
{
    // Lets Allocate be called again: the old thread, mappings and descriptor go before new ones
    // are made.
    DeAllocate();
    if (!handler)
        return false;
    m_fd = open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        TPLOG(base::LOG_ERROR) << "Cannot open camera " << m_path;
        return false;
    }
    std::string card;
    // The order matters: the buffer sizes follow from the format, so it must be set before buffers
    // are requested. On failure DeAllocate also releases buffers that were already mapped.
    if (!IsCaptureDevice(m_fd, &card) || !chooseFormat(width, height, frameRate) || !mapBuffers()) {
        DeAllocate();
        return false;
    }
    m_handler = handler;
    handler->OnFrameInfo(m_format);
    return true;
}

bool CameraDeviceV4l2::chooseFormat(int width, int height, int frameRate)
{
    for (const FormatMapping& mapping : kFormats) {
        v4l2_format format {};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = static_cast<uint32_t>(width > 0 ? width : 640);
        format.fmt.pix.height = static_cast<uint32_t>(height > 0 ? height : 480);
        format.fmt.pix.pixelformat = mapping.fourcc;
        format.fmt.pix.field = V4L2_FIELD_NONE;
        // A driver may report success yet substitute another pixel format, so the answer is
        // compared. It may also adjust the size, which is why width and height are read back
        // below.
        if (Xioctl(m_fd, VIDIOC_S_FMT, &format) == -1 || format.fmt.pix.pixelformat != mapping.fourcc)
            continue;
        m_format.width = static_cast<int>(format.fmt.pix.width);
        m_format.height = static_cast<int>(format.fmt.pix.height);
        m_format.pixelFormat = mapping.code;
        m_format.frameRate = frameRate > 0 ? frameRate : 30;
        v4l2_streamparm parameters {};
        parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parameters.parm.capture.timeperframe.numerator = 1;
        parameters.parm.capture.timeperframe.denominator = static_cast<uint32_t>(m_format.frameRate);
        // The driver answers with the interval it really uses. 1001/30000 of a second becomes 29
        // by whole-number division; if the call fails, the rate asked for stays.
        if (Xioctl(m_fd, VIDIOC_S_PARM, &parameters) == 0 && parameters.parm.capture.timeperframe.numerator > 0)
            m_format.frameRate = static_cast<int>(parameters.parm.capture.timeperframe.denominator /
                                                  parameters.parm.capture.timeperframe.numerator);
        return true;
    }
    TLOG(base::LOG_ERROR) << "Camera " << m_path << " offers no pixel format we read";
    return false;
}

bool CameraDeviceV4l2::mapBuffers()
{
    v4l2_requestbuffers request {};
    request.count = 4;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    // The driver may grant another count than the four asked for. With a single buffer it would
    // have none to fill while the handler reads.
    if (Xioctl(m_fd, VIDIOC_REQBUFS, &request) == -1 || request.count < 2) {
        TPLOG(base::LOG_ERROR) << "Camera " << m_path << " has no streaming buffers";
        return false;
    }
    for (uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (Xioctl(m_fd, VIDIOC_QUERYBUF, &buffer) == -1)
            return false;
        void* start = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buffer.m.offset);
        if (start == MAP_FAILED)
            return false;
        // Recorded one by one, so that after a failure midway unmapBuffers knows exactly what to
        // release.
        m_buffers.push_back({start, buffer.length});
    }
    return true;
}

void CameraDeviceV4l2::unmapBuffers()
{
    for (const Buffer& buffer : m_buffers)
        munmap(buffer.start, buffer.length);
    m_buffers.clear();
}

void CameraDeviceV4l2::Start()
{
    if (m_fd < 0 || m_running.load())
        return;
    // The driver can fill only queued buffers, so all are handed over before streaming starts.
    for (uint32_t i = 0; i < m_buffers.size(); ++i) {
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        Xioctl(m_fd, VIDIOC_QBUF, &buffer);
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Xioctl(m_fd, VIDIOC_STREAMON, &type) == -1) {
        TPLOG(base::LOG_ERROR) << "Camera " << m_path << " did not start";
        // Here OnError runs on the caller's thread, and the device stays stopped.
        m_handler->OnError();
        return;
    }
    // Set before the thread exists; otherwise run() could see false and end at once.
    m_running.store(true);
    m_thread = std::thread([this] { run(); });
}

void CameraDeviceV4l2::run()
{
    while (m_running.load()) {
        pollfd descriptor {m_fd, POLLIN, 0};
        // A short poll lets Stop end the thread within 100 ms.
        const int ready = poll(&descriptor, 1, 100);
        if (ready < 0 && errno != EINTR) {
            m_handler->OnError();
            return;
        }
        // A timeout or an interrupting signal leads back to the test of m_running.
        if (ready <= 0)
            continue;
        v4l2_buffer buffer {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (Xioctl(m_fd, VIDIOC_DQBUF, &buffer) == -1) {
            // The descriptor is non-blocking, so finding no filled buffer is no failure.
            if (errno == EAGAIN)
                continue;
            TPLOG(base::LOG_ERROR) << "Camera " << m_path << " failed";
            // m_running stays true when the thread ends this way, so a later Stop still joins it
            // and turns streaming off.
            m_handler->OnError();
            return;
        }
        // Index and length come from the driver and are checked against the mapping before the
        // handler reads from it.
        if (buffer.index < m_buffers.size() && buffer.bytesused <= m_buffers[buffer.index].length)
            m_handler->OnIncomingCapturedFrame(static_cast<const uint8_t*>(m_buffers[buffer.index].start),
                                               buffer.bytesused, m_format, NowMs());
        // Queued again even when the frame was skipped, or the driver would run out of buffers.
        // From here on it may overwrite the data.
        Xioctl(m_fd, VIDIOC_QBUF, &buffer);
    }
}

void CameraDeviceV4l2::Stop()
{
    // The exchange lets one caller through to the join; a repeated Stop returns here.
    if (!m_running.exchange(false))
        return;
    if (m_thread.joinable())
        m_thread.join();
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Comes after the join, so the thread does not dequeue from a stopped stream. It also empties
    // the driver's queues, which is why Start queues every buffer anew.
    Xioctl(m_fd, VIDIOC_STREAMOFF, &type);
}

void CameraDeviceV4l2::DeAllocate()
{
    // The thread must be gone before its buffers are unmapped, its descriptor closed and its
    // handler cleared.
    Stop();
    unmapBuffers();
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_handler = nullptr;
}

} // namespace tandrel::media
