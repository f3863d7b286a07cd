#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A double of the conference bridge's SIP side for tests: SIP over TLS on
// 127.0.0.1 (test CA, belle-sip's message parser and builders over our own
// TLS socket, since belle-sip 5.1 cannot accept TLS), one call at a time.
// It decrypts and records "X-Conference-Info", answers the INVITE with
// DTLS-SRTP or SDES through our SRTP transport on a UDP socket, decodes the
// G.711 audio it receives, can echo it, refuse the call, hang up, and send
// re-INVITEs, and run a session timer. All methods are thread-safe; waits use bounded timeouts.
class ConferenceBridge {
public:
    enum class Keying { Dtls, Sdes };

    struct Options {
        std::string secretKey;     // "X-Conference-Info" key (AES-128-ECB)
        Keying keying = Keying::Dtls;
        int refuseWith = 0;        // a final status instead of 200 (0: answer)
        bool echo = false;         // send the received audio back
        bool dropDtls = false;     // lose every DTLS datagram: keys never arrive
        std::string tlsDir = {};   // certificate set of TestCertificates::inDir; empty: the shared one
        bool iceLite = false;      // answer as an ICE-lite agent (one host candidate)
        std::string acceptMediaFrom{}; // read media only from this host (others blocked)
        bool rtcpMux = true;       // false: RTCP (and its DTLS) on a socket of its own
        // Session timer: the Session-Expires of every 200 to an INVITE or
        // UPDATE ("90;refresher=uac"; empty: none; the bridge's own calls to
        // the client ask for it as it stands), whether those 200s list
        // UPDATE in Allow, and a Min-SE with which the first INVITE is
        // answered 422 (0: never).
        std::string sessionExpires{};
        bool allowUpdate = false;
        int tooSmallMinSe = 0;
    };

    struct Invite;
    // Run on the connection's thread after a new call was answered with 200,
    // and after its BYE was answered (the local service lists the leg).
    using CallAnswered = std::function<void(const Invite &)>;
    using CallEnded = std::function<void()>;

    struct Invite {
        std::string requestUri;
        std::string conferenceInfo; // the header's value as received
        std::string sid, apin, info;
        std::string decryptedInfo;  // the info text after decryption
        std::string offer;          // SDP
        std::string userAgent;
        std::string sessionExpires, minSe; // the headers' values
    };

    explicit ConferenceBridge(Options options, CallAnswered answered = {}, CallEnded ended = {});
    ~ConferenceBridge();

    // Listens on 127.0.0.1; returns the port (-1 on failure).
    int start();
    int port() const;

    bool waitForInvite(Invite *invite, int timeoutMs);
    std::vector<Invite> receivedInvites() const; // every new call's INVITE, in order
    bool waitForBye(int timeoutMs);
    bool waitForAudioMs(int ms, int timeoutMs); // decoded audio of at least `ms`
    bool waitForSrtp(int timeoutMs);            // SRTP keyed
    std::vector<int16_t> receivedAudio() const; // 8 kHz mono
    int lastPacketSamples() const;              // audio samples in the last RTP packet
    int receivedRtcp() const;
    // The methods of the session refreshes the client sent in the call
    // ("INVITE" or "UPDATE"), in order.
    std::vector<std::string> refreshesReceived() const;
    // Session-Expires of the client's 200 to the bridge's last INVITE.
    std::string answeredSessionExpires() const;
    // ICE-lite: connectivity checks answered, and the source ("host:port")
    // of the pair the client nominated (empty if none).
    int iceChecks() const;
    std::string nominatedSource() const;
    // Bytes of SIP text received over any TLS connection.
    size_t sipBytesReceived() const;
    int handshakesFailed() const;

    // Starts or stops sending the received audio back.
    void setEcho(bool echo);

    // Ends the call from the bridge side (BYE over the call's connection).
    bool hangUp();
    // Calls the client back over the connection of its last call, with From
    // naming `fromHost`; true when it answered 200 (the ACK is sent).
    // With `iceLite` the offer carries the bridge's ICE-lite credentials and
    // its host candidate.
    bool callClient(const std::string &fromHost, int timeoutMs);
    // As callClient, and CANCELs the INVITE after `cancelAfterMs`; the
    // INVITE's final status (0 when none came).
    int callClientAndCancel(const std::string &fromHost, int cancelAfterMs, int timeoutMs);
    // The description of the client's last 200 to one of our INVITEs.
    std::string clientAnswer() const;
    // ICE-lite: new credentials, offered in a re-INVITE of the running call
    // (an ICE restart); true when the client answered 200.
    bool restartIce(int timeoutMs);

    // Sends a re-INVITE with the same answer (a session refresh, with the
    // bridge as refresher when `sessionExpires` is set) and waits for the 200.
    bool refresh(int timeoutMs);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// G.711 mu-law and A-law decoding of one byte.
int16_t ulawDecode(uint8_t value);
int16_t alawDecode(uint8_t value);
