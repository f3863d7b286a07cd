/*
 * Carries packets to the writer thread in two hops: RunWriterTask posts to the main thread, where
 * the packet is stamped and queued, and one SendPacket task per packet then goes to the writer
 * thread. Pause and stop clear m_running under the state lock and cancel writer tasks that have
 * not begun. The first hop is outside the tracker, so m_running is checked on arrival and late
 * packets are dropped there.
 */
#include "share/ScreenWriter.h"

#include "share/ServerTime.h"
#include "share/ShareLog.h"

namespace tandrel::share {

using base::LOG_DEBUG;

ScreenWriter::ScreenWriter(base::Thread* mainThread, KeyFrameSource* keyFrames)
    : m_keyFrames(keyFrames), m_mainThread(mainThread),
      m_writerThread(std::make_unique<base::Thread>("ScreenShareWriterThread"))
{
    m_writerThread->Start();
}

ScreenWriter::~ScreenWriter()
{
    disconnect_all();
    if (m_writerThread)
        m_writerThread->Stop();
}

void ScreenWriter::RunWriterTask(ScreenCapturePacketPtr packet)
{
    // The exchange lets exactly one packet switch the writer on; after a pause, later packets
    // cannot undo it.
    if (m_startOnFirstPacket.exchange(false))
        m_running = true;
    base::scoped_refptr<ScreenWriter> self(this);
    m_mainThread->PostTask([self, packet] { self->RunWriterTaskInternal(packet); });
}

void ScreenWriter::RunWriterTaskInternal(ScreenCapturePacketPtr packet)
{
    std::lock_guard<std::mutex> state(m_stateLock);
    if (!m_running)
        return;
    ++m_accepted;
    packet->queueTime = ServerTimeMillis();
    {
        std::lock_guard<std::mutex> queue(m_queueLock);
        m_queue.push_back(packet);
    }
    base::scoped_refptr<ScreenWriter> self(this);
    m_tracker.PostTask(m_writerThread.get(), [self] { self->SendPacket(); });
}

void ScreenWriter::PauseWriterTask(bool pause)
{
    base::scoped_refptr<ScreenWriter> self(this);
    std::lock_guard<std::mutex> state(m_stateLock);
    if (pause) {
        SHARE_LOG(LOG_DEBUG, "Writer Task Pause");
        m_running = false;
        m_tracker.TryCancelAll();
        m_tracker.PostTask(m_writerThread.get(), [self] { self->PauseWriter(true); });
    } else {
        SHARE_LOG(LOG_DEBUG, "Writer Task Resume");
        m_tracker.PostTask(m_writerThread.get(), [self] { self->PauseWriter(false); });
        m_running = true;
    }
}

void ScreenWriter::StopWriterTask()
{
    {
        base::scoped_refptr<ScreenWriter> self(this);
        std::lock_guard<std::mutex> state(m_stateLock);
        m_running = false;
        // Keeps a first packet that arrives after the stop from setting m_running again.
        m_startOnFirstPacket = false;
        m_tracker.TryCancelAll();
        m_tracker.PostTask(m_writerThread.get(), [self] { self->StopWriter(); });
    }
    // Waits outside the state lock until StopWriter has run. An override of StopWriter must still
    // signal the event, or this never returns; calling it on the writer thread would block for
    // good.
    m_stopEvent.Wait();
    m_writerThread->Stop();
}

void ScreenWriter::StopWriter()
{
    SHARE_LOG(LOG_DEBUG, "Writer Task Stop");
    m_stopEvent.Signal();
}

void ScreenWriter::PauseWriter(bool)
{
    SHARE_LOG(LOG_DEBUG, "PauseWriter");
}

ScreenCapturePacketPtr ScreenWriter::takeOldest()
{
    std::lock_guard<std::mutex> queue(m_queueLock);
    if (m_queue.empty())
        return nullptr;
    ScreenCapturePacketPtr p = m_queue.front();
    m_queue.pop_front();
    return p;
}

// Payloads of 1000 and 3000 give a count of 2 and an average of 2000; an empty queue gives 0 and
// 0.0.
void ScreenWriter::queueFigures(int& count, double& averageLength)
{
    std::lock_guard<std::mutex> queue(m_queueLock);
    count = int(m_queue.size());
    double total = 0;
    for (const auto& p : m_queue)
        total += p->payloadLength;
    averageLength = count ? total / count : 0.0;
}

std::deque<ScreenCapturePacketPtr> ScreenWriter::takeAll()
{
    std::lock_guard<std::mutex> queue(m_queueLock);
    std::deque<ScreenCapturePacketPtr> all;
    all.swap(m_queue);
    return all;
}

} // namespace tandrel::share
