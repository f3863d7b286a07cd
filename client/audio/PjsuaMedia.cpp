// The facade's media side: sound devices, the conference table, the call's
// audio stream with its SRTP transport, wave players and the level sink.

#include "PjsuaFacadeImpl.h"

#include "SrtpLog.h"
#include "SrtpStatus.h"
#include "SyntheticSoundCard.h"
#include "WebRtcEchoCanceller.h"

#include <mediastreamer2/msfileplayer.h>
#include <mediastreamer2/msticker.h>
#include <mediastreamer2/msvolume.h>
#include <ortp/ortp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

using namespace pjstatus;

namespace {

// The jitter buffer's starting depth for the call, ms: short, since the
// adaptive buffer grows with the jitter it measures and may shrink to nothing
// on a clean path (at 60 ms it had not come down within a 10 s call).
constexpr int kJitterMs = 30;

// G.711 goes out in 20 ms packets until the keys are ready (so key-not-ready
// sends come at the usual pace), then in 10 ms packets: a peer that sizes
// its jitter buffer in packets then holds half as much of our audio.
constexpr int kKeyedPacketMs = 10;

} // namespace

// A device id elsewhere in this file (captureDev, playbackDev, audDevGetInfo, setSndDev) is an
// index into this list, so all of them must go through here to agree on what an id means. The list
// is rebuilt on each call, and its cards belong to the manager, not to the caller.
std::vector<MSSndCard *> PjsuaFacade::Impl::cards() const
{
    std::vector<MSSndCard *> list;
    // Before the factory exists there are no devices: the count is 0 and both card lookups give
    // null.
    if (!factory)
        return list;
    // With our own sound card configured, hardware devices are not offered.
    const bool synthetic = SyntheticSoundCard::configured();
    for (const bctbx_list_t *it = ms_snd_card_manager_get_list(ms_factory_get_snd_card_manager(factory));
         it; it = it->next) {
        auto *card = static_cast<MSSndCard *>(it->data);
        if (synthetic
            && std::string(ms_snd_card_get_driver_type(card)) != SyntheticSoundCard::kDriverName)
            continue;
        list.push_back(card);
    }
    return list;
}

// The chosen index wins without a look at its capabilities. A negative index, or one past the end
// because the list has shrunk, falls back to the first card that can capture: with captureDev 2
// and two cards left, the scan decides. Null when no card can.
MSSndCard *PjsuaFacade::Impl::captureCard() const
{
    const auto list = cards();
    if (captureDev >= 0 && captureDev < static_cast<int>(list.size()))
        return list[captureDev];
    for (MSSndCard *card : list)
        if (ms_snd_card_get_capabilities(card) & MS_SND_CARD_CAP_CAPTURE)
            return card;
    return nullptr;
}

// Same rule as captureCard. The default is -2 here, but the range test sends any negative value to
// the scan.
MSSndCard *PjsuaFacade::Impl::playbackCard() const
{
    const auto list = cards();
    if (playbackDev >= 0 && playbackDev < static_cast<int>(list.size()))
        return list[playbackDev];
    for (MSSndCard *card : list)
        if (ms_snd_card_get_capabilities(card) & MS_SND_CARD_CAP_PLAYBACK)
            return card;
    return nullptr;
}

// Call with mediaLock held. Numbers count up from 1 and removePort gives none back, so a stale
// slot does not come to mean a newer port. Slot 0 is not handed out here.
int PjsuaFacade::Impl::addPort(PortKind kind, int owner, const std::string &name)
{
    const int slot = nextSlot++;
    ports[slot] = PjsuaPort{kind, owner, name};
    return slot;
}

void PjsuaFacade::Impl::removePort(int slot)
{
    ports.erase(slot);
    // erase returns the next element, so the walk goes on after a removal. Removing slot 3 from
    // {0,3}, {1,2}, {3,0} leaves {1,2}.
    for (auto it = connections.begin(); it != connections.end();)
        it = (it->first == slot || it->second == slot) ? connections.erase(it) : std::next(it);
}

// The microphone reaches the call only while slot 0 is connected to it.
void PjsuaFacade::Impl::applyMicToCall()
{
    // The conference calls may come from outside the SIP thread; the lock keeps the call from
    // being replaced while its stream is used.
    std::lock_guard<std::mutex> lock(callLock);
    // A connection made before the media runs is not lost: startStream looks at the table itself
    // once the stream has started.
    if (!call || !call->stream || !call->mediaStarted)
        return;
    // Only the gain changes, so the stream's graph is left as it is whether the microphone is
    // connected or not.
    const bool connected = connections.count({0, call->confSlot}) > 0;
    audio_stream_set_mic_gain(call->stream, connected ? 1.0f : 0.0f);
}

