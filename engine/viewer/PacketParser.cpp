/*
 * Turns packets that arrive in mixed order into decoded WebM bytes for the host callback and the
 * WebM reader. RunParserTask posts each packet to the parser thread, where pushPackets updates the
 * averages, sorts the packet into m_queue and lets sendVideoPacketsToParser pass on whatever is
 * now due through sendPacketToWebMParser. m_lastSent decides what is due next, while m_baseSent
 * says whether a key cluster has to come first. No timer runs here: a gap is judged again when
 * another packet arrives.
 */
#include "viewer/PacketParser.h"

#include "share/ServerTime.h"
#include "share/StreamMessageFormat.h"
#include "viewer/ViewerLog.h"

#include <algorithm>
#include <cmath>

namespace tandrel::viewer {

using namespace tandrel::base;

namespace {

int64_t now() { return share::CurrentTimeMillis(); }

// A payload that does not decode passes on as no bytes.
std::string decodePayload(const VPXPacket& packet)
{
    std::string bytes;
    // Whatever is not marked base85 is taken as base64url, so an unknown format ends up in that
    // decoder.
    const bool ok = packet.PayloadEncapsulationFormat == share::kEncodingBase85
                        ? share::DecodeBase85(packet.Payload, bytes)
                        : share::DecodeBase64Url(packet.Payload, bytes);
    if (!ok)
        bytes.clear();
    return bytes;
}

} // namespace

// With enableMouseMerge the host callback is held as null, which turns off both the header call
// and the frame assembly. The thread starts last, once the reader state and its callbacks are in
// place.
PacketParser::PacketParser(const ViewerConfiguration& config, const ProxySetting& proxy,
                           StatisticsSlot<VPXPacketStatsData> statistics, int serverIndex)
    : m_config(config), m_onWebMPacket(config.enableMouseMerge ? nullptr : config.fpOnWebMPacket),
      m_statistics(statistics), m_keyFrames(config, proxy, serverIndex)
{
    initWebMParser(m_webmState);
    m_webmInput.onVideo = [this](const VPXDataPacket& packet) { onVideo(packet); };
    m_webmInput.onAudio = [this](const AudioFrame& frame) { onAudio(frame); };
    m_windowStart = now();
    m_thread.Start();
}

// The queue and the reader state are declared after m_thread and so are destroyed before it; the
// thread has to be joined first, or a running task would touch dead members.
PacketParser::~PacketParser()
{
    CleanupParser();
    disconnect_all();
}

void PacketParser::RunParserTask(PacketInfo info)
{
    if (!m_running.load())
        return;
    m_tracker.PostTask(&m_thread, [this, packet = std::move(info.packet)]() mutable { pushPackets(std::move(packet)); });
}

// A second call finds the thread stopped and returns, so the destructor may follow an explicit
// call. m_running goes false before the cancel, so that RunParserTask turns new packets away while
// the pending ones are dropped.
void PacketParser::CleanupParser()
{
    if (!m_thread.IsRunning())
        return;
    m_running = false;
    m_tracker.TryCancelAll();
    m_thread.PostTask([] { VIEWER_LOG(LOG_DEBUG, "Parser Task Stop"); });
    m_thread.Stop();
    VIEWER_LOG(LOG_INFO, "Parser Task Stop");
}

// Running means without stored samples: after 2 samples with mean 3, a queue of 6 gives (2 * 3 +
// 6) / 3 = 4. m_maxQueue is not reset with the window, so it is the peak since construction.
void PacketParser::updateWindow(size_t queued, double meanSize)
{
    m_windowQueue = (double(m_windowCount) * m_windowQueue + double(queued)) / double(m_windowCount + 1);
    m_windowSize = (double(m_windowCount) * m_windowSize + meanSize) / double(m_windowCount + 1);
    ++m_windowCount;
    m_maxQueue = std::max(m_maxQueue, int32_t(queued));
}

void PacketParser::pushPackets(VPXPacket p)
{
    const int64_t t = now();
    // A window closes with the first packet that comes more than 10 s after its start. Its mean
    // then enters the long-term mean with the same weight as every earlier window, however many
    // packets it held, and the queue figures in m_stats change only here.
    if (t - m_windowStart > 10000) {
        m_windowStart = t;
        m_meanQueue = (double(m_meanCount) * m_meanQueue + m_windowQueue) / double(m_meanCount + 1);
        m_meanSize = (double(m_meanCount) * m_meanSize + m_windowSize) / double(m_meanCount + 1);
        ++m_meanCount;
        m_stats.ScreenQueueAvgPackets = m_meanQueue;
        m_stats.ScreenQueueMaxPackets = m_maxQueue;
        m_stats.ScreenQueueAvgPacketSizeBytes = m_meanSize;
        m_stats.ScreenQueueDelayMilliSec = m_queueDelay;
        m_windowQueue = m_windowSize = 0;
        m_windowCount = 0;
    }
    // The header has no place in the sequence order: it goes straight to the callback, is neither
    // queued nor given to the WebM reader, and restarts the averaging window.
    if (p.PayloadType == share::kPayloadWebmHeader) {
        m_windowStart = t;
        const std::string bytes = decodePayload(p);
        if (m_onWebMPacket)
            m_onWebMPacket(m_config.context, reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())),
                           int32_t(bytes.size()), true, false, p.PacketEnqTimestamp);
        publish();
        return;
    }
    int64_t sizes = 0;
    for (const VPXPacket& queued : m_queue)
        sizes += queued.PayloadSize;
    // Measured before this packet is inserted. The division is in integers, so sizes 100 and 101
    // average to 100, and an empty queue must not reach it.
    updateWindow(m_queue.size(), m_queue.empty() ? 0.0 : double(sizes / int64_t(m_queue.size())));
    // These packets count in the queue averages but must stay out of the queue, where their
    // numbers would disturb the ordering.
    if (p.PayloadType == 0 || p.PayloadType == share::kPayloadConnectionTest) {
        publish();
        return;
    }
    if (m_firstBaseFrame != -1 && m_statistics.isSet()) {
        // Frames are counted from the first base: with base frame 100, a packet of frame 104 gives
        // d = 4 and a total of 5. A late packet of an older frame leaves the total as it is.
        const int32_t d = p.FrameNo - m_firstBaseFrame;
        if (d >= m_stats.screenNetTotalFrames)
            m_stats.screenNetTotalFrames = d + 1;
    }
    m_currentPacketTime = p.PacketGenTimestamp;
    // Seeding with the first packet's own time makes its gap 0; otherwise the whole timestamp
    // would count as a gap and set off a key-frame request at once.
    if (m_lastPacketTime == 0)
        m_lastPacketTime = p.PacketGenTimestamp;
    p.receiveTime = t;
    VIEWER_LOG(LOG_DEBUG, " %d: New - PacketSeq: %d    PacketType: %d        Timestamp: %lld", __LINE__, p.PacketSeq,
               p.PayloadType, static_cast<long long>(p.PacketGenTimestamp));
    // The binary search relies on the queue being sorted already. A duplicate lands behind its
    // twin and is dropped as already sent on a later pass.
    const auto at = std::upper_bound(m_queue.begin(), m_queue.end(), p.PacketSeq,
                                     [](int32_t seq, const VPXPacket& q) { return seq < q.PacketSeq; });
    m_queue.insert(at, std::move(p));
    sendVideoPacketsToParser();
    publish();
}

