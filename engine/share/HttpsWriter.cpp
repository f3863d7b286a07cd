/*
 * Takes capture packets from the queue, turns them into JSON messages and uploads them through
 * separate engines for header, cluster, cursor and audio data. Initialize derives the server kind
 * and starts the engines this writer needs; then each SendPacket passes one packet through
 * ProcessPacket to WriteHeader or WriteMessage. Transfer results come back through
 * CheckTransferStatus, which feeds the wait for a key frame and the failure counters that a timer
 * checks. Until m_headerSent is true, no packet other than a header is uploaded. Engine changes
 * are posted to the writer thread, and the statistics are kept under m_statsLock.
 */
#include "share/HttpsWriter.h"

#include "base/Time.h"
#include "share/ScreenCapture.h"
#include "share/ServerTime.h"
#include "share/ShareLog.h"
#include "share/StreamMessageFormat.h"

#include <algorithm>
#include <cctype>
#include <thread>

namespace tandrel::share {

using base::LOG_DEBUG;
using base::LOG_ERROR;
using base::LOG_INFO;
using base::LOG_TRACE;
using base::LOG_WARNING;

namespace {

// These values index m_connections, not m_engines: screen and camera have separate slots here but
// share the header and cluster engines.
enum Count { kScreenHeader, kScreenCluster, kCursorCount, kCameraHeader, kCameraCluster, kAudioCount };

// A null list, an index out of range and a null entry all become an empty string, so callers can
// pass optional arrays unchecked.
std::string entry(const char** list, int count, int index)
{
    return list && index >= 0 && index < count && list[index] ? list[index] : "";
}

// Null entries are kept as empty strings instead of being skipped, so that a token keeps its
// position in the list.
std::vector<std::string> copyList(const char** list, int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < std::min(count, HttpsWriter::kMaxServers); ++i)
        out.push_back(entry(list, count, i));
    return out;
}

} // namespace

// Each call takes the counts since the last one and resets them. Denials win over failures, and
// failures count only above three quarters: 8 of 10 is reported as 8 > 7.5, 7 of 10 is not. A
// problem raises one event and returns its code; while it lasts, later calls return 0. A period
// with transfers and neither problem arms the report again, whereas a period without transfers
// changes nothing.
int ServerConnectivity::Check()
{
    const int denied = m_denied.exchange(0), failed = m_failed.exchange(0), total = m_total.exchange(0);
    int code = 0;
    if (denied > 0) {
        if (!m_reported) {
            SHARE_LOG(LOG_ERROR, "Server denied Permission to upload packets");
            RaiseShareEvent(m_callback, m_userData, 1, -42, "Server denied Permission to upload packets");
            code = -42;
        }
        m_reported = true;
    } else if (failed > 0.75 * total) {
        if (!m_reported) {
            SHARE_LOG(LOG_ERROR, "Sending packets to server failed");
            RaiseShareEvent(m_callback, m_userData, 1, -40, "Sending packets to server failed");
            code = -40;
        }
        m_reported = true;
    } else if (total > 0) {
        m_reported = false;
    }
    return code;
}

HttpsWriter::HttpsWriter(base::Thread* mainThread, KeyFrameSource* keyFrames) : ScreenWriter(mainThread, keyFrames)
{
    m_startUs = base::Time::Now();
}

// The timer's callback holds a plain pointer to this writer, so the timer has to be stopped before
// the members go away.
HttpsWriter::~HttpsWriter()
{
    m_connectivityTimer.Stop();
}

// With session 1, meeting 2, profile 4 and node "header", Firebase gets the path
// meetings/1/2/ScreenShare/4/header.json and PubNub the single name
// meetings_1_2_ScreenShare_4_header. Camera and audio paths also carry the participant, placed
// before the word.
std::string HttpsWriter::NodeUrl(const std::string& kind, const std::string& server, const ScreenShareConfig& c,
                                 const char* node)
{
    const std::string n = node;
    const bool camera = n == "camera_header" || n == "camera_cluster";
    const bool audio = n == "stream";
    const char* word = camera ? "Camera" : audio ? "Audio" : "ScreenShare";
    // Drops the 7 characters of "camera_": "camera_cluster" ends as "cluster", because the word
    // "Camera" already separates the paths.
    const std::string leaf = camera ? n.substr(7) : n;
    std::vector<std::string> parts{"meetings", std::to_string(c.sessionId), std::to_string(c.meetingId)};
    if (camera || audio)
        parts.push_back(std::to_string(c.participantId));
    parts.push_back(word);
    parts.push_back(std::to_string(c.profileId));
    std::string url = server + "/";
    if (kind == "PubNub") {
        parts.push_back(leaf);
        for (size_t i = 0; i < parts.size(); ++i)
            url += (i ? "_" : "") + parts[i];
        return url + "/0/";
    }
    for (const auto& p : parts)
        url += p + "/";
    return url + leaf + ".json?print=silent";
}