// Builds the stream, the member on its RTP session and the SRTP transport on that member, each
// needing the one before. Our base description goes into c.offer whether we offer or answer; the
// keying completes it later. A failure leaves neither stream nor member behind.
int PjsuaFacade::Impl::createCallMedia(PjsuaCall &c)
{
    // The stream creates its canceller: the WebRTC one when asked for (3)
    // and usable, else Speex's.
    ms_factory_set_echo_canceller_filter_name(
        factory, (config.ecOptions & 3) == 3 && webRtcEc ? WebRtcEchoCanceller::kFilterName
                                                          : WebRtcEchoCanceller::kFallbackName);
    // With -1 for both ports oRTP picks them; the description below reads back what it bound.
    c.stream = audio_stream_new2(factory, c.localHost.c_str(), -1, -1);
    if (!c.stream)
        return PJ_ENOMEM;
    RtpSession *session = c.stream->ms.sessions.rtp_session;
    c.member = std::make_unique<OrtpMemberTransport>(session, c.localHost, true);
    AudioStream *stream = c.stream;
    // At 8000 Hz, G.711 takes one byte per sample, so going from 20 to 10 ms means 80 bytes of
    // audio per packet instead of 160, and 100 packets a second instead of 50.
    c.member->setOnFirstProtectedRtp([this, stream] {
        // mediastreamer2's G.711 encoders take the packet time as a format
        // parameter, also while they run.
        const std::string packetTime = "ptime=" + std::to_string(kKeyedPacketMs);
        // No encoder, or one that refuses the parameter, is not an error: the call goes on with
        // the packet time it has.
        if (!stream->ms.encoder
            || ms_filter_call_method(stream->ms.encoder, MS_FILTER_ADD_FMTP,
                                     const_cast<char *>(packetTime.c_str()))
                   != 0)
            log(3, "packet time unchanged: the encoder keeps its own");
    });
    SrtpSetting setting;
    pjmedia_srtp_setting_default(&setting);
    setting.use = static_cast<SrtpUse>(config.useSrtp);
    setting.keying = config.keying;
    // The call owns the member through c.member and resets it itself, after the SRTP transport.
    setting.closeMemberTp = false;
    setting.onSrtpNegoComplete = [this](SrtpTransport *, int status) {
        log(status == PJ_SUCCESS ? 4 : 2,
            "SRTP negotiation completed [status = " + std::to_string(status) + "]");
    };
    const int status = SrtpTransport::create(c.member.get(), &setting, &c.srtp);
    // The stream has to stop before the member goes, because stopping destroys the RTP session
    // that still refers to the member.
    if (status != PJ_SUCCESS) {
        audio_stream_stop(c.stream);
        c.stream = nullptr;
        c.member.reset();
        return status;
    }
    SrtpTransport *srtp = c.srtp.get();
    // Outgoing packets pass from the stream through the member into the SRTP transport. The
    // lambdas hold a bare pointer to it, so the stream must be stopped before c.srtp is reset;
    // stopCallMedia keeps that order.
    c.member->setSenders([srtp](const uint8_t *p, int n) { return srtp->sendRtp(p, n); },
                         [srtp](const uint8_t *p, int n) { return srtp->sendRtcp(p, n); });
    // The peer is not known yet, hence the empty addresses; the stream gets the real ones in
    // startStream. For received packets only the resulting length is handed back to the member.
    srtp->attach(MediaAddress(), MediaAddress(),
                 [](uint8_t *, int n) { OrtpMemberTransport::acceptReceived(n); },
                 [](uint8_t *, int n) { OrtpMemberTransport::acceptReceived(n); });

    // Our description before the keying adds its lines.
    SdpSession &local = c.offer;
    // A random number below 1000000000 serves as session id, and the version starts out equal to
    // it.
    std::mt19937 random(std::random_device{}());
    local.originId = std::to_string(random() % 1000000000);
    local.originVersion = local.originId;
    local.origin.address = c.localHost;
    local.connection.address = c.localHost;
    SdpMedia audio;
    audio.port = rtp_session_get_local_port(session);
    // PCMU and PCMA are the only codecs startStream accepts; 101 carries the telephone events 0 to
    // 15, that is the DTMF digits.
    audio.formats = {"0", "8", "101"};
    audio.add("rtpmap", "0 PCMU/8000");
    audio.add("rtpmap", "8 PCMA/8000");
    audio.add("rtpmap", "101 telephone-event/8000");
    audio.add("fmtp", "101 0-15");
    // oRTP's RTCP socket is not always at the next port (RFC 3605).
    audio.add("rtcp", std::to_string(rtp_session_get_local_rtcp_port(session)));
    // Offered along with the separate RTCP port above: startStream turns multiplexing on only when
    // the peer's description has it too, and otherwise that port stays in use.
    audio.add("rtcp-mux");
    audio.add("sendrecv");
    local.media = {audio};
    return PJ_SUCCESS;
}