// The queue must not be empty. Drops are counted once a first key cluster has gone out; what is
// given up before that is not a loss to the viewer. The number only tells the call sites apart in
// the log.
void PacketParser::dropFront(int which)
{
    VIEWER_LOG(LOG_DEBUG, " %d: %d.Dropping packet = %d", __LINE__, which, m_queue.front().PacketSeq);
    m_queue.erase(m_queue.begin());
    if (m_baseEverSent)
        m_stats.ScreenQueueDroppedPackets += 1;
}

void PacketParser::countLoss(int32_t sequence)
{
    if (!m_statistics.isSet())
        return;
    // Counts the numbers missing between the two: last received 10 and now 14 adds 3. Nothing is
    // counted before a first packet is known.
    if (m_lastReceived != -1 && m_lastReceived < sequence)
        m_stats.ScreenNetTotalPacketsLost += int32_t(sequence - m_lastReceived - 1);
    VIEWER_LOG(LOG_DEBUG, "PacketSeq: %d LastRecvSequenceNumber: %d screenNetTotalPacketsLost: %d", sequence,
               int(m_lastReceived), m_stats.ScreenNetTotalPacketsLost);
}

// The text is used as a format string and must hold exactly one %lld. The mean is updated in
// place: with n = 2, an old mean of 400 ms and a new answer after 600 ms, it becomes 500 ms.
void PacketParser::keyFrameAnswered(const char* text)
{
    const int64_t t = now();
    const int32_t n = m_stats.screenTotalKeyFrameRequests;
    if (m_statistics.isSet() && n > 0)
        m_stats.screenAvgKeyFrameResponseTimeMilliSec =
            (double(t - m_lastRequestTime) + (n - 1) * m_stats.screenAvgKeyFrameResponseTimeMilliSec) / n;
    m_keyFrameRequested = false;
    VIEWER_LOG(LOG_INFO, text, static_cast<long long>(t - m_lastRequestTime));
}

