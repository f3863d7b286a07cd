// The facade's ICE: one mediastreamer2 ICE session per call, host, server-
// reflexive and relayed candidates gathered before our INVITE or our answer
// to the server's (through the STUN server, or the TURN server over UDP or
// TCP), connectivity checks once both sides named their candidates, restarts
// when a re-INVITE brings new credentials, and the selected pair reported in
// the call statistics.

#include "PjsuaFacadeImpl.h"

#include "SrtpStatus.h"

#include <arpa/inet.h>
#include <mediastreamer2/ice.h>
#include <netdb.h>
#include <ortp/ortp.h>

#include <cstring>
#include <sstream>

using namespace pjstatus;

namespace {

// pjnath's "ICE negotiation failed" and "STUN/TURN server unusable".
constexpr int kIceFailed = 370081;
constexpr int kStunServerFailed = 370004;
// How often the ICE session is driven while a call has one, ms.
constexpr unsigned kIceTickMs = 20;
// No answer to gathering within this time: the offer goes out with what is there.
constexpr int kGatheringLimitMs = 4000;
// Connectivity checks not done within this time have failed.
constexpr int kChecksLimitMs = 10000;
// A selected pair over which neither RTP nor RTCP (a report at least every
// 5 s) arrived for this long is lost: a TURN server that went away raises
// nothing in the ICE session itself.
constexpr int kMediaSilenceLimitMs = 15000;
// Each allocation (RTP and RTCP) is asked for credentials once, and once
// more for a new nonce; a server that keeps refusing them gets no more.
constexpr int kTurnAuthLimit = 4;

// "host[:port]", optionally after "stun:" or "turn:"; port 3478 by default.
void splitServer(const std::string &text, std::string *host, std::string *port)
{
    *host = text;
    for (const char *scheme : {"stun:", "turn:", "stuns:", "turns:"})
        if (host->rfind(scheme, 0) == 0)
            *host = host->substr(std::strlen(scheme));
    *port = "3478";
    const auto colon = host->rfind(':');
    if (colon != std::string::npos && host->find(':') == colon) {
        *port = host->substr(colon + 1);
        *host = host->substr(0, colon);
    }
}

std::string serverHost(const std::string &text)
{
    std::string host, port;
    splitServer(text, &host, &port);
    return host;
}

bool resolveServer(const std::string &text, sockaddr_storage *out, socklen_t *length)
{
    std::string host, port;
    splitServer(text, &host, &port);
    if (host.empty())
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *result = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &result) != 0 || !result)
        return false;
    std::memcpy(out, result->ai_addr, result->ai_addrlen);
    *length = result->ai_addrlen;
    freeaddrinfo(result);
    return true;
}

} // namespace

// On the SIP thread, for each 401 of the TURN server.
void PjsuaFacade::Impl::onTurnAuth(void *user, const char *, const char *, const char **username,
                                   const char **password, const char **ha1)
{
    auto *c = static_cast<PjsuaCall *>(user);
    *ha1 = nullptr;
    if (++c->turnAuthAsked > kTurnAuthLimit) {
        // Without a user name mediastreamer2 stops asking: no relay.
        if (c->turnAuthAsked == kTurnAuthLimit + 1)
            c->owner->log(2, "ice: the TURN server refused our credentials");
        *username = nullptr;
        *password = nullptr;
        return;
    }
    *username = c->owner->config.turnUser.c_str();
    *password = c->owner->config.turnPassword.c_str();
}

namespace {

std::string candidateLine(const IceCandidate &candidate)
{
    std::ostringstream line;
    line << candidate.foundation << ' ' << candidate.componentID << " UDP " << candidate.priority
         << ' ' << candidate.taddr.ip << ' ' << candidate.taddr.port << " typ "
         << ice_candidate_type(&candidate);
    if (candidate.base && candidate.base != &candidate && candidate.type != ICT_HostCandidate)
        line << " raddr " << candidate.base->taddr.ip << " rport " << candidate.base->taddr.port;
    return line.str();
}

PjsuaIceCandidate recordOf(const IceCandidate *candidate)
{
    PjsuaIceCandidate record;
    if (!candidate)
        return record;
    record.address = std::string(candidate->taddr.ip) + ":" + std::to_string(candidate->taddr.port);
    record.type = ice_candidate_type(candidate);
    return record;
}

} // namespace