void HttpsWriter::Initialize(int serverIndex, int serverCount, bool camera, const ScreenShareConfig& config)
{
    m_camera = camera;
    m_queueSizeSec = config.packetQueueSize;
    m_jitterMs = config.jitterBufferTime * 1000;
    m_userData = config.userData;
    m_eventCallback = config.eventCallback;
    // Has to come before the connection counts below, which multiply by serverCount.
    if (serverCount > kMaxServers) {
        SHARE_LOG(LOG_WARNING, "Server count %d cut to %d", serverCount, kMaxServers);
        serverCount = kMaxServers;
    }
    const int C = config.clusterCurlHandles, K = config.mouseCurlHandles;
    std::fill(std::begin(m_connections), std::end(m_connections), 0);
    // Cluster handles decide the role. With C = 2 and 3 servers a camera writer gets 3 header and
    // 6 cluster connections, while a screen writer gets 1 and 2 whatever the server count. With C
    // = 0 a camera writer carries only audio and any other writer only the cursor.
    if (C > 0 && camera) {
        m_connections[kCameraHeader] = serverCount;
        m_connections[kCameraCluster] = C * serverCount;
    } else if (C > 0) {
        m_connections[kScreenHeader] = 1;
        m_connections[kScreenCluster] = C;
        m_connections[kCursorCount] = K;
    } else if (camera) {
        m_connections[kAudioCount] = K;
    } else {
        m_connections[kCursorCount] = K;
    }

    // The first server URL alone decides the kind for all nodes; it is lowercased so that the
    // search ignores case.
    const std::string first = [&] {
        std::string s = entry(config.serverUrlNames, config.serverCount, 0);
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
        return s;
    }();
    if (first.find("pubnub") != std::string::npos)
        m_serverKind = "PubNub";
    else if (first.find("firebase") != std::string::npos)
        m_serverKind = "Firebase";
    else
        SHARE_LOG(LOG_ERROR, "Unable to identify server name [PubNub/Firebase] from Server URL [%s]", first.c_str());
    // Whatever is not PubNub is handled as PUT without compression from here on.
    const bool pubnub = m_serverKind == "PubNub";

    // The size limit keeps 500 characters for the keys; a smaller size could
    // not carry a payload.
    if (config.jsonPayloadSize < int(PacketJsonSerializer::kMinimumMessageSize)) {
        SHARE_LOG(LOG_ERROR, "JSON Payload Size %d is too small to carry a stream message (at least %u): uploads refused",
                  config.jsonPayloadSize, PacketJsonSerializer::kMinimumMessageSize);
        m_refused = true;
    }
    for (auto& s : m_serializers) {
        s.SetParticipantId(config.participantId);
        s.SetMediaShareId(config.mediaShareId);
        // A negative size has to become 0 before the cast, or it would turn into a huge unsigned
        // limit.
        s.SetMaximumMessageSize(uint32_t(std::max(config.jsonPayloadSize, 0)));
    }
    // Base85 packs 4 bytes into 5 characters where Base64 packs 3 into 4, so messages get smaller.
    // It is used only for camera data that does not go to PubNub.
    m_serializers[kHeader].SetPayloadEncoding(!pubnub && m_connections[kCameraHeader] ? kEncodingBase85 : kEncodingBase64);
    m_serializers[kCluster].SetPayloadEncoding(!pubnub && m_connections[kCameraCluster] ? kEncodingBase85 : kEncodingBase64);
    m_serializers[kCursor].SetPayloadEncoding(kEncodingNone);
    m_serializers[kAudio].SetPayloadEncoding(kEncodingBase64);

    // The connection test, numbered by the cluster serializer.
    ScreenCapturePacketPtr test(new ScreenCapturePacket);
    test->creationTime = ServerTimeMillis();
    test->payloadType = kPayloadConnectionTest;
    test->format = kFormatNone;
    test->encapsulation = kEncodingNone;
    const uint8_t one = '0';
    test->SetPayload(&one, 1);
    std::vector<Json::Value> messages;
    m_serializers[kCluster].Serialize(*test, messages);
    // Frame number -1 marks the test body, so that its result is not taken for the header's or
    // recorded as a lost frame.
    CurlDataBufferPtr testBody = messages.empty() ? nullptr : bodyOf(messages.front(), -1);

    CurlWriterConfig base;
    base.sendTestPackets = true;
    base.requestMode = pubnub ? 1 : 0;
    base.compress = pubnub;
    base.proxyRequired = config.proxyRequired;
    if (config.proxyRequired) {
        for (int i = 0; i < config.proxyCount; ++i)
            if (config.proxyAddresses && config.proxyAddresses[i])
                base.proxyAddresses.push_back(config.proxyAddresses[i]);
        // A password is used only together with a user name.
        if (config.proxyUserName) {
            base.proxyUser = config.proxyUserName;
            if (config.proxyPassword)
                base.proxyPassword = config.proxyPassword;
        }
    }
    base.caBundle = config.rootCertificateDirectory ? config.rootCertificateDirectory : "";
    base.testMessage = testBody;
    base.userData = config.userData;
    base.eventCallback = config.eventCallback;
    base.proxyCallback = config.proxyCallback;

    struct Node { Engine engine; int count; const char* name; const char* leaf; bool header; const char** keys; bool camera; };
    // Header and cluster each appear twice with the same engine. The counts set above never fill
    // both the screen and the camera row, so an engine is initialised at most once.
    const Node nodes[] = {
        {kHeader, m_connections[kScreenHeader], "Header Node", "header", true, config.headerNodeAuthKeys, false},
        {kCluster, m_connections[kScreenCluster], "Cluster Node", "cluster", false, config.clusterNodeAuthKeys, false},
        {kHeader, m_connections[kCameraHeader], "Camera Header Node", "camera_header", true, config.headerNodeAuthKeys, true},
        {kCluster, m_connections[kCameraCluster], "Camera Cluster Node", "camera_cluster", false, config.clusterNodeAuthKeys, true},
        {kCursor, m_connections[kCursorCount], "Cursor Node", "mouse", false, config.mouseNodeAuthKeys, false},
        {kAudio, m_connections[kAudioCount], "Audio Node", "stream", false, config.clusterNodeAuthKeys, false},
    };
    // Starts as true so that a writer without a header node, such as one for cursor or audio, is
    // not held back in ProcessPacket. The loop sets it to false when a header engine exists.
    m_headerSent = true;
    for (const Node& node : nodes) {
        // After a refusal no engine is started, so initialised() stays false and the write methods
        // return at once.
        if (node.count == 0 || m_refused)
            continue;
        CurlWriterConfig c = base;
        c.nodeName = node.name;
        c.handleCount = node.count;
        c.urlCount = node.camera ? serverCount : 1;
        for (int u = 0; u < c.urlCount; ++u) {
            // A camera node gets one URL per server, counted on from serverIndex: index 1 with 2
            // servers uses entries 1 and 2. Other nodes use the entry at serverIndex alone.
            const int index = node.camera ? serverIndex + u : serverIndex;
            const char** servers = node.header ? config.headerServerUrlNames : config.serverUrlNames;
            c.urls.push_back(NodeUrl(m_serverKind, entry(servers, config.serverCount, index), config, node.leaf));
            c.tokens.push_back(entry(node.keys, config.serverCount, index));
        }
        m_engines[node.engine].Initialize(c);
        // Only the header is retried: without it every later packet is dropped, whereas a lost
        // cluster message is made up for by a new key frame.
        if (node.header) {
            m_engines[node.engine].SetRetry(true);
            m_headerSent = false;
        }
    }
    if (m_refused) {
        // The stream cannot start: the writer that carries the header says so.
        m_headerSent = false;
        if (m_connections[kScreenHeader] || m_connections[kCameraHeader])
            RaiseShareEvent(m_eventCallback, m_userData, 1, -41, "Sending header to server failed");
    }
    m_connectivity.Configure(config.userData, config.eventCallback);
    m_connectivityTimer.Start(mainThread(), kConnectivityPeriod, [this] { m_connectivity.Check(); });
    // The states set in this code are 0 after initialisation, 1 while sending, 2 while paused and
    // 3 once stopped.
    m_state = 0;
}