// With a key cluster among the first packets: everything before it is given
// up and it becomes the next base. True when one was found.
bool PacketParser::keyClusterScan()
{
    const auto key = std::find_if(m_queue.begin(), m_queue.end(),
                                  [](const VPXPacket& q) { return q.PayloadType == share::kPayloadClusterStart; });
    if (key == m_queue.end())
        return false;
    VIEWER_LOG(LOG_DEBUG, " %d: Found type 2 in cloned heap scan Seq number: %d", __LINE__, key->PacketSeq);
    if (m_keyFrameRequested)
        keyFrameAnswered(" Key frame received after request[1] : %lld ");
    VIEWER_LOG(LOG_DEBUG, " KeyFrame Found");
    while (!m_queue.empty()) {
        const VPXPacket& front = m_queue.front();
        // Each packet given up still counts as received, so m_lastReceived moves along with it and
        // only true holes in the numbering add to the loss.
        countLoss(front.PacketSeq);
        m_lastReceived = front.PacketSeq;
        if (front.PayloadType == share::kPayloadClusterStart) {
            // Clearing m_baseSent lets the caller send this cluster although its number does not
            // follow m_lastSent; m_flushPending makes that send discard the half-built frame from
            // before the gap.
            m_baseSent = false;
            m_flushPending = true;
            break;
        }
        dropFront(5);
    }
    return true;
}

void PacketParser::requestKeyFrame()
{
    VIEWER_LOG(LOG_DEBUG, " KeyFrame Not Found");
    const int64_t t = now();
    // An outstanding request blocks further ones until it is more than 30000 ms old; then it is
    // taken as unanswered and a new one goes out. An answered request has cleared the flag, so the
    // next gap may ask at once.
    if (t - m_lastRequestTime > kKeyFrameRequestPause) {
        VIEWER_LOG(LOG_DEBUG, " %d: Time passed from Last key frame request : %lld", __LINE__,
                   static_cast<long long>(t - m_lastRequestTime));
        m_keyFrameRequested = false;
    }
    if (m_keyFrameRequested)
        return;
    VIEWER_LOG(LOG_INFO, " Sending key frame request....");
    m_keyFrames.send();
    m_keyFrameRequested = true;
    m_lastRequestTime = now();
    if (m_statistics.isSet())
        m_stats.screenTotalKeyFrameRequests += 1;
}