// Each step runs only if the one before succeeded, and any failure tears everything down, so the
// caller gets either complete media or none. There is no peer description yet, hence the null
// passed to the keying.
int PjsuaFacade::Impl::prepareCallMedia(PjsuaCall &c)
{
    int result = createCallMedia(c);
    if (result == PJ_SUCCESS)
        result = c.srtp->mediaCreate(nullptr, 0);
    if (result == PJ_SUCCESS)
        result = c.srtp->encodeSdp(c.offer, nullptr, 0);
    // ICE joins once the keying has written its lines into c.offer. As the offering side we take
    // the controlling role.
    if (result == PJ_SUCCESS && iceWanted())
        result = createIce(c, IR_Controlling);
    if (result != PJ_SUCCESS)
        stopCallMedia(c);
    return result;
}

// Needs createCallMedia to have run. The keying sees the peer's description at each step, and
// mediaStart comes last because it needs our finished answer in c.offer. Unlike prepareCallMedia,
// a failure tears nothing down here: the caller still has to call stopCallMedia.
int PjsuaFacade::Impl::answerCallMedia(PjsuaCall &c, const SdpSession &remote)
{
    // The stream knows the peer before the keying answers: a DTLS client
    // sends its first flight from encodeSdp.
    int result = startStream(c, remote);
    if (result == PJ_SUCCESS)
        result = c.srtp->mediaCreate(&remote, 0);
    if (result == PJ_SUCCESS)
        result = c.srtp->encodeSdp(c.offer, &remote, 0);
    if (result == PJ_SUCCESS)
        result = c.srtp->mediaStart(c.offer, remote, 0);
    return result;
}

// prepareCallMedia already did mediaCreate and encodeSdp, so only the stream and the keying's
// start remain. On failure the media is left for the caller to stop.
int PjsuaFacade::Impl::startCallMedia(PjsuaCall &c, const SdpSession &remote)
{
    const int status = startStream(c, remote);
    return status == PJ_SUCCESS ? c.srtp->mediaStart(c.offer, remote, 0) : status;
}