// Writes the send time into the message before making the text. The message is changed in place,
// so WriteMessage can read the same time back for its lag figure.
CurlDataBufferPtr HttpsWriter::bodyOf(Json::Value& message, int frameNumber)
{
    message[StreamKey::kSendTime] = Json::Int64(ServerTimeMillis());
    return CurlDataBufferPtr(new CurlDataBuffer(StreamMessageText(message), message[StreamKey::kSequence].asInt(),
                                                frameNumber));
}

// Handles at most one packet per call and must run on the writer thread. An empty queue still sets
// the state to 1.
void HttpsWriter::SendPacket()
{
    TDCHECK(writerThread()->BelongsToCurrentThread());
    m_state = 1;
    int count = 0;
    double average = 0;
    queueFigures(count, average);
    if (count == 0)
        return;
    ScreenCapturePacketPtr packet = takeOldest();
    if (!packet)
        return;
    {
        std::lock_guard<std::mutex> lock(m_statsLock);
        // Running averages need no stored samples: queue lengths 4 and then 8 give 4, then 4 + (8
        // - 4) / 2 = 6. The count includes the packet just taken. GetStatistics restarts the
        // window figures, but the average waiting time runs on.
        ++m_windowCount;
        m_windowAvgQueue += (count - m_windowAvgQueue) / m_windowCount;
        m_windowAvgSize += (average - m_windowAvgSize) / m_windowCount;
        m_maxQueue = std::max(m_maxQueue, count);
        ++m_queueSamples;
        m_avgQueueWaitMs += (double(ServerTimeMillis() - packet->queueTime) - m_avgQueueWaitMs) / m_queueSamples;
    }
    ProcessPacket(packet);
}