void PacketParser::sendVideoPacketsToParser()
{
    if (m_queue.empty())
        return;
    VIEWER_LOG(LOG_DEBUG, " %d: Current seq = %d    Packet type: %d PacketsLastSequence = %lld", __LINE__,
               m_queue.front().PacketSeq, m_queue.front().PayloadType, static_cast<long long>(m_lastSent));
    // Late and duplicate packets go first, so that the front is the oldest packet still of use.
    while (!m_queue.empty() && m_queue.front().PacketSeq <= m_lastSent)
        dropFront(1);
    m_flushPending = false;
    if (m_queue.empty())
        return;

    const int32_t s = m_queue.front().PacketSeq;
    // Without the test for -1, sequence number 0 would pass as in order before anything was sent.
    const bool inOrder = m_lastSent != -1 && s == m_lastSent + 1;
    // Both times are the sender's: the packet that just arrived against the last one passed on. A
    // gap of 3000 ms is tolerated once a key cluster has been sent, but not before.
    const int64_t gap = m_currentPacketTime - m_lastPacketTime;
    const bool tolerated = gap < kGapBeforeBase + 1 || (gap <= kGapAfterBase && m_baseEverSent);
    if (!inOrder && tolerated && m_keyFrameRequested)
        VIEWER_LOG(LOG_INFO, " Lost frame received after request : %lld ",
                   static_cast<long long>(now() - m_lastRequestTime));
    if (!inOrder && !tolerated) {
        VIEWER_LOG(LOG_INFO,
                   " Packet Loss currentPacketSequence: %d getPacketsLastSequenceNumber: %d "
                   "getPacketsLastRecvSequenceNumber: %d",
                   s, int(m_lastSent), int(m_lastReceived));
        VIEWER_LOG(LOG_DEBUG, " Packet Loss - Key Frame Request");
        // Keeps the 24 newest packets at most: with 30 queued, the 6 oldest go, even if a key
        // cluster is among them.
        while (m_queue.size() >= kScanLimit)
            dropFront(1);
        if (m_queue.empty() || !keyClusterScan())
            requestKeyFrame();
    }
    if (m_queue.empty())
        return;

    // True at the start and after a skip. The key cluster goes out whatever its number and sets
    // m_lastSent, from which the loop below continues.
    if (!m_baseSent) {
        VIEWER_LOG(LOG_DEBUG, " Waiting for the first type 2 cluster packet...");
        const VPXPacket& front = m_queue.front();
        if (front.PayloadType != share::kPayloadClusterStart)
            return;
        VIEWER_LOG(LOG_INFO, " KEY frame received...");
        // Copied now, because the erase below invalidates the reference into the queue.
        const int32_t frame = front.FrameNo;
        sendPacketToWebMParser(front);
        m_queue.erase(m_queue.begin());
        m_baseEverSent = m_baseSent = true;
        if (m_firstBaseFrame == -1) {
            m_firstBaseFrame = frame;
            if (m_statistics.isSet() && m_stats.screenNetTotalFrames < 1)
                m_stats.screenNetTotalFrames = 1;
        }
    }
    // Stops at the first hole; the packets behind it stay queued until the missing one arrives or
    // the gap is no longer tolerated.
    while (!m_queue.empty() && m_queue.front().PacketSeq == m_lastSent + 1) {
        const VPXPacket& front = m_queue.front();
        if (front.PayloadType == share::kPayloadClusterStart && m_keyFrameRequested)
            keyFrameAnswered(" Key frame received after request[2] : %lld ");
        VIEWER_LOG(LOG_DEBUG, " %d: Streaming packet seq: %d    Lag: %lld", __LINE__, front.PacketSeq,
                   static_cast<long long>(share::ServerTimeMillis() - front.PacketGenTimestamp));
        sendPacketToWebMParser(front);
        m_queue.erase(m_queue.begin());
    }
}

// Takes one sample per frame, from the first packet of it that gets here. The deviation comes from
// the sums: delays of 100 and 300 ms give a mean of 200 and sqrt(50000 - 40000) = 100. The inner
// max keeps rounding from putting a negative number under the root.
void PacketParser::frameDelay(const VPXPacket& packet, int64_t t)
{
    if (m_haveDelayFrame && packet.FrameNo == m_lastDelayFrame)
        return;
    (void)t;
    const double delay = double(std::max<int64_t>(0, share::ServerTimeMillis() - packet.PacketGenTimestamp));
    ++m_delayCount;
    m_delaySum += delay;
    m_delaySquares += delay * delay;
    if (m_statistics.isSet()) {
        const double mean = m_delaySum / double(m_delayCount);
        m_stats.screenAvgFrameDelayMilliSec = mean;
        m_stats.screenStdDevFrameDelayMilliSec = std::sqrt(std::max(0.0, m_delaySquares / double(m_delayCount) - mean * mean));
        m_stats.screenMaxFrameDelayMilliSec = std::max(m_stats.screenMaxFrameDelayMilliSec, delay);
    }
    m_haveDelayFrame = true;
    m_lastDelayFrame = packet.FrameNo;
}

