/*
 * Builds, wires, re-subscribes and tears down the receive pipeline of one viewer. Packets flow
 * from the header, cluster and audio fetchers into the parser and on as video to the decoder; with
 * mouse merge on, decoded pictures and cursor records also pass through the transcoder to the
 * host's WebM callback. Fetchers, parser and decoder are given slots made of m_statsLock and one
 * of this object's records, which is where PrintStats finds the figures it sums and logs.
 * ScreenViewerInit has to run before the other operations find anything to act on. The image
 * scaling at the end is independent and keeps no state.
 */
#include "viewer/ScreenViewer.h"

#include "share/StreamMessageFormat.h"
#include "viewer/ViewerLog.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

namespace tandrel::viewer {

using namespace tandrel::base;

namespace {

constexpr auto kStatisticsInterval = std::chrono::seconds(10);

// The attribute counts arguments from 1: the format is argument 2 and its values start at 3, so
// the compiler can check a row's specifiers against the figures passed.
void appendRow(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendRow(std::string& text, const char* format, ...)
{
    // vsnprintf cuts a longer row at 1023 characters and still terminates it, so a very long
    // participant ID merely shortens the title row.
    char row[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(row, sizeof row, format, args);
    va_end(args);
    text += row;
}

// Adds the four fields that make sense as a sum over servers: 120 and 80 kbps from two cluster
// fetchers give 200 kbps. The target must have gone through clearNetwork first, or the sums of the
// previous report are counted again.
void addNetwork(VPXPacketStatsData& sum, const VPXPacketStatsData& part)
{
    sum.screenNetTotalPackets += part.screenNetTotalPackets;
    sum.screenNetTotalBytes += part.screenNetTotalBytes;
    sum.screenNetDownloadBitrateKbps += part.screenNetDownloadBitrateKbps;
    sum.screenDecoderTotalKeyFrames += part.screenDecoderTotalKeyFrames;
}

// Resets just the fields addNetwork sums. m_screen is also the record handed to the parser, so its
// other figures have to survive a rebuild of the totals. A field added to one of these two
// functions belongs in the other as well.
void clearNetwork(VPXPacketStatsData& record)
{
    record.screenNetTotalPackets = 0;
    record.screenNetTotalBytes = 0;
    record.screenNetDownloadBitrateKbps = 0;
    record.screenDecoderTotalKeyFrames = 0;
}

} // namespace

ScreenViewer::ScreenViewer() = default;

// The controller thread goes first, so that no task on it, such as a PrintStats tick, still uses
// the members while they are destroyed. The timer is already null if ScreenViewerUnInit has run.
ScreenViewer::~ScreenViewer()
{
    m_thread.Stop();
    m_timer.reset();
    disconnect_all();
}

// Visits header and cluster fetcher per server, then cursor and audio. Null slots are skipped, as
// they are before ScreenViewerInit and after ScreenViewerUnInit, so callers need no check of their
// own. The number of configured servers must not exceed kMaxServers, the length of both arrays,
// because the index is not tested here.
template <class F>
void ScreenViewer::forEachFetcher(F&& f)
{
    for (size_t i = 0; i < m_config.servers.size(); ++i) {
        if (m_headerFetchers[i])
            f(*m_headerFetchers[i]);
        if (m_clusterFetchers[i])
            f(*m_clusterFetchers[i]);
    }
    if (m_mouseFetcher)
        f(*m_mouseFetcher);
    if (m_audioFetcher)
        f(*m_audioFetcher);
}

// Works in four steps: create the stages, connect their signals, start the fetchers, subscribe.
// The connections precede the start so that the first packet already finds its receiver.
void ScreenViewer::ScreenViewerInit(const ProxySetting& proxy, const ViewerConfiguration& config)
{
    VIEWER_LOG(LOG_INFO, "ScreenViewerInit - %s", config.participantID.c_str());
    m_config = config;
    m_timer = std::make_unique<RepeatingTimer>();
    m_timer->Start(&m_thread, kStatisticsInterval, [this] { PrintStats(); });

    using Node = PacketFetcher::Node;
    m_decoder = std::make_unique<VPXDecoder>();
    const size_t servers = m_config.servers.size();
    // Both fetchers of server i share m_headerReady[i], so the pairing by index must hold: with a
    // wrong index one server's header would release the other server's cluster fetcher.
    for (size_t i = 0; i < servers; ++i) {
        m_headerFetchers[i] = std::make_unique<PacketFetcher>(proxy, m_config, Node::Header, int(i), &m_headerReady[i]);
        m_clusterFetchers[i] = std::make_unique<PacketFetcher>(proxy, m_config, Node::Cluster, int(i), &m_headerReady[i]);
    }
    // The cursor and audio fetchers use server index 0 and take no header event. For a camera
    // stream the cursor fetcher stays null, and a transcoder then gets pictures but no cursor
    // records.
    if (!m_config.cameraStream)
        m_mouseFetcher = std::make_unique<PacketFetcher>(proxy, m_config, Node::Mouse, 0, nullptr);
    m_parser = std::make_unique<PacketParser>(m_config, proxy, StatisticsSlot<VPXPacketStatsData>(&m_statsLock, &m_screen));
    if (m_config.subscribeAudio)
        m_audioFetcher = std::make_unique<PacketFetcher>(proxy, m_config, Node::Audio, 0, nullptr);
    // The cursor file is handed over before the decoder is connected below, so the first picture
    // can already be merged with the cursor image.
    if (m_config.enableMouseMerge) {
        m_transcoder = std::make_unique<ScreenTranscoder>(&m_scheduler);
        m_transcoder->Initialize(m_config.mouseCursorFile);
    }

    for (size_t i = 0; i < servers; ++i) {
        m_headerFetchers[i]->SignalPacket.connect(m_parser.get(), &PacketParser::RunParserTask);
        m_clusterFetchers[i]->SignalPacket.connect(m_parser.get(), &PacketParser::RunParserTask);
    }
    m_parser->SignalVideo.connect(m_decoder.get(), &VPXDecoder::RunDecodeTask);
    m_decoder->ConfigureOutput(m_config.context, m_config.fpOnDecodeFrame, m_config.enableMouseMerge,
                               StatisticsSlot<VPXDecoderStatsData>(&m_statsLock, &m_decoderStats),
                               m_config.outputColorFormat);
    // Without mouse merge there is no transcoder and OnWebMPacket stays unconnected, so the host
    // gets no WebM packets.
    if (m_transcoder) {
        m_decoder->SignalVideoFrame.connect(m_transcoder.get(), &ScreenTranscoder::RunEncodeTask);
        if (m_mouseFetcher)
            m_mouseFetcher->SignalMouse.connect(m_transcoder.get(), &ScreenTranscoder::OnMousePayload);
        m_transcoder->SignalPacket.connect(this, &ScreenViewer::OnWebMPacket);
    }
    if (m_audioFetcher)
        m_audioFetcher->SignalPacket.connect(m_parser.get(), &PacketParser::RunParserTask);

    forEachFetcher([](PacketFetcher& f) { f.Start(); });
    // Each subscription carries its own record, so two servers do not overwrite each other's
    // figures and PrintStats can add them up later.
    for (size_t i = 0; i < servers; ++i) {
        m_headerFetchers[i]->startHeaderNode(StatisticsSlot<VPXPacketStatsData>(&m_statsLock, &m_headerStats[i]));
        m_clusterFetchers[i]->subscribeVPXClusterNode(
            StatisticsSlot<VPXPacketStatsData>(&m_statsLock, &m_clusterStats[i]));
    }
    if (m_mouseFetcher)
        m_mouseFetcher->subscribeMouseNode(StatisticsSlot<MouseStatsData>(&m_statsLock, &m_mouseStats));
    if (m_audioFetcher)
        m_audioFetcher->subscribeAudioNode(StatisticsSlot<VPXPacketStatsData>(&m_statsLock, &m_audio));
    // Tells ScreenViewerUnInit that there are final figures to report.
    m_running = true;
}

// The lock is held from the sums to the finished text, so the slots cannot change a record halfway
// through and the rows of one report belong together.
std::string ScreenViewer::PrintStats()
{
    std::lock_guard<std::mutex> guard(m_statsLock);
    // The transcoder writes to no slot, so its figures are fetched here. Without a transcoder its
    // section shows zeros instead of being left out.
    m_transcoderStats = m_transcoder ? m_transcoder->GetStatistics() : ScreenShareStatistics{};
    clearNetwork(m_headerTotals);
    clearNetwork(m_screen);
    double first = 0, last = 0;
    for (size_t i = 0; i < m_config.servers.size(); ++i) {
        addNetwork(m_headerTotals, m_headerStats[i]);
        addNetwork(m_screen, m_clusterStats[i]);
        const VPXPacketStatsData& c = m_clusterStats[i];
        if (first == 0 || c.ScreenStartTimestamp < first)
            first = c.ScreenStartTimestamp;
        // The latest end over the servers counts: ends of 700 and 900 give 900.
        if (c.ScreenEndTimestamp > last)
            last = c.ScreenEndTimestamp;
    }
    m_screen.ScreenStartTimestamp = first;
    m_screen.ScreenEndTimestamp = last;

    const VPXPacketStatsData& s = m_screen;
    std::string text = "\n";
    appendRow(text, "====================== Statistics (%s) [Screen Viewer Cluster] ======================\n",
              m_config.participantID.c_str());
    appendRow(text, "ScreenStartTimestamp                  : %.2f\n", s.ScreenStartTimestamp);
    appendRow(text, "ScreenEndTimestamp                    : %.2f\n", s.ScreenEndTimestamp);
    appendRow(text, "ScreenQueueAvgPackets                 : %3.2f\n", s.ScreenQueueAvgPackets);
    appendRow(text, "ScreenQueueMaxPackets                 : %d\n", s.ScreenQueueMaxPackets);
    appendRow(text, "ScreenQueueDroppedPackets             : %d\n", s.ScreenQueueDroppedPackets);
    appendRow(text, "ScreenQueueAvgPacketSizeBytes         : %3.2f bytes\n", s.ScreenQueueAvgPacketSizeBytes);
    appendRow(text, "ScreenQueueDelayMilliSec              : %3.2f ms\n", s.ScreenQueueDelayMilliSec);
    appendRow(text, "screenNetTotalFrames                  : %d\n", s.screenNetTotalFrames);
    appendRow(text, "screenNetTotalPackets                 : %d\n", s.screenNetTotalPackets);
    appendRow(text, "ScreenNetTotalPacketsLost             : %d\n", s.ScreenNetTotalPacketsLost);
    // The cast gives %lld the long long it expects, whatever integer type the field has.
    appendRow(text, "screenNetTotalBytes                   : %lld bytes\n", static_cast<long long>(s.screenNetTotalBytes));
    appendRow(text, "screenNetDownloadBitrateKbps          : %3.2f kbps\n", s.screenNetDownloadBitrateKbps);
    appendRow(text, "screenDecoderTotalKeyFrames           : %d\n", s.screenDecoderTotalKeyFrames);
    appendRow(text, "screenAvgKeyFrameResponseTimeMilliSec : %3.2f ms\n", s.screenAvgKeyFrameResponseTimeMilliSec);
    appendRow(text, "screenTotalKeyFrameRequests           : %d\n", s.screenTotalKeyFrameRequests);
    appendRow(text, "screenStdDevFrameDelayMilliSec        : %.2f ms\n", s.screenStdDevFrameDelayMilliSec);
    appendRow(text, "screenAvgFrameDelayMilliSec           : %.2f ms\n", s.screenAvgFrameDelayMilliSec);
    appendRow(text, "screenMaxFrameDelayMilliSec           : %.2f ms\n", s.screenMaxFrameDelayMilliSec);
    text += "======== [Screen Viewer Mouse] ========\n";
    appendRow(text, "mouseNetTotalPackets                  : %d\n", m_mouseStats.mouseNetTotalPackets);
    appendRow(text, "mouseNetTotalBytes                    : %lld bytes\n",
              static_cast<long long>(m_mouseStats.mouseNetTotalBytes));
    appendRow(text, "mouseNetDownloadBitrateKbps           : %3.2f kbps\n", m_mouseStats.mouseNetDownloadBitrateKbps);
    appendRow(text, "mouseNetTotalPacketsLost              : %d\n", m_mouseStats.mouseNetTotalPacketsLost);
    text += "======== [VPX Decoder] ========\n";
    appendRow(text, "TotalDecodedFrames                    : %d\n", m_decoderStats.TotalDecodedFrames);
    appendRow(text, "AvgDecodeTime                         : %3.2f ms\n", m_decoderStats.AvgDecodeTime);
    appendRow(text, "DecoderFrameRate                      : %.2f fps\n", m_decoderStats.DecoderFrameRate);
    text += "======== [Screen Transcoder] ========\n";
    const ScreenShareStatistics& t = m_transcoderStats;
    appendRow(text, "Screen_Encoder_Frame_Rate             : %.2f fps\n", t.Screen_Encoder_Frame_Rate);
    appendRow(text, "Screen_Encoder_Total_Frames           : %u\n", t.Screen_Encoder_Total_Frames);
    appendRow(text, "Screen_Encoder_Total_Key_Frames       : %u\n", t.Screen_Encoder_Total_Key_Frames);
    appendRow(text, "Screen_Encoder_Total_Bytes            : %.0f bytes\n", t.Screen_Encoder_Total_Bytes);
    appendRow(text, "Screen_Encoder_Bitrate_Kbps           : %.2f kbps\n", t.Screen_Encoder_Bitrate_Kbps);
    appendRow(text, "Screen_Encoder_Delay_MilliSec         : %.0f ms\n", t.Screen_Encoder_Delay_MilliSec);
    text += std::string(76, '=');
    VIEWER_LOG(LOG_INFO, "%s", text.c_str());
    return text;
}

void ScreenViewer::ScreenViewerGetStatistics(VPXPacketStatsData* header, VPXPacketStatsData* screen,
                                             MouseStatsData* cursor, VPXDecoderStatsData* decoder,
                                             ScreenShareStatistics* transcoder)
{
    // PrintStats takes m_statsLock itself and std::mutex is not recursive, so it has to return
    // before the lock below. A timer tick in between merely rebuilds the sums from newer figures;
    // the copies are still made under one lock.
    PrintStats();
    std::lock_guard<std::mutex> guard(m_statsLock);
    // A null pointer marks a record the caller does not want.
    if (header)
        *header = m_headerTotals;
    if (screen)
        *screen = m_screen;
    if (cursor)
        *cursor = m_mouseStats;
    if (decoder)
        *decoder = m_decoderStats;
    if (transcoder)
        *transcoder = m_transcoderStats;
}

// Reports, cuts the signals, stops timer and transcoder, cleans up decoder and parser, and stops
// the fetchers last. The signals must be cut early because the fetchers are still running while
// the objects that received their packets are destroyed.
void ScreenViewer::ScreenViewerUnInit(bool stop)
{
    VIEWER_LOG(LOG_INFO, "ScreenViewerUnInit - %s", m_config.participantID.c_str());
    // The report comes while the stages still exist, as the transcoder's figures are read from the
    // live object. m_running is cleared at the end, so a second call does not report again.
    if (m_running && m_config.fpOnStatisticsCalculation) {
        VPXPacketStatsData header{}, screen{};
        MouseStatsData cursor{};
        VPXDecoderStatsData decoder{};
        ScreenShareStatistics transcoder{};
        ScreenViewerGetStatistics(&header, &screen, &cursor, &decoder, &transcoder);
        m_config.fpOnStatisticsCalculation(m_config.context, &header, &screen, &cursor, &decoder, &transcoder);
    }
    for (size_t i = 0; i < m_config.servers.size(); ++i) {
        if (m_headerFetchers[i])
            m_headerFetchers[i]->SignalPacket.disconnect_all();
        if (m_clusterFetchers[i])
            m_clusterFetchers[i]->SignalPacket.disconnect_all();
    }
    if (m_mouseFetcher)
        m_mouseFetcher->SignalMouse.disconnect_all();
    if (m_audioFetcher)
        m_audioFetcher->SignalPacket.disconnect_all();
    if (m_decoder)
        m_decoder->SignalVideoFrame.disconnect_all();
    if (m_transcoder)
        m_transcoder->SignalPacket.disconnect_all();
    if (m_timer)
        m_timer->Stop();
    m_timer.reset();

    if (m_transcoder)
        m_transcoder->StopEncoderTask();
    m_transcoder.reset();
    if (m_decoder)
        m_decoder->CleanupDecoder();
    if (m_parser)
        m_parser->CleanupParser();
    // SignalVideo is still connected to the decoder, so the parser, as the sender, is destroyed
    // before its receiver.
    m_parser.reset();
    m_decoder.reset();
    // Ask every fetcher first, so their transfers end together rather than
    // one after another.
    forEachFetcher([stop](PacketFetcher& f) { f.requestStop(stop); });
    // Waiting is a pass of its own between request and thread stop, so a fetcher's thread is not
    // stopped while its transfer is still winding up.
    forEachFetcher([](PacketFetcher& f) { f.waitIdle(); });
    forEachFetcher([](PacketFetcher& f) { f.StopThread(); });
    for (auto& f : m_headerFetchers)
        f.reset();
    for (auto& f : m_clusterFetchers)
        f.reset();
    m_mouseFetcher.reset();
    m_audioFetcher.reset();
    m_running = false;
    // Has to stay the last statement: the ScreenViewerUnInit export waits for this event and then
    // destroys the object.
    m_completion.Signal();
}

// Turns the payload type into the callback's two flags: a stream header gives true and false, a
// cluster start false and true, other packets false twice. The host receives a pointer to the
// packet's own payload, not a copy.
void ScreenViewer::OnWebMPacket(share::ScreenCapturePacketPtr packet)
{
    if (!m_config.fpOnWebMPacket || !packet)
        return;
    m_config.fpOnWebMPacket(m_config.context, packet->payload.get(), packet->payloadLength,
                            packet->payloadType == share::kPayloadWebmHeader,
                            packet->payloadType == share::kPayloadClusterStart, packet->creationTime);
}

// Ends the current subscription of each fetcher and subscribes those that then report idle. A
// fetcher that is not idle gets no new subscription from here, so two do not overlap on it.
void ScreenViewer::ScreenViewerReSubscribe()
{
    VIEWER_LOG(LOG_INFO, "ScreenViewerReSubscribe");
    using Node = PacketFetcher::Node;
    for (size_t i = 0; i < m_config.servers.size(); ++i) {
        for (PacketFetcher* f : {m_headerFetchers[i].get(), m_clusterFetchers[i].get()}) {
            if (!f)
                continue;
            f->unSubscribe(true);
            if (!f->idle())
                continue;
            // The two kinds subscribe through different calls, but with the same records as in
            // ScreenViewerInit, so PrintStats keeps reading the right ones.
            if (f->node() == Node::Header)
                f->startHeaderNode(StatisticsSlot<VPXPacketStatsData>(&m_statsLock, &m_headerStats[i]));
            else
                f->subscribeVPXClusterNode(StatisticsSlot<VPXPacketStatsData>(&m_statsLock, &m_clusterStats[i]));
        }
    }
    if (m_mouseFetcher) {
        m_mouseFetcher->unSubscribe(true);
        if (m_mouseFetcher->idle())
            m_mouseFetcher->subscribeMouseNode(StatisticsSlot<MouseStatsData>(&m_statsLock, &m_mouseStats));
    }
    if (m_audioFetcher) {
        m_audioFetcher->unSubscribe(true);
        if (m_audioFetcher->idle())
            m_audioFetcher->subscribeAudioNode(StatisticsSlot<VPXPacketStatsData>(&m_statsLock, &m_audio));
    }
}

// Distributes the setting without subscribing anew; the export calls ScreenViewerReSubscribe next
// for that. The parser is included because it was constructed with a proxy setting of its own.
void ScreenViewer::ScreenViewerChangeProxySettings(const ProxySetting& proxy)
{
    VIEWER_LOG(LOG_INFO, "ScreenViewerChangeProxySettings");
    forEachFetcher([&](PacketFetcher& f) { f.changeProxySettings(proxy); });
    if (m_parser)
        m_parser->changeProxySettings(proxy);
}

// Expects the complete token set, not just the changed entries; the export merges the caller's
// values into its stored set beforehand.
void ScreenViewer::ScreenViewerUpdateAuthToken(const ViewerTokens& tokens)
{
    VIEWER_LOG(LOG_INFO, "ScreenViewerUpdateAuthToken");
    forEachFetcher([&](PacketFetcher& f) { f.changeAuthTokenSettings(tokens); });
    if (m_parser)
        m_parser->changeAuthTokenSettings(tokens);
}

// Scales a planar YUV 4:2:0 picture into a tightly packed one whose sides are rounded up to even
// numbers. The destination must hold width * height * 3 / 2 bytes of the rounded size: a request
// for 641x361 writes 642x362, which is 348,606 bytes.
void ScreenViewer::ScreenViewerImageScaling(ViewerImageScaleRequest& r)
{
    const int sw = r.sourceWidth, sh = r.sourceHeight, dw = r.destinationWidth, dh = r.destinationHeight;
    // A source side below 2 would leave no chroma sample, as the chroma planes have half the size.
    // A request rejected here is returned unchanged.
    if (!r.source || !r.destination || sw < 2 || sh < 2 || dw < 1 || dh < 1) {
        VIEWER_LOG(LOG_ERROR, " %d:%s Error with any of the destination buffers...", __LINE__, __func__);
        return;
    }
    // The scaler works to the requested size, not the rounded one, so an odd request is not
    // stretched by a pixel; the extra column or row is filled separately below.
    SwsContext* scaler =
        sws_getContext(sw, sh, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    // The rounded size is written back because the caller needs it to find the planes in the
    // packed result.
    const int ew = (dw + 1) & ~1, eh = (dh + 1) & ~1;
    r.destinationWidth = ew;
    r.destinationHeight = eh;
    if (!scaler) {
        VIEWER_LOG(LOG_ERROR, " %d:%s Error with any of the destination buffers...", __LINE__, __func__);
        return;
    }
    // Work buffers with room for the scaler's wide writes beyond the picture.
    const int lumaStride = (((dw + 79) & ~15) + 31) & ~31;
    // For a width of 641 the luma stride is 736: 641 + 79 = 720 is a multiple of 16 already and
    // goes up to the next multiple of 32. That leaves at least 64 spare bytes per row, and the
    // chroma stride is exactly half, 368.
    const int chromaStride = lumaStride / 2;
    const int paddedHeight = (dh + 15) & ~15;
    // A height of 361 pads to 368, which gives 432 luma rows and 216 rows in each chroma buffer.
    std::vector<uint8_t> luma(size_t(paddedHeight + 64) * lumaStride, 0);
    std::vector<uint8_t> u(size_t(paddedHeight / 2 + 32) * chromaStride, 0), v(u.size(), 0);
    // The source planes follow one another without gaps: for 640x480, U starts at byte 307,200 and
    // V another 76,800 bytes later, at 384,000.
    const uint8_t* source[3] = {r.source, r.source + size_t(sw) * sh,
                                r.source + size_t(sw) * sh + size_t(sh) * (sw / 2) / 2};
    const int sourceStrides[3] = {sw, sw / 2, sw / 2};
    uint8_t* work[3] = {luma.data(), u.data(), v.data()};
    const int workStrides[3] = {lumaStride, chromaStride, chromaStride};
    sws_scale(scaler, source, sourceStrides, 0, sh, work, workStrides);
    sws_freeContext(scaler);

    // The rounded-up size, packed: a padding column and row stay zero.
    uint8_t* out = r.destination;
    // The work rows are wider than the result's, so the planes are copied row by row. The pointer
    // runs on through this loop and the next, which puts Y, U and V directly behind one another.
    for (int row = 0; row < eh; ++row, out += ew)
        std::memcpy(out, luma.data() + size_t(row) * lumaStride, size_t(ew));
    for (int plane = 0; plane < 2; ++plane) {
        const std::vector<uint8_t>& chroma = plane == 0 ? u : v;
        // Both sides are even, so halving is exact: 642x362 has chroma planes of 321x181. After an
        // odd request the last chroma column also belongs to the last real pixel column, so it is
        // kept while the luma padding is cleared.
        for (int row = 0; row < eh / 2; ++row, out += ew / 2)
            std::memcpy(out, chroma.data() + size_t(row) * chromaStride, size_t(ew / 2));
    }
    // The scaler may write past its own width; the padding stays black.
    if (ew != dw)
        for (int row = 0; row < eh; ++row)
            r.destination[size_t(row) * ew + size_t(ew - 1)] = 0;
    // For a height of 361 this clears row 361, the last of 362, in the luma plane.
    if (eh != dh)
        std::memset(r.destination + size_t(eh - 1) * ew, 0, size_t(ew));
}

} // namespace tandrel::viewer