bool sdpHasIce(const SdpSession &session)
{
    return !session.media.empty() && sdpFindAttribute(session, 0, "ice-ufrag")
           && sdpFindAttribute(session, 0, "ice-pwd") && session.media[0].count("candidate") > 0;
}

bool sdpIsIceLite(const SdpSession &session)
{
    return session.find("ice-lite") != nullptr;
}

bool PjsuaFacade::Impl::iceWanted() const
{
    return config.enableIce && (!config.stunServer.empty() || !config.turnServer.empty());
}

int PjsuaFacade::Impl::createIce(PjsuaCall &c, IceRole role)
{
    RtpSession *session = c.stream->ms.sessions.rtp_session;
    const bool turn = !config.turnServer.empty();
    sockaddr_storage server{};
    socklen_t serverLength = 0;
    if (!resolveServer(turn ? config.turnServer : config.stunServer, &server, &serverLength)) {
        log(2, std::string("ice: cannot resolve the ") + (turn ? "TURN" : "STUN") + " server");
        return kStunServerFailed;
    }
    // ICE picks the source address per pair and sends to the pair it
    // selected, not to where packets came from.
    rtp_session_set_pktinfo(session, TRUE);
    rtp_session_set_symmetric_rtp(session, FALSE);
    c.ice = ice_session_new();
    ice_session_set_role(c.ice, role);
    IceCheckList *list = ice_check_list_new();
    ice_session_add_check_list(c.ice, list, 0);
    // The TURN contexts are made for the check list's session.
    media_stream_set_ice_check_list(&c.stream->ms, list);
    if (turn) {
        char text[INET_ADDRSTRLEN] = {0};
        const auto *in = reinterpret_cast<const sockaddr_in *>(&server);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        c.turnServer = {text, ntohs(in->sin_port), false};
        ice_session_enable_turn(c.ice, TRUE);
        ice_session_set_turn_transport(c.ice, config.turnTcp ? "tcp" : "udp");
        // The TCP client takes both as strings even without TLS (null throws).
        ice_session_set_turn_root_certificate(c.ice, config.caFile.c_str());
        ice_session_set_turn_cn(c.ice, serverHost(config.turnServer).c_str());
        c.owner = this;
        ice_session_set_stun_auth_requested_cb(c.ice, onTurnAuth, &c);
    }
    c.iceEvents = ortp_ev_queue_new();
    rtp_session_register_event_queue(session, c.iceEvents);
    const int rtpPort = rtp_session_get_local_port(session);
    ice_add_local_candidate(list, "host", AF_INET, c.localHost.c_str(), rtpPort, 1, nullptr);
    ice_add_local_candidate(list, "host", AF_INET, c.localHost.c_str(),
                            rtp_session_get_local_rtcp_port(session), 2, nullptr);
    // The RTP receiver runs before the call so that the servers' answers are read.
    audio_stream_prepare_sound(c.stream, nullptr, nullptr);
    c.iceGatherStart = std::chrono::steady_clock::now();
    if (!ice_session_gather_candidates(c.ice, reinterpret_cast<sockaddr *>(&server), serverLength)) {
        log(2, "ice: gathering could not start");
        c.iceGathered = true;
    }
    log(4, std::string("ice: gathering candidates through the ") + (turn ? "TURN" : "STUN")
               + " server" + (turn ? (config.turnTcp ? " over TCP" : " over UDP") : ""));
    return PJ_SUCCESS;
}