// A frame that loses several packets counts once, as insert reports only the first. The function
// takes m_statsLock itself, so a caller that already holds this non-recursive mutex would
// deadlock.
void HttpsWriter::recordDropped(int frameId)
{
    std::lock_guard<std::mutex> lock(m_statsLock);
    if (m_droppedFrames.insert(frameId).second)
        ++m_distinctDropped;
}

void HttpsWriter::RequestKeyFrame()
{
    if (!m_keyFrames)
        return;
    ScreenShareRuntimeConfig request{};
    request.flags = kRuntimeKeyFrame;
    request.keyFrameRequest = 1;
    // The source is called before m_statsLock is taken, so whatever it does cannot block on this
    // writer's statistics.
    m_keyFrames->Configure(request);
    std::lock_guard<std::mutex> lock(m_statsLock);
    ++m_keyFrameRequests;
}

// The checks run in a fixed order: age, wait for a key frame, start delay, header sent, valid
// type. A failed check mostly just sets `drop`, so that the later ones still update their state.
void HttpsWriter::ProcessPacket(const ScreenCapturePacketPtr& packet)
{
    const int64_t now = ServerTimeMillis();
    const int64_t age = now - packet->creationTime;
    const int type = packet->payloadType;
    bool drop = false;
    auto countDrop = [this] {
        std::lock_guard<std::mutex> lock(m_statsLock);
        ++m_droppedPackets;
        ++m_writerFrames;
    };
    // With a queue size of 5 seconds a packet aged 5000 ms still passes and one aged 5001 ms is
    // dropped. Only screen or camera frames start a wait for a key frame, since later frames build
    // on them; a late cursor or audio packet is simply lost.
    if (age > int64_t(m_queueSizeSec) * 1000) {
        if (type == kPayloadClusterStart || type == kPayloadVideoBlock) {
            // Also when the key frame that answered an earlier request is too
            // old itself: without a new request the stream would wait for the
            // next scheduled key frame.
            if (!m_waitingForKeyFrame || type == kPayloadClusterStart) {
                SHARE_LOG(LOG_INFO, "Requesting KEY frame on Frame drop");
                RequestKeyFrame();
            }
            m_waitingForKeyFrame = true;
            recordDropped(packet->id);
        }
        SHARE_LOG(LOG_ERROR, "Packet is too old (>%d sec). Dropping the packet. Time Diff: %lld msec", m_queueSizeSec,
                  (long long)age);
        countDrop();
        drop = true;
    }
    if (m_waitingForKeyFrame) {
        // A key frame that is itself too old is dropped above and ends no wait:
        // the stream may only resume at a key frame that is sent.
        if (type == kPayloadClusterStart && !drop) {
            SHARE_LOG(LOG_WARNING, "Received Key frame after Flushing old packets OR Packet Loss");
            m_waitingForKeyFrame = false;
        } else if (type != kPayloadWebmHeader) {
            SHARE_LOG(LOG_WARNING, "Waiting for Key Frame after flushing old packets OR packet loss");
            recordDropped(packet->id);
            countDrop();
            drop = true;
        }
    }
    if (double(age) > m_maxQueueDelayMs) {
        m_maxQueueDelayMs = double(age);
        SHARE_LOG(LOG_DEBUG, "Maximum Queue size in ms: %.2f ms", m_maxQueueDelayMs);
    }
    // Delays the first packet that is not a header until it is as old as the jitter buffer: with
    // 2000 ms and an age of 300 ms the writer thread sleeps 1700 ms. Packets queued meanwhile
    // follow with about the same delay. An older packet goes out at once, and the flag is used up
    // either way.
    if (m_jitterPending && type != kPayloadWebmHeader) {
        m_jitterPending = false;
        if (age < m_jitterMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_jitterMs - age));
    }
    if (!m_headerSent && type != kPayloadWebmHeader) {
        SHARE_LOG(LOG_WARNING, "Header Packet send failed or in progress. Dropping the packets [Payload Type:%d]", type);
        recordDropped(packet->id);
        countDrop();
        drop = true;
    }
    // Relies on the payload types from header to audio being consecutive values. Below, whatever
    // is not header, cursor or audio goes to the cluster engine.
    if (type < kPayloadWebmHeader || type > kPayloadAudio) {
        SHARE_LOG(LOG_ERROR, "Invalid Packet Format : %d", type);
        return;
    }
    const Engine engine = type == kPayloadWebmHeader ? kHeader : type == kPayloadCursor ? kCursor
                          : type == kPayloadAudio ? kAudio : kCluster;
    // The header marks the start of the stream, so the rates in GetStatistics count from here and
    // not from construction.
    if (type == kPayloadWebmHeader) {
        std::lock_guard<std::mutex> lock(m_statsLock);
        m_startUs = base::Time::Now();
    }
    std::vector<Json::Value> messages;
    // A packet marked for dropping still goes through its serializer, which numbers the messages;
    // only the messages are thrown away.
    m_serializers[engine].Serialize(*packet, messages);
    if (drop || m_refused)
        return;
    for (Json::Value& m : messages) {
        if (engine == kHeader)
            WriteHeader(m);
        else
            WriteMessage(engine, m, engine == kCluster);
        PacketWriteDone();
    }
}

