#pragma once

#include "MemberTransport.h"

#include <netinet/in.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

struct _RtpSession;
struct _RtpTransportModifier;
struct msgb;

// The SRTP transport's member on an oRTP session: two transport modifiers
// (RTP and RTCP streams) through which the stream's packets pass. Outgoing
// RTP/RTCP is handed to the SRTP transport and its protected bytes written
// back in place; incoming packets go to the SRTP transport and come back
// unprotected (or are dropped). STUN passes both ways untouched; DTLS flights
// of the keying are injected after the modifier.
// Threads: the modifiers run on the stream's ticker thread; DTLS sends come
// from the SIP and clock threads. The modifiers are owned by oRTP; detach()
// before the session is destroyed is not needed (they clear themselves).
class OrtpMemberTransport : public MemberTransport {
public:
    OrtpMemberTransport(_RtpSession *session, std::string localHost, bool rtcpMux);
    ~OrtpMemberTransport() override;

    // The application callback of the SRTP transport: accepts `size` bytes
    // of the packet being received as the packet oRTP goes on with.
    static void acceptReceived(int size);

    int attach(const MediaAddress &remoteRtp, const MediaAddress &remoteRtcp, Receive rtp,
               Receive rtcp) override;
    void detach() override;
    int sendRtp(const uint8_t *data, int size) override;
    int sendRtcp(const uint8_t *data, int size, const MediaAddress *to) override;
    Info info() const override;

    // What the modifiers hand outgoing RTP and RTCP to: the SRTP
    // transport's sendRtp/sendRtcp, which write back through sendRtp/sendRtcp.
    using Sender = std::function<int(const uint8_t *packet, int size)>;
    void setSenders(Sender rtp, Sender rtcp);
    // Whether the peer multiplexes RTCP (known once its description came).
    void setRtcpMux(bool mux) { m_rtcpMux = mux; }
    // Called once, on the ticker thread, when the first RTP packet went out
    // protected (the keys are ready). Set before the stream starts.
    void setOnFirstProtectedRtp(std::function<void()> callback) { m_onFirstProtectedRtp = std::move(callback); }
    // The call's ICE session is in use (both sides named candidates), and
    // the end of its checks, which runs the completion callbacks once.
    void setIceActive(bool active);
    void iceCompleted(int status);
    void addIceCompleteCallback(std::function<void(int status)> callback) override;
    // The selected pair runs through a TURN channel: mediastreamer2 unpacks
    // its ChannelData but leaves the TURN server as the source, so ICE
    // checks over the channel (a restart) would look asymmetric. Binding
    // messages from `server` are given the channel's peer as source and the
    // relayed address as destination. An empty server ends this.
    void setTurnChannel(const MediaAddress &server, const MediaAddress &peer,
                        const MediaAddress &relay);

private:
    static int onSendRtp(_RtpTransportModifier *tpm, msgb *msg);
    static int onSendRtcp(_RtpTransportModifier *tpm, msgb *msg);
    static int onReceiveRtp(_RtpTransportModifier *tpm, msgb *msg);
    static int onReceiveRtcp(_RtpTransportModifier *tpm, msgb *msg);
    static void onDestroy(_RtpTransportModifier *tpm);
    int send(msgb *msg, bool rtp);
    int receive(msgb *msg, bool rtp);
    int inject(const uint8_t *data, int size, bool rtp);

    _RtpSession *m_session;
    std::string m_localHost;
    std::atomic<bool> m_rtcpMux;
    mutable std::mutex m_lock;
    _RtpTransportModifier *m_rtpModifier = nullptr;
    _RtpTransportModifier *m_rtcpModifier = nullptr;
    Receive m_rtp, m_rtcp;
    Sender m_sendRtp, m_sendRtcp;
    MediaAddress m_lastSource;
    std::function<void()> m_onFirstProtectedRtp;
    bool m_protectedRtpSent = false; // ticker thread only
    void restoreChannelAddresses(msgb *msg);
    MediaAddress m_turnServer; // empty: no channel
    sockaddr_in m_channelPeer{}, m_relay{};
    bool m_iceActive = false;
    bool m_iceRunning = false;
    std::vector<std::function<void(int)>> m_iceComplete;
};