void PjsuaFacade::Impl::addIceAttributes(PjsuaCall &c, SdpMedia &media) const
{
    media.removeAll("ice-ufrag");
    media.removeAll("ice-pwd");
    media.removeAll("candidate");
    media.add("ice-ufrag", ice_session_local_ufrag(c.ice));
    media.add("ice-pwd", ice_session_local_pwd(c.ice));
    const IceCheckList *list = ice_session_check_list(c.ice, 0);
    for (const bctbx_list_t *it = list->local_candidates; it; it = it->next)
        media.add("candidate", candidateLine(*static_cast<const IceCandidate *>(it->data)));
}

void PjsuaFacade::Impl::addIceToOffer(PjsuaCall &c)
{
    if (!c.ice || c.offer.media.empty())
        return;
    ice_session_compute_candidates_foundations(c.ice);
    ice_session_eliminate_redundant_candidates(c.ice);
    ice_session_choose_default_candidates(c.ice);
    IceCheckList *list = ice_session_check_list(c.ice, 0);
    SdpMedia &audio = c.offer.media[0];
    addIceAttributes(c, audio);
    IceCandidate *defaultRtp = nullptr, *defaultRtcp = nullptr;
    if (ice_check_list_default_local_candidate(list, &defaultRtp, &defaultRtcp) && defaultRtp) {
        // The default candidate is where a peer without ICE sends.
        audio.port = defaultRtp->taddr.port;
        c.offer.connection.address = defaultRtp->taddr.ip;
        if (defaultRtcp) {
            audio.removeAll("rtcp");
            audio.add("rtcp", std::to_string(defaultRtcp->taddr.port) + " IN IP4 "
                                  + defaultRtcp->taddr.ip);
        }
    }
    std::string summary;
    for (const bctbx_list_t *it = list->local_candidates; it; it = it->next)
        summary += std::string(" ") + ice_candidate_type(static_cast<IceCandidate *>(it->data));
    log(4, std::string(c.incoming ? "ice: answer" : "ice: offer") + " with candidates" + summary);
}

bool PjsuaFacade::Impl::applyRemoteIce(PjsuaCall &c, const SdpSession &remote)
{
    if (!c.ice)
        return false;
    const SdpMedia &media = remote.media[0];
    const SdpAttribute *ufrag = sdpFindAttribute(remote, 0, "ice-ufrag");
    const SdpAttribute *pwd = sdpFindAttribute(remote, 0, "ice-pwd");
    if (!sdpHasIce(remote)) {
        // The peer does not do ICE: media goes to its connection address.
        log(4, "ice: the peer's description has no ICE; ICE is not used for this call");
        media_stream_set_ice_check_list(&c.stream->ms, nullptr);
        c.iceUnused = true;
        return false;
    }
    IceCheckList *list = ice_session_check_list(c.ice, 0);
    ice_session_set_remote_credentials(c.ice, ufrag->value.c_str(), pwd->value.c_str());
    int added = 0;
    for (const SdpAttribute &attribute : media.attributes) {
        if (attribute.name != "candidate")
            continue;
        std::istringstream in(attribute.value);
        std::string foundation, transport, ip, typ, type;
        int component = 0, port = 0;
        uint32_t priority = 0;
        if (!(in >> foundation >> component >> transport >> priority >> ip >> port >> typ >> type)
            || typ != "typ" || (transport != "UDP" && transport != "udp"))
            continue;
        if (component == 2 && media.find("rtcp-mux"))
            continue;
        const char *kind = type == "srflx" || type == "prflx" || type == "relay" ? type.c_str()
                                                                                : "host";
        ice_add_remote_candidate(list, kind, AF_INET, ip.c_str(), port,
                                 static_cast<uint16_t>(component), priority, foundation.c_str(),
                                 FALSE);
        ++added;
    }
    if (media.find("rtcp-mux"))
        ice_check_list_remove_rtcp_candidates(list);
    log(4, "ice: " + std::to_string(added) + " remote candidates; connectivity checks start");
    ice_session_start_connectivity_checks(c.ice);
    c.iceChecking = true;
    c.iceChecksStart = std::chrono::steady_clock::now();
    return true;
}