void HttpsWriter::WriteMessage(Engine engine, Json::Value& message, bool clusterFrame)
{
    CurlWriter& e = m_engines[engine];
    if (!e.initialised())
        return;
    // Waits on the writer thread for a free handle, so a slow network holds back the queue. The
    // body is made afterwards, so that the send time and the lag include this wait.
    e.WaitUntilCurlReadyForNextTransfer();
    // The frame number travels with the transfer, so that a failure reported later can be booked
    // on the right frame. Cursor and audio messages carry 0.
    const int frame = clusterFrame ? int(message[StreamKey::kFrameNumber].asUInt()) : 0;
    CurlDataBufferPtr body = bodyOf(message, frame);
    const int64_t lag = message[StreamKey::kSendTime].asInt64() - message[StreamKey::kPacketTime].asInt64();
    if (lag > 1000 && base::LogIsOn(LOG_WARNING)) {
        char sequence[16];
        std::snprintf(sequence, sizeof sequence, "%06d", message[StreamKey::kSequence].asInt());
        SHARE_LOG(LOG_WARNING, "Time lag for packet[%s] is %lld msec", sequence, (long long)lag);
    }
    e.PerformRequest(body);
    // Collects whatever has finished by now, mostly earlier transfers; the one just started may
    // show up only after a later message.
    CheckTransferStatus();
}

// Unlike WriteMessage this waits for the outcome, because ProcessPacket lets the first cluster
// through only once m_headerSent is set.
void HttpsWriter::WriteHeader(Json::Value& message)
{
    CurlWriter& e = m_engines[kHeader];
    if (!e.initialised())
        return;
    e.WaitUntilCurlReadyForNextTransfer();
    e.PerformRequest(bodyOf(message, 0));
    e.WaitForCompletionOfAllTransfers();
    // The connection test's result may come first; the header's own decides.
    CurlTransferResult r;
    bool found = false;
    while (!found && e.TakeTransferResult(r) != -1)
        found = r.frameNumber != -1;
    if (found) {
        SHARE_LOG(LOG_INFO, "Transfer Status for Header -> Transfer Status: %d [HTTP Response code: %d] Transfer Time: %d ms",
                  r.transferStatus, r.httpStatus, r.transferTimeMs);
        if (!r.failed()) {
            m_headerSent = true;
        } else {
            m_headerSent = false;
            SHARE_LOG(LOG_ERROR, "Sending header to server failed");
            RaiseShareEvent(m_eventCallback, m_userData, 1, -41, "Sending header to server failed");
        }
    }
    // The header goes out once.
    e.StopAndCleanUp();
}