// Common to both roles: takes codec, addresses and multiplexing from the peer's first media line
// and starts the stream with them. The peer's description is kept in c.answer even when it was the
// offer.
int PjsuaFacade::Impl::startStream(PjsuaCall &c, const SdpSession &remote)
{
    // Port 0 is how SDP marks a refused media line, so there is nothing to start.
    if (!c.stream || remote.media.empty() || remote.media[0].port == 0)
        return PJMEDIA_SDP_EINPROTO;
    c.answer = remote;
    const SdpMedia &media = remote.media[0];
    const SdpConnection &connection = sdpConnection(remote, 0);
    int payload = -1;
    // The peer's order decides: {"101", "8", "0"} gives 8, while a list with neither 0 nor 8 ends
    // the start with an error.
    for (const std::string &format : media.formats)
        if (format == "0" || format == "8") {
            payload = std::stoi(format);
            break;
        }
    if (payload < 0)
        return PJMEDIA_SDP_EINPROTO;
    RtpSession *session = c.stream->ms.sessions.rtp_session;
    // The RTP session and the member must agree on this, and both need to know before the first
    // packet flows.
    const bool mux = media.find("rtcp-mux") != nullptr;
    rtp_session_enable_rtcp_mux(session, mux);
    c.member->setRtcpMux(mux);
    // Maps the payload numbers to the same formats our description announced. The stream uses the
    // profile while it runs, so stopCallMedia destroys it only after the stream has stopped.
    c.profile = rtp_profile_new("call");
    rtp_profile_set_payload(c.profile, 0, &payload_type_pcmu8000);
    rtp_profile_set_payload(c.profile, 8, &payload_type_pcma8000);
    rtp_profile_set_payload(c.profile, 101, &payload_type_telephone_event);
    const bool ec = config.ecOptions != 0;
    // Has to precede the start below, which builds the graph with or without the canceller.
    audio_stream_enable_echo_canceller(c.stream, ec);
    if (ec)
        audio_stream_set_echo_canceller_params(c.stream, config.ecTailMs, 0, 0);
    MSSndCard *capture = captureCard();
    MSSndCard *playback = playbackCard();
    // RTCP goes to the RTP port when multiplexed, else to the next one, unless a=rtcp names
    // another. With media port 4000 and no rtcp-mux that is 4001; with "a=rtcp:4005" it is 4005 at
    // the same address.
    int rtcpPort = mux ? media.port : media.port + 1;
    std::string rtcpAddress = connection.address;
    if (const SdpAttribute *rtcp = media.find("rtcp"); rtcp && !mux) {
        // a=rtcp:<port> [IN IP4 <address>] (RFC 3605)
        char address[64] = {0};
        int port = 0;
        // One match means just a port, two a port and an address; without the address the media's
        // own stays. The width 63 leaves room for the terminating zero in the 64-byte buffer.
        if (sscanf(rtcp->value.c_str(), "%d IN IP4 %63s", &port, address) >= 1 && port > 0)
            rtcpPort = port;
        if (address[0])
            rtcpAddress = address;
    }
    // The two nulls are the play and record files: sound comes from and goes to the cards. If this
    // fails, mediaStarted stays false and stopCallMedia reports no closing of the sound device.
    if (audio_stream_start_full(c.stream, c.profile, connection.address.c_str(), media.port,
                                rtcpAddress.c_str(), rtcpPort, payload, kJitterMs, nullptr,
                                nullptr, playback, capture, config.ecOptions != 0)
        != 0)
        return PJ_EUNKNOWN;
    // The parameters are read first so that fields not set here keep their values. A minimum of 0
    // lets the buffer shrink to nothing on a clean path.
    JBParameters jitter;
    rtp_session_get_jitter_buffer_params(session, &jitter);
    jitter.min_size = 0;
    jitter.nom_size = kJitterMs;
    jitter.buffer_algorithm = OrtpJitterBufferRecursiveLeastSquare;
    rtp_session_set_jitter_buffer_params(session, &jitter);
    // The stream may be running the fallback canceller, and kSetOptions is a method of our own
    // filter only, so the name is checked before the call.
    if (ec && c.stream->ec
        && std::string(ms_filter_get_name(c.stream->ec)) == WebRtcEchoCanceller::kFilterName) {
        unsigned options = config.ecOptions;
        ms_filter_call_method(c.stream->ec, WebRtcEchoCanceller::kSetOptions, &options);
    }
    // From here on applyMicToCall and setSndDev act on this stream, and stopCallMedia will report
    // the sound device as closed.
    c.mediaStarted = true;
    // A DTLS client waits for the checks before its first flight.
    if (c.ice)
        c.member->setIceActive(applyRemoteIce(c, remote));
    if (callbacks.onSndDevOperation)
        callbacks.onSndDevOperation(captureDev, playbackDev, true);
    // The microphone starts muted unless slot 0 is already connected to the call; a later
    // confConnect opens it through applyMicToCall.
    std::lock_guard<std::recursive_mutex> lock(mediaLock);
    if (connections.count({0, c.confSlot}) == 0)
        audio_stream_set_mic_gain(c.stream, 0.0f);
    return PJ_SUCCESS;
}

// Takes the media down in reverse order of use, and copes with a half-built call: prepareCallMedia
// calls it after a failure at any step, when stream, transports or profile may not exist.
void PjsuaFacade::Impl::stopCallMedia(PjsuaCall &c)
{
    destroyIce(c);
    if (c.stream) {
        // Stops the ticker first, then destroys the session with our modifiers.
        audio_stream_stop(c.stream);
        c.stream = nullptr;
        // Pairs with the report in startStream, so a stream that was created but never started
        // gives only onStreamDestroyed.
        if (c.mediaStarted && callbacks.onSndDevOperation)
            callbacks.onSndDevOperation(captureDev, playbackDev, false);
        if (callbacks.onStreamDestroyed)
            callbacks.onStreamDestroyed();
    }
    c.mediaStarted = false;
    destroyIceSession(c);
    // The SRTP transport was created on the member and so goes first. Both outlive the stream,
    // whose packets pass through them.
    c.srtp.reset();
    c.member.reset();
    if (c.profile) {
        rtp_profile_destroy(c.profile);
        c.profile = nullptr;
    }
}