bool PjsuaFacade::Impl::updateRemoteIce(PjsuaCall &c, const SdpSession &offer)
{
    if (!c.ice || c.iceUnused || !sdpHasIce(offer))
        return false;
    const std::string ufrag = sdpFindAttribute(offer, 0, "ice-ufrag")->value;
    const std::string pwd = sdpFindAttribute(offer, 0, "ice-pwd")->value;
    if (!ice_session_remote_credentials_changed(c.ice, ufrag.c_str(), pwd.c_str()))
        return true;
    // A restart: new credentials of ours, the same candidates, new checks.
    // The offerer controls it, unless it is a lite agent.
    log(4, "ice: the peer restarts ICE");
    ice_session_restart(c.ice, sdpIsIceLite(offer) ? IR_Controlling : IR_Controlled);
    {
        std::lock_guard<std::mutex> lock(callLock);
        c.iceCompleted = false;
    }
    c.iceReported = false;
    c.mediaLostReported = false;
    c.mediaReceivedAt = std::chrono::steady_clock::time_point();
    if (!c.offer.media.empty())
        addIceAttributes(c, c.offer.media[0]);
    return applyRemoteIce(c, offer);
}

void PjsuaFacade::Impl::destroyIce(PjsuaCall &c)
{
    if (c.iceEvents) {
        if (c.stream)
            rtp_session_unregister_event_queue(c.stream->ms.sessions.rtp_session, c.iceEvents);
        ortp_ev_queue_destroy(c.iceEvents);
        c.iceEvents = nullptr;
    }
}

void PjsuaFacade::Impl::destroyIceSession(PjsuaCall &c)
{
    if (c.ice) {
        // The stopped session freed the TURN endpoints: their contexts must
        // not write into them when they go.
        if (IceCheckList *list = ice_session_check_list(c.ice, 0)) {
            if (list->rtp_turn_context)
                list->rtp_turn_context->endpoint = nullptr;
            if (list->rtcp_turn_context)
                list->rtcp_turn_context->endpoint = nullptr;
        }
        ice_session_destroy(c.ice);
        c.ice = nullptr;
    }
}