// Reads finished transfers without waiting. A lost cluster message makes the following frames
// useless to a viewer, so it starts a wait for a key frame, which ProcessPacket enforces.
void HttpsWriter::CheckTransferStatus()
{
    bool keyFrameDue = false;
    CurlTransferResult r;
    if (m_engines[kHeader].TakeTransferResult(r) != -1) {
        SHARE_LOG(LOG_DEBUG, "Transfer Status for Header -> Transfer Status: %d [HTTP Response code: %d] Transfer Time: %d ms ",
                  r.transferStatus, r.httpStatus, r.transferTimeMs);
        // This denial is recorded without counting a transfer. Check looks at denials first, so it
        // is reported even in a period with no other uploads.
        if (r.failed() && (r.httpStatus == 401 || r.httpStatus == 403))
            m_connectivity.RecordDenied();
        // The header's own result read here instead of by WriteHeader (its
        // wait ended before a retry through a proxy finished) decides as it would.
        if (r.frameNumber != -1 && !r.failed()) {
            m_headerSent = true;
        } else if (r.frameNumber != -1 && r.httpStatus != 407 && !m_headerSent) {
            SHARE_LOG(LOG_ERROR, "Sending header to server failed");
            RaiseShareEvent(m_eventCallback, m_userData, 1, -41, "Sending header to server failed");
        }
    }
    for (Engine engine : {kCluster, kCursor, kAudio}) {
        while (m_engines[engine].TakeTransferResult(r) != -1) {
            SHARE_LOG(LOG_DEBUG, "Transfer Status for Packet Sequence [%4d] -> Transfer Status: %d [HTTP Response code: %d] Transfer Time: %d ms ",
                      r.sequenceNumber, r.transferStatus, r.httpStatus, r.transferTimeMs);
            m_connectivity.RecordTransfer();
            // Status 407 means the proxy wants authentication. It counts as a transfer, but
            // neither as a failure nor as a lost frame.
            if (!r.failed() || r.httpStatus == 407)
                continue;
            m_connectivity.RecordFailed();
            const bool denied = r.httpStatus == 401 || r.httpStatus == 403;
            if (denied)
                m_connectivity.RecordDenied();
            if (engine == kCluster) {
                // A failed connection test counts for the connectivity check but belongs to no
                // frame.
                if (r.frameNumber != -1)
                    recordDropped(r.frameNumber);
                // After 401 or 403 no key frame is requested, since a refused token would stop
                // that upload as well.
                keyFrameDue = !denied;
            }
        }
    }
    // While a wait is already running its request is still open, so no second one is sent.
    if (keyFrameDue) {
        if (!m_waitingForKeyFrame) {
            SHARE_LOG(LOG_INFO, "Requesting KEY frame on Packet loss");
            RequestKeyFrame();
        }
        m_waitingForKeyFrame = true;
    }
}

// Runs once per message, not per packet: a frame split into 3 messages adds 3. Drops in
// ProcessPacket add to the same counter.
void HttpsWriter::PacketWriteDone()
{
    std::lock_guard<std::mutex> lock(m_statsLock);
    ++m_writerFrames;
    SHARE_LOG(LOG_TRACE, "Writer Frame Count : %4d", m_writerFrames);
}

// Each group of settings becomes its own task with its own copies of the strings, because the
// caller's pointers need not outlive this call.
void HttpsWriter::Configure(const ScreenShareRuntimeConfig& config)
{
    // The reference captured by the tasks keeps the writer alive until they have run.
    base::scoped_refptr<ScreenWriter> self(this);
    auto post = [&](ConfigureCopy copy) {
        writerThread()->PostTask([self, copy] { static_cast<HttpsWriter*>(self.get())->ConfigureInternal(copy); });
    };
    if (config.flags & kRuntimeProxy) {
        ConfigureCopy copy;
        copy.group = kRuntimeProxy;
        copy.proxy.proxyRequired = config.proxyRequired;
        // When no proxy is required the list stays empty but is still posted, so that the engines
        // learn of the change.
        for (int i = 0; config.proxyRequired && i < config.proxyCount; ++i)
            if (config.proxyAddresses && config.proxyAddresses[i])
                copy.proxy.proxyAddresses.push_back(config.proxyAddresses[i]);
        if (config.proxyRequired && config.proxyUserName) {
            copy.proxy.proxyUser = config.proxyUserName;
            if (config.proxyPassword)
                copy.proxy.proxyPassword = config.proxyPassword;
        }
        post(copy);
    }
    if (config.flags & kRuntimeTokens) {
        if (config.nodeCount > kMaxServers)
            SHARE_LOG(LOG_WARNING, "Token count %d cut to %d", config.nodeCount, kMaxServers);
        ConfigureCopy copy;
        copy.group = kRuntimeTokens;
        copy.headerKeys = copyList(config.headerNodeAuthKeys, config.nodeCount);
        copy.clusterKeys = copyList(config.clusterNodeAuthKeys, config.nodeCount);
        copy.mouseKeys = copyList(config.mouseNodeAuthKeys, config.nodeCount);
        post(copy);
    }
    if (config.flags & kRuntimeMcuMetadata) {
        ConfigureCopy copy;
        copy.group = kRuntimeMcuMetadata;
        copy.mcu = config.mcuMetadata ? config.mcuMetadata : "";
        post(copy);
    }
    if (config.flags & kRuntimeMediaShareId)
        for (auto& s : m_serializers)
            s.SetMediaShareId(config.mediaShareId);
}