bool PacketParser::sendPacketToWebMParser(const VPXPacket& p)
{
    // Stale camera packets are skipped before they touch any state, and true reports that. A
    // cluster start is exempt, since later frames need it.
    if (m_config.cameraStream && p.PayloadType != share::kPayloadClusterStart
        && share::ServerTimeMillis() - p.PacketEnqTimestamp > kCameraLatencyLimit) {
        VIEWER_LOG(LOG_INFO, "Frame Latency - %lld ms for packet sequence - %d",
                   static_cast<long long>(share::ServerTimeMillis() - p.PacketEnqTimestamp), p.PacketSeq);
        return true;
    }
    if (m_flushPending) {
        VIEWER_LOG(LOG_DEBUG, "FlushFrameHistory");
        m_frameBuffer.clear();
        m_webmInput.reset();
    }
    const std::string bytes = decodePayload(p);
    // Read after decoding, so the mean queue delay includes the decoding time.
    const int64_t t = now();
    m_queueDelay = (double(t - p.receiveTime) + double(m_queueDelayCount) * m_queueDelay) / double(m_queueDelayCount + 1);
    ++m_queueDelayCount;
    frameDelay(p, t);
    if (m_onWebMPacket) {
        // The writer marks only a frame's first part as the cluster start,
        // so that part's type is the frame's.
        if (p.PacketNo == 0 || m_frameBuffer.empty())
            m_frameStartsCluster = p.PayloadType == share::kPayloadClusterStart;
        m_frameBuffer.insert(m_frameBuffer.end(), bytes.begin(), bytes.end());
        // PacketNo counts from 0: a frame of 3 parts is complete at part 2. Parts are simply
        // appended, which works because the caller sends them in sequence order.
        if (p.PacketInFrame == p.PacketNo + 1) {
            m_onWebMPacket(m_config.context, m_frameBuffer.data(), int32_t(m_frameBuffer.size()), false,
                           m_frameStartsCluster, p.PacketGenTimestamp);
            m_frameBuffer.clear();
        }
    }
    if (m_config.videoDecoder) {
        // The chunk points into the local string, so it is valid only until this function returns.
        m_webmInput.newChunk = reinterpret_cast<const uint8_t*>(bytes.data());
        m_webmInput.newChunkLength = int64_t(bytes.size());
        m_webmInput.videoCodec = p.Codec == "VP8" ? 1 : p.Codec == "VP9" ? 2 : 0;
        m_webmInput.audioCodec = p.Codec == "G711" ? 2 : p.Codec == "PCM" ? 1 : 0;
        m_webmInput.timestamp = p.PacketGenTimestamp;
        m_webmInput.tag = p.MCU;
        parseWebMPacket(m_webmState, m_webmInput);
    }
    m_flushPending = false;
    // Moving these on makes the next number due and restarts the gap measurement from this
    // packet's time.
    m_lastSent = m_lastReceived = p.PacketSeq;
    m_lastPacketTime = p.PacketGenTimestamp;
    return false;
}

void PacketParser::onVideo(const VPXDataPacket& packet)
{
    SignalVideo.emit(packet);
}

// The length handed to the host is in bytes, although the pointer is to 16-bit samples.
void PacketParser::onAudio(const AudioFrame& frame)
{
    if (m_config.fpOnAudioFrame)
        m_config.fpOnAudioFrame(m_config.context, const_cast<int16_t*>(frame.samples), int32_t(frame.byteLength),
                                frame.sampleRate, frame.channels, frame.timestamp);
}

} // namespace tandrel::viewer