// The table records any pair of existing slots, but sound is affected for three kinds only: a
// player to slot 0 starts playing, slot 0 to a level sink starts measuring, and slot 0 to the call
// opens the microphone. Connecting a pair twice changes nothing and succeeds.
int PjsuaFacade::confConnect(int source, int sink)
{
    {
        std::lock_guard<std::recursive_mutex> lock(d->mediaLock);
        if (!d->ports.count(source) || !d->ports.count(sink))
            return PJ_EINVAL;
        d->connections.insert({source, sink});
        const PjsuaPort &from = d->ports[source];
        const PjsuaPort &to = d->ports[sink];
        if (from.kind == kPortPlayer && sink == 0) {
            PjsuaPlayer &player = *d->players[from.owner];
            // A player's graph stands still until it has a ticker, so the file begins at the first
            // connection to slot 0. A later connection finds the ticker there and does not attach
            // the graph again.
            if (!player.ticker) {
                player.ticker = ms_ticker_new();
                ms_ticker_attach(player.ticker, player.player);
            }
        }
        if (source == 0 && to.kind == kPortLevelSink) {
            PjsuaLevelSink &sinkPort = *d->sinks[to.owner];
            if (!sinkPort.ticker) {
                sinkPort.ticker = ms_ticker_new();
                ms_ticker_attach(sinkPort.ticker, sinkPort.reader);
            }
        }
    }
    // The block above has released mediaLock by now, so it is not held while applyMicToCall waits
    // for callLock.
    d->applyMicToCall();
    return PJ_SUCCESS;
}

// Connections have a direction: removing {0,4} leaves {4,0} in place. A pair that is not in the
// table is an error.
int PjsuaFacade::confDisconnect(int source, int sink)
{
    {
        std::lock_guard<std::recursive_mutex> lock(d->mediaLock);
        if (!d->connections.erase({source, sink}))
            return PJ_EINVAL;
    }
    d->applyMicToCall();
    return PJ_SUCCESS;
}

// Only players and level sinks have a volume filter to ask; other ports report 0. Both outputs get
// the same value, and either may be null.
int PjsuaFacade::confGetSignalLevel(int slot, unsigned *txLevel, unsigned *rxLevel) const
{
    std::lock_guard<std::recursive_mutex> lock(d->mediaLock);
    auto it = d->ports.find(slot);
    if (it == d->ports.end())
        return PJ_EINVAL;
    MSFilter *volume = nullptr;
    if (it->second.kind == kPortLevelSink)
        volume = d->sinks.at(it->second.owner)->volume;
    else if (it->second.kind == kPortPlayer)
        volume = d->players.at(it->second.owner)->volume;
    float linear = 0;
    if (volume)
        ms_filter_call_method(volume, MS_VOLUME_GET_LINEAR, &linear);
    // The signal's linear level (0..1 of full scale) on pjsua's 0..255 scale.
    const unsigned level = static_cast<unsigned>(std::min(255.0f, std::max(0.0f, linear * 255.0f)));
    // The cast cuts the fraction off: 0.5 gives 127.5 and is reported as 127.
    if (txLevel)
        *txLevel = level;
    if (rxLevel)
        *rxLevel = level;
    return PJ_SUCCESS;
}

// The port remembers a level for each direction, but its volume filter has a single gain that
// either call sets: after tx 0.5 and then rx 2.0 the gain is 2.0. On a port without such a filter
// the level is only stored.
static int adjustLevel(PjsuaFacade::Impl &d, int slot, float level, bool tx)
{
    std::lock_guard<std::recursive_mutex> lock(d.mediaLock);
    auto it = d.ports.find(slot);
    if (it == d.ports.end())
        return PJ_EINVAL;
    (tx ? it->second.txLevel : it->second.rxLevel) = level;
    MSFilter *volume = nullptr;
    if (it->second.kind == kPortLevelSink)
        volume = d.sinks.at(it->second.owner)->volume;
    else if (it->second.kind == kPortPlayer)
        volume = d.players.at(it->second.owner)->volume;
    if (volume)
        ms_filter_call_method(volume, MS_VOLUME_SET_GAIN, &level);
    return PJ_SUCCESS;
}

int PjsuaFacade::confAdjustTxLevel(int slot, float level)
{
    return adjustLevel(*d, slot, level, true);
}

int PjsuaFacade::confAdjustRxLevel(int slot, float level)
{
    return adjustLevel(*d, slot, level, false);
}

// A tone port is an entry in the table with no filter behind it, hence the owner -1; it can be
// connected and removed like others.
int PjsuaFacade::confAddTonePort(const std::string &name, int *slot)
{
    std::lock_guard<std::recursive_mutex> lock(d->mediaLock);
    if (!d->created)
        return PJ_EINVAL;
    const int added = d->addPort(kPortTone, -1, name);
    if (slot)
        *slot = added;
    return PJ_SUCCESS;
}

// Slot 0 stands for the sound device, and the microphone rule looks for connections from it, so it
// cannot be removed.
int PjsuaFacade::confRemovePort(int slot)
{
    std::lock_guard<std::recursive_mutex> lock(d->mediaLock);
    if (slot == 0 || !d->ports.count(slot))
        return PJ_EINVAL;
    d->removePort(slot);
    return PJ_SUCCESS;
}

int PjsuaFacade::audDevCount() const
{
    return static_cast<int>(d->cards().size());
}