// Runs on the writer thread, which owns the engines. Engines that are not running are skipped, so
// a stopped header engine gets no new settings.
void HttpsWriter::ConfigureInternal(const ConfigureCopy& copy)
{
    if (copy.group == kRuntimeProxy) {
        SHARE_LOG(LOG_INFO, "Proxy Configuration Received");
        for (auto& e : m_engines)
            if (e.initialised())
                e.Configure(copy.proxy, CurlWriter::kConfigureProxy);
    } else if (copy.group == kRuntimeTokens) {
        SHARE_LOG(LOG_INFO, "Token Configuration Received");
        // The order has to match the engine values 0 to 3: header, cluster, cursor, audio. Audio
        // uses the cluster keys, just as in Initialize.
        const std::vector<std::string>* keys[4] = {&copy.headerKeys, &copy.clusterKeys, &copy.mouseKeys,
                                                   &copy.clusterKeys};
        for (int i = 0; i < 4; ++i) {
            if (!m_engines[i].initialised())
                continue;
            CurlWriterRuntimeConfig c;
            c.tokens = *keys[i];
            m_engines[i].Configure(c, CurlWriter::kConfigureTokens);
        }
    } else if (copy.group == kRuntimeMcuMetadata) {
        SHARE_LOG(LOG_INFO, "MCU Metadata Configuration Received");
        m_serializers[kCluster].SetMcuMetadata(copy.mcu);
    }
}

void HttpsWriter::emptyQueue()
{
    for (const auto& p : takeAll()) {
        // Called before the lock below, because recordDropped locks the same mutex.
        recordDropped(p->id);
        std::lock_guard<std::mutex> lock(m_statsLock);
        ++m_droppedPackets;
    }
}

void HttpsWriter::PauseWriter(bool pause)
{
    // The order matters: transfers finish first, then their results are read, then the queue is
    // emptied. The connectivity counts are reset last, so that failures from before the pause
    // raise no event after it. A repeated pause skips all this and only reaches the base class.
    if (pause && m_state != 2) {
        m_pauseStartUs = base::Time::Now();
        SHARE_LOG(LOG_DEBUG, "HttpsWriter Pause");
        for (auto& e : m_engines)
            if (e.initialised())
                e.WaitForCompletionOfAllTransfers();
        CheckTransferStatus();
        emptyQueue();
        m_connectivity.Reset();
        m_state = 2;
    } else if (!pause && m_state != 1) {
        const double paused = double(MillisSince(m_pauseStartUs));
        {
            std::lock_guard<std::mutex> lock(m_statsLock);
            // GetStatistics subtracts this total, so a pause does not lower the rates.
            m_pausedTotalMs += paused;
        }
        SHARE_LOG(LOG_DEBUG, "HTTPS Task Resume [Paused for duration: %.2fd ms", paused);
        SHARE_LOG(LOG_DEBUG, "HttpsWriter Resume");
        m_state = 1;
        // The first frame after a pause waits for the jitter buffer again.
        m_jitterPending = true;
    }
    ScreenWriter::PauseWriter(pause);
}

void HttpsWriter::StopWriter()
{
    TDCHECK(writerThread()->BelongsToCurrentThread());
    // The timer belongs to the main thread; stopping it from here is safe
    // (RepeatingTimer::Stop waits for nothing and the check only reads atomics).
    m_connectivityTimer.Stop();
    for (auto& e : m_engines)
        if (e.state() != CurlWriter::kCreated) // nodes this writer does not have stay unstarted
            e.StopAndCleanUp();
    // Results stay readable after an engine has stopped, so the last transfers are still evaluated
    // here. Packets left in the queue then count as dropped.
    CheckTransferStatus();
    emptyQueue();
    m_state = 3;
    ScreenWriter::StopWriter();
}