// On the SIP thread every few ms while a call has an ICE session.
void PjsuaFacade::Impl::iceTick()
{
    PjsuaCall *c = call.get();
    if (!c || !c->ice || !c->stream || c->iceUnused)
        return;
    audio_stream_iterate(c->stream);
    bool gatheringDone = false, finished = false;
    while (OrtpEvent *event = ortp_ev_queue_get(c->iceEvents)) {
        const OrtpEventType type = ortp_event_get_type(event);
        if (type == ORTP_EVENT_ICE_GATHERING_FINISHED)
            gatheringDone = true;
        else if (type == ORTP_EVENT_ICE_SESSION_PROCESSING_FINISHED)
            finished = true;
        ortp_event_destroy(event);
    }
    // mediastreamer2 does not end a check list whose pairs all failed.
    const bool timedOut = c->iceChecking && !c->iceReported
                          && std::chrono::steady_clock::now() - c->iceChecksStart
                                 > std::chrono::milliseconds(kChecksLimitMs);
    const bool failed = timedOut || ice_session_state(c->ice) == IS_Failed;
    if (!c->iceGathered
        && (gatheringDone
            || std::chrono::steady_clock::now() - c->iceGatherStart
                   > std::chrono::milliseconds(kGatheringLimitMs))) {
        c->iceGathered = true;
        if (!gatheringDone)
            log(2, "ice: gathering did not finish in time");
        if (c->sendDescription)
            sendPendingDescription(*c);
        return;
    }
    if (c->iceCompleted && !c->mediaLostReported) {
        const rtp_stats_t *stats = rtp_session_get_stats(c->stream->ms.sessions.rtp_session);
        const uint64_t received = stats->packet_recv + stats->recv_rtcp_packets;
        const auto now = std::chrono::steady_clock::now();
        if (received != c->mediaReceived || c->mediaReceivedAt == std::chrono::steady_clock::time_point()) {
            c->mediaReceived = received;
            c->mediaReceivedAt = now;
        } else if (now - c->mediaReceivedAt > std::chrono::milliseconds(kMediaSilenceLimitMs)) {
            c->mediaLostReported = true;
            log(2, "ice: nothing received over the selected pair for "
                       + std::to_string(kMediaSilenceLimitMs / 1000) + " s");
            if (callbacks.onIceTransportError)
                callbacks.onIceTransportError(kIceFailed);
        }
    }
    if ((finished || timedOut) && !c->iceReported) {
        c->iceReported = true;
        if (failed || ice_session_state(c->ice) == IS_Failed) {
            log(2, "ice: connectivity checks failed");
            c->member->iceCompleted(kIceFailed);
            if (callbacks.onIceTransportError)
                callbacks.onIceTransportError(kIceFailed);
        } else {
            IceCheckList *list = ice_session_check_list(c->ice, 0);
            IceCandidate *localRtp = nullptr, *localRtcp = nullptr, *remoteRtp = nullptr,
                         *remoteRtcp = nullptr;
            ice_check_list_selected_valid_local_candidate(list, &localRtp, &localRtcp);
            ice_check_list_selected_valid_remote_candidate(list, &remoteRtp, &remoteRtcp);
            // mediastreamer2 makes the relayed address the packets' source;
            // they leave from the relay candidate's base, toward the server.
            if (localRtp && localRtp->type == ICT_RelayedCandidate && localRtp->base) {
                const IceCandidate *rtcpBase =
                    localRtcp && localRtcp->base ? localRtcp->base : localRtp->base;
                rtp_session_use_local_addr(c->stream->ms.sessions.rtp_session,
                                           localRtp->base->taddr.ip, rtcpBase->taddr.ip);
                if (remoteRtp)
                    c->member->setTurnChannel(
                        c->turnServer, {remoteRtp->taddr.ip, remoteRtp->taddr.port, false},
                        {localRtp->taddr.ip, localRtp->taddr.port, false});
            }
            {
                std::lock_guard<std::mutex> lock(callLock);
                c->iceCompleted = true;
                c->iceRtpLocal = recordOf(localRtp);
                c->iceRtpRemote = recordOf(remoteRtp);
                c->iceRtcpLocal = recordOf(localRtcp);
                c->iceRtcpRemote = recordOf(remoteRtcp);
            }
            log(4, "ice: selected " + c->iceRtpLocal.address + " " + c->iceRtpLocal.type + " -> "
                       + c->iceRtpRemote.address + " " + c->iceRtpRemote.type);
            c->member->iceCompleted(PJ_SUCCESS);
            if (callbacks.onCallMediaTransportState)
                callbacks.onCallMediaTransportState(1, PJ_SUCCESS);
        }
    }
}

int PjsuaFacade::Impl::iceTimer(void *data, unsigned int)
{
    static_cast<PjsuaFacade::Impl *>(data)->iceTick();
    return BELLE_SIP_CONTINUE;
}

void PjsuaFacade::Impl::startIceTimer()
{
    if (!iceTimerSource)
        iceTimerSource = belle_sip_main_loop_create_timeout(belle_sip_stack_get_main_loop(stack),
                                                            iceTimer, this, kIceTickMs,
                                                            "ice");
}

void PjsuaFacade::Impl::stopIceTimer()
{
    if (iceTimerSource) {
        belle_sip_main_loop_remove_source(belle_sip_stack_get_main_loop(stack), iceTimerSource);
        belle_sip_object_unref(iceTimerSource);
        iceTimerSource = nullptr;
    }
}