// Ids are indexes into cards(), valid from 0 to audDevCount() - 1. A card counts as one input, one
// output or both by its capabilities, and a card with no preferred rate is given as 44100.
int PjsuaFacade::audDevGetInfo(int id, PjsuaAudioDeviceInfo *info) const
{
    const auto list = d->cards();
    if (id < 0 || id >= static_cast<int>(list.size()) || !info)
        return PJ_EINVAL;
    MSSndCard *card = list[id];
    const unsigned caps = ms_snd_card_get_capabilities(card);
    info->name = ms_snd_card_get_name(card);
    info->driver = ms_snd_card_get_driver_type(card);
    info->inputCount = (caps & MS_SND_CARD_CAP_CAPTURE) ? 1 : 0;
    info->outputCount = (caps & MS_SND_CARD_CAP_PLAYBACK) ? 1 : 0;
    info->defaultSampleRate = card->preferred_sample_rate > 0 ? card->preferred_sample_rate : 44100;
    info->caps = caps;
    info->routes = 0;
    return PJ_SUCCESS;
}

// Ids obtained before this call may stand for other cards afterwards, since they are positions in
// the reloaded list.
int PjsuaFacade::audDevRefresh()
{
    if (!d->factory)
        return PJ_EINVAL;
    ms_snd_card_manager_reload(ms_factory_get_snd_card_manager(d->factory));
    return PJ_SUCCESS;
}

// Gives the choice as stored, so -1 and -2 come back for the defaults rather than the card they
// lead to.
int PjsuaFacade::getSndDev(int *capture, int *playback) const
{
    if (!d->created)
        return PJ_EINVAL;
    if (capture)
        *capture = d->captureDev;
    if (playback)
        *playback = d->playbackDev;
    return PJ_SUCCESS;
}

namespace {

// Puts `fresh` where `old` sits in a stopped graph (a capture filter's one
// output, or a playback filter's one input), with its rate and channels;
// destroys `old` and returns the filter in use (`old` if `fresh` is null).
MSFilter *replaceSoundFilter(MSFilter *old, MSFilter *fresh, bool capture)
{
    // Without a replacement the old filter stays linked, and the graph can run on unchanged.
    if (!fresh)
        return old;
    // These values stand if the old filter does not answer.
    int rate = 8000, channels = 1;
    ms_filter_call_method(old, MS_FILTER_GET_SAMPLE_RATE, &rate);
    ms_filter_call_method(old, MS_FILTER_GET_NCHANNELS, &channels);
    ms_filter_call_method(fresh, MS_FILTER_SET_SAMPLE_RATE, &rate);
    ms_filter_call_method(fresh, MS_FILTER_SET_NCHANNELS, &channels);
    if (capture) {
        // The neighbour is copied before unlinking, because unlinking removes the queue it is read
        // from.
        const MSCPoint next = old->outputs[0] ? old->outputs[0]->next : MSCPoint{nullptr, 0};
        if (next.filter) {
            ms_filter_unlink(old, 0, next.filter, next.pin);
            ms_filter_link(fresh, 0, next.filter, next.pin);
        }
    } else {
        const MSCPoint prev = old->inputs[0] ? old->inputs[0]->prev : MSCPoint{nullptr, 0};
        if (prev.filter) {
            ms_filter_unlink(prev.filter, prev.pin, old, 0);
            ms_filter_link(prev.filter, prev.pin, fresh, 0);
        }
    }
    ms_filter_destroy(old);
    return fresh;
}

} // namespace