// Not a pure read: each call closes the averaging window of the queue figures, so calling it more
// often changes the long-term averages.
void HttpsWriter::GetStatistics(ScreenShareStatistics& out)
{
    std::lock_guard<std::mutex> lock(m_statsLock);
    // Microseconds are rounded up to milliseconds. A start 12 s ago with 2 s of pauses leaves
    // 10000 ms.
    const double active = double((base::Time::Now() - m_startUs + 999) / 1000) - m_pausedTotalMs;
    ScreenShareStatistics s{};
    struct Net { uint32_t packets = 0; double bytes = 0; uint32_t failed = 0; double delay = 0; };
    auto figures = [](const CurlWriter& e) {
        Net n;
        n.packets = e.packetsSent();
        n.bytes = e.bytesSent();
        n.failed = e.failedPackets();
        n.delay = e.averageTransferTimeMs();
        return n;
    };
    const Net header = figures(m_engines[kHeader]), cluster = figures(m_engines[kCluster]);
    const Net cursor = figures(m_engines[kCursor]), audio = figures(m_engines[kAudio]);
    // The screen figures combine header and cluster; for a camera writer the same fields hold the
    // camera's traffic.
    const uint32_t packets = header.packets + cluster.packets;
    const double bytes = header.bytes + cluster.bytes;
    auto perSecond = [active](double v) { return active > 0 ? v * 1000.0 / active : 0.0; };
    // Bits per millisecond equal kilobits per second: 125000 bytes in 10000 ms give 100. Without
    // active time the result is 0 instead of a division by zero.
    auto bitrate = [active](double b) { return active > 0 ? b * 8 / active : 0.0; };
    auto average = [](double total, uint32_t n) { return n ? total / n : 0.0; };

    s.Screen_Net_Total_Connections = uint32_t(m_camera ? m_connections[kCameraHeader] + m_connections[kCameraCluster]
                                                      : m_connections[kScreenHeader] + m_connections[kScreenCluster]);
    s.Screen_Net_Total_Packets = packets;
    s.Screen_Net_Packets_Sec = perSecond(packets);
    s.Screen_Net_Total_Failed_Frames = uint32_t(m_distinctDropped);
    s.Screen_Net_Total_Bytes = bytes;
    s.Screen_Net_Total_Dropped = header.failed + cluster.failed;
    s.Screen_Net_Avg_PacketSize_Bytes = average(bytes, packets);
    s.Screen_Net_Upload_Bitrate_Kbps = bitrate(bytes);
    // Weighted by packets: 1 header at 200 ms and 99 cluster packets at 100 ms average 101 ms, not
    // 150.
    s.Screen_Net_Transport_Delay_MilliSec =
        packets ? (header.delay * header.packets + cluster.delay * cluster.packets) / packets : 0.0;
    s.Screen_Net_Total_Key_Frame_Requests = uint32_t(m_keyFrameRequests);
    s.Screen_Queue_Size_Sec = uint32_t(std::max(m_queueSizeSec, 0));
    ++m_statsCalls;
    // Each window weighs the same however many packets it saw: windows averaging 2 and 6 give 4. A
    // window without packets enters as 0.
    m_longAvgQueue += (m_windowAvgQueue - m_longAvgQueue) / m_statsCalls;
    m_longAvgSize += (m_windowAvgSize - m_longAvgSize) / m_statsCalls;
    m_windowCount = 0;
    m_windowAvgQueue = m_windowAvgSize = 0;
    s.Screen_Queue_Avg_Packets = m_longAvgQueue;
    s.Screen_Queue_Avg_PacketSize_Bytes = m_longAvgSize;
    s.Screen_Queue_Max_Packets = m_maxQueue;
    s.Screen_Queue_Dropped_Packets = uint32_t(m_droppedPackets);
    s.Screen_Queue_Delay_MilliSec = m_avgQueueWaitMs;
    s.Mouse_Net_Total_Connections = uint32_t(m_connections[kCursorCount]);
    s.Mouse_Net_Total_Packets = cursor.packets;
    s.Mouse_Net_Total_Bytes = cursor.bytes;
    s.Mouse_Net_Total_Dropped = cursor.failed;
    s.Mouse_Net_Avg_PacketSize_Bytes = average(cursor.bytes, cursor.packets);
    s.Mouse_Net_Upload_Bitrate_Kbps = bitrate(cursor.bytes);
    s.Mouse_Net_Transport_Delay_MilliSec = cursor.delay;
    s.Audio_Net_Total_Connections = uint32_t(m_connections[kAudioCount]);
    s.Audio_Net_Total_Packets = audio.packets;
    s.Audio_Net_Total_Bytes = audio.bytes;
    s.Audio_Net_Total_Dropped = audio.failed;
    s.Audio_Net_Avg_PacketSize_Bytes = average(audio.bytes, audio.packets);
    s.Audio_Net_Upload_Bitrate_Kbps = bitrate(audio.bytes);
    s.Audio_Net_Transport_Delay_MilliSec = audio.delay;
    out = s;
}

} // namespace tandrel::share
