#pragma once

// The last stage: accepts packets on the pipeline's main thread into a queue
// and writes them on its own thread "ScreenShareWriterThread", one task per
// packet, with the pause, resume and stop hand-shakes of the controller.
//
// Threads: RunWriterTask runs on the emitting stage's thread and posts to the
// main thread; Initialize, Configure, GetStatistics, PauseWriterTask and
// StopWriterTask run on the main thread; SendPacket, PauseWriter and
// StopWriter on the writer thread. Lock order: state lock, then queue lock.

#include "base/CancelableTaskTracker.h"
#include "base/RefCounted.h"
#include "base/SigSlot.h"
#include "base/Thread.h"
#include "base/WaitableEvent.h"
#include "share/ScreenCapturePacket.h"
#include "tandrel/ScreenShare.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

namespace tandrel::share {

class KeyFrameSource;

class ScreenWriter : public sigslot::has_slots, public base::RefCountedThreadSafe<ScreenWriter> {
public:
    // `keyFrames` (may be null) is asked for key frames after losses.
    ScreenWriter(base::Thread* mainThread, KeyFrameSource* keyFrames);

    void RunWriterTask(ScreenCapturePacketPtr packet);
    void PauseWriterTask(bool pause);
    void StopWriterTask();

    virtual void Initialize(int serverIndex, int serverCount, bool camera, const ScreenShareConfig& config) = 0;
    virtual void Configure(const ScreenShareRuntimeConfig& config) = 0;
    virtual void GetStatistics(ScreenShareStatistics& out) = 0;

    int acceptedPackets() const { return m_accepted; }

protected:
    friend class base::RefCountedThreadSafe<ScreenWriter>;
    ~ScreenWriter() override;

    virtual void SendPacket() = 0;
    virtual void PacketWriteDone() = 0;
    virtual void StopWriter();
    virtual void PauseWriter(bool pause);

    base::Thread* writerThread() const { return m_writerThread.get(); }
    base::Thread* mainThread() const { return m_mainThread; }
    // Writer thread: the oldest packet, or null.
    ScreenCapturePacketPtr takeOldest();
    // The queue's length and its average payload length.
    void queueFigures(int& count, double& averageLength);
    std::deque<ScreenCapturePacketPtr> takeAll();

    KeyFrameSource* const m_keyFrames;

private:
    void RunWriterTaskInternal(ScreenCapturePacketPtr packet);

    base::Thread* const m_mainThread;
    std::unique_ptr<base::Thread> m_writerThread;
    std::atomic<int> m_accepted{0};
    base::WaitableEvent m_stopEvent;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_startOnFirstPacket{true};
    base::CancelableTaskTracker m_tracker;
    std::mutex m_stateLock;
    std::mutex m_queueLock;
    std::deque<ScreenCapturePacketPtr> m_queue;
};

} // namespace tandrel::share