// Only the upper end is checked, since negative ids mean the default: with two devices 0, 1 and -1
// pass and 2 is refused. The choice is stored even without a call, and the next startStream picks
// it up.
int PjsuaFacade::setSndDev(int capture, int playback)
{
    if (!d->created)
        return PJ_EINVAL;
    const int count = audDevCount();
    if (capture >= count || playback >= count)
        return PJ_EINVAL;
    // Compared before the new ids are stored, so a direction that keeps its device also keeps its
    // filter.
    const bool captureChanged = capture != d->captureDev;
    const bool playbackChanged = playback != d->playbackDev;
    d->captureDev = capture;
    d->playbackDev = playback;
    // A running call moves to the new devices at once.
    std::lock_guard<std::mutex> lock(d->callLock);
    PjsuaCall *call = d->call.get();
    if (!call || !call->stream || !call->mediaStarted)
        return PJ_SUCCESS;
    AudioStream *stream = call->stream;
    MSSndCard *captureCard = captureChanged ? d->captureCard() : nullptr;
    MSSndCard *playbackCard = playbackChanged ? d->playbackCard() : nullptr;
    // Stopping the graph would interrupt the sound, so it is left running when neither direction
    // has something to replace.
    if (!(captureCard && stream->soundread) && !(playbackCard && stream->soundwrite))
        return PJ_SUCCESS;
    // The graph stops while its sound filters are replaced in place.
    MSTicker *ticker = stream->ms.sessions.ticker;
    if (!ticker || !stream->soundread || !stream->ms.rtprecv)
        return PJ_SUCCESS;
    // With a canceller both directions are one graph; without, two.
    ms_ticker_detach(ticker, stream->soundread);
    // Must be read after the first detach: that clears the ticker of every filter in the capture
    // graph. If the receiving filter still has one, it belongs to a graph of its own, which has to
    // be stopped as well.
    const bool receiveApart = stream->ms.rtprecv->ticker != nullptr;
    if (receiveApart)
        ms_ticker_detach(ticker, stream->ms.rtprecv);
    if (captureCard)
        stream->soundread = replaceSoundFilter(stream->soundread, ms_snd_card_create_reader(captureCard), true);
    if (playbackCard && stream->soundwrite)
        stream->soundwrite = replaceSoundFilter(stream->soundwrite, ms_snd_card_create_writer(playbackCard), false);
    // soundread may be the new filter by now; attaching it restarts whatever is linked to it. The
    // receiving graph is attached only if it was apart, since otherwise it is already running
    // again.
    ms_ticker_attach(ticker, stream->soundread);
    if (receiveApart)
        ms_ticker_attach(ticker, stream->ms.rtprecv);
    d->log(2, "the call moved to the chosen sound devices");
    return PJ_SUCCESS;
}

namespace {

// `user` is the PjsuaPlayer registered in playerCreate. Events other than the end of the file are
// ignored.
void onPlayerEvent(void *user, MSFilter *, unsigned int id, void *)
{
    if (id != MS_FILE_PLAYER_EOF)
        return;
    auto *player = static_cast<PjsuaPlayer *>(user);
    if (player->onEof)
        player->onEof();
}

} // namespace

// Links file player, volume and card writer, but gives them no ticker: nothing is heard until
// confConnect joins the player's slot to slot 0. No playback card and a file that cannot be opened
// both give PJ_ENOTSUP.
int PjsuaFacade::playerCreate(const std::string &path, bool loop, int *playerId)
{
    std::lock_guard<std::recursive_mutex> lock(d->mediaLock);
    if (!d->created)
        return PJ_EINVAL;
    MSSndCard *card = d->playbackCard();
    if (!card)
        return PJ_ENOTSUP;
    auto player = std::make_unique<PjsuaPlayer>();
    player->player = ms_factory_create_filter(d->factory, MS_FILE_PLAYER_ID);
    if (ms_filter_call_method(player->player, MS_FILE_PLAYER_OPEN,
                              const_cast<char *>(path.c_str()))
        != 0) {
        ms_filter_destroy(player->player);
        return PJ_ENOTSUP;
    }
    // Known only once the file is open; the writer is then set to the file's own format.
    int rate = 8000, channels = 1;
    ms_filter_call_method(player->player, MS_FILTER_GET_SAMPLE_RATE, &rate);
    ms_filter_call_method(player->player, MS_FILTER_GET_NCHANNELS, &channels);
    // The loop parameter is the pause before repeating: 0 starts over at once, -1 plays once.
    int loopAfter = loop ? 0 : -1;
    ms_filter_call_method(player->player, MS_FILE_PLAYER_LOOP, &loopAfter);
    player->volume = ms_factory_create_filter(d->factory, MS_VOLUME_ID);
    player->writer = ms_snd_card_create_writer(card);
    ms_filter_call_method(player->writer, MS_FILTER_SET_SAMPLE_RATE, &rate);
    ms_filter_call_method(player->writer, MS_FILTER_SET_NCHANNELS, &channels);
    ms_filter_link(player->player, 0, player->volume, 0);
    ms_filter_link(player->volume, 0, player->writer, 0);
    // The pointer stays good when the unique_ptr moves into the map below, as only the ownership
    // moves.
    ms_filter_add_notify_callback(player->player, onPlayerEvent, player.get(), FALSE);
    ms_filter_call_method_noarg(player->player, MS_FILE_PLAYER_START);
    // Player ids start at 0 and slots at 1, from separate counters, so they must not be mixed up;
    // playerGetConfPort leads from one to the other.
    const int id = d->nextPlayer++;
    player->slot = d->addPort(kPortPlayer, id, path);
    d->players[id] = std::move(player);
    if (playerId)
        *playerId = id;
    return PJ_SUCCESS;
}

int PjsuaFacade::playerGetConfPort(int playerId) const
{
    std::lock_guard<std::recursive_mutex> lock(d->mediaLock);
    auto it = d->players.find(playerId);
    return it == d->players.end() ? -1 : it->second->slot;
}

// Replaces any earlier callback; an empty function turns the notice off.
int PjsuaFacade::playerSetEofCallback(int playerId, std::function<void()> onEof)
{
    std::lock_guard<std::recursive_mutex> lock(d->mediaLock);
    auto it = d->players.find(playerId);
    if (it == d->players.end())
        return PJ_EINVAL;
    it->second->onEof = std::move(onEof);
    return PJ_SUCCESS;
}

// Call with mediaLock held; an unknown id does nothing. The ticker is detached first, because
// filters may not be unlinked or destroyed while it runs them. A player never connected has no
// ticker.
void PjsuaFacade::Impl::destroyPlayer(int id)
{
    auto it = players.find(id);
    if (it == players.end())
        return;
    std::unique_ptr<PjsuaPlayer> player = std::move(it->second);
    players.erase(it);
    if (player->ticker) {
        ms_ticker_detach(player->ticker, player->player);
        ms_ticker_destroy(player->ticker);
    }
    ms_filter_unlink(player->player, 0, player->volume, 0);
    ms_filter_unlink(player->volume, 0, player->writer, 0);
    ms_filter_destroy(player->player);
    ms_filter_destroy(player->volume);
    ms_filter_destroy(player->writer);
    removePort(player->slot);
}

int PjsuaFacade::playerDestroy(int playerId)
{
    std::lock_guard<std::recursive_mutex> lock(d->mediaLock);
    if (!d->players.count(playerId))
        return PJ_EINVAL;
    d->destroyPlayer(playerId);
    return PJ_SUCCESS;
}

// Measures the microphone with a reader of its own, apart from the call's stream. As with a
// player, there is no ticker yet: measuring begins when confConnect joins slot 0 to the sink's
// slot.
int PjsuaFacade::levelSinkCreate(int *sinkId)
{
    std::lock_guard<std::recursive_mutex> lock(d->mediaLock);
    if (!d->created)
        return PJ_EINVAL;
    MSSndCard *card = d->captureCard();
    if (!card)
        return PJ_ENOTSUP;
    auto sink = std::make_unique<PjsuaLevelSink>();
    sink->reader = ms_snd_card_create_reader(card);
    // The meter asks the card for 8000 Hz mono.
    int rate = 8000, channels = 1;
    ms_filter_call_method(sink->reader, MS_FILTER_SET_SAMPLE_RATE, &rate);
    ms_filter_call_method(sink->reader, MS_FILTER_SET_NCHANNELS, &channels);
    sink->volume = ms_factory_create_filter(d->factory, MS_VOLUME_ID);
    // The microphone ends in memory: nothing is written to disk.
    sink->sink = ms_factory_create_filter(d->factory, MS_VOID_SINK_ID);
    ms_filter_link(sink->reader, 0, sink->volume, 0);
    ms_filter_link(sink->volume, 0, sink->sink, 0);
    const int id = d->nextSink++;
    sink->slot = d->addPort(kPortLevelSink, id, "level meter");
    d->sinks[id] = std::move(sink);
    if (sinkId)
        *sinkId = id;
    return PJ_SUCCESS;
}

int PjsuaFacade::levelSinkGetConfPort(int sinkId) const
{
    std::lock_guard<std::recursive_mutex> lock(d->mediaLock);
    auto it = d->sinks.find(sinkId);
    return it == d->sinks.end() ? -1 : it->second->slot;
}

// Same order as destroyPlayer: out of the map, ticker off, links undone, filters destroyed, and
// the slot dropped with its connections. Call with mediaLock held.
void PjsuaFacade::Impl::destroySink(int id)
{
    auto it = sinks.find(id);
    if (it == sinks.end())
        return;
    std::unique_ptr<PjsuaLevelSink> sink = std::move(it->second);
    sinks.erase(it);
    if (sink->ticker) {
        ms_ticker_detach(sink->ticker, sink->reader);
        ms_ticker_destroy(sink->ticker);
    }
    ms_filter_unlink(sink->reader, 0, sink->volume, 0);
    ms_filter_unlink(sink->volume, 0, sink->sink, 0);
    ms_filter_destroy(sink->reader);
    ms_filter_destroy(sink->volume);
    ms_filter_destroy(sink->sink);
    removePort(sink->slot);
}

// The id is checked here because destroySink passes over an unknown one silently.
int PjsuaFacade::levelSinkDestroy(int sinkId)
{
    std::lock_guard<std::recursive_mutex> lock(d->mediaLock);
    if (!d->sinks.count(sinkId))
        return PJ_EINVAL;
    d->destroySink(sinkId);
    return PJ_SUCCESS;
}
