#pragma once

// The facade's private state, shared by its SIP and media sources.

#include "OrtpMemberTransport.h"
#include "PjsuaFacade.h"
#include "SdpSession.h"
#include "SrtpTransport.h"

#include <belle-sip/belle-sip.h>
#include <mediastreamer2/mediastream.h>
#include <mediastreamer2/msfactory.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

// The description's first media line carries ICE credentials and candidates.
bool sdpHasIce(const SdpSession &session);
// The description's agent is an ICE-lite one.
bool sdpIsIceLite(const SdpSession &session);

struct PjsuaCall {
    int id = 0;
    PjsuaCallState state = PJSIP_INV_STATE_NULL;
    belle_sip_dialog_t *dialog = nullptr;
    belle_sip_client_transaction_t *invite = nullptr;
    AudioStream *stream = nullptr;
    RtpProfile *profile = nullptr;
    std::unique_ptr<OrtpMemberTransport> member;
    std::unique_ptr<SrtpTransport> srtp;
    SdpSession offer;
    SdpSession answer;
    std::string localHost;
    bool mediaStarted = false;
    bool hangingUp = false;
    bool incoming = false;
    int mediaStatus = 0; // an answered call's media result, reported at ACK
    // The server's INVITE until it has its final answer (held while our
    // candidates are gathered).
    belle_sip_server_transaction_t *answering = nullptr;
    int confSlot = 0;
    // ICE (PjsuaFacadeIce.cpp).
    IceSession *ice = nullptr;
    OrtpEvQueue *iceEvents = nullptr;
    std::chrono::steady_clock::time_point iceGatherStart;
    bool iceGathered = false;
    bool iceUnused = false;   // the answer had no ICE
    bool iceReported = false; // the checks' result was reported
    bool iceChecking = false;
    std::chrono::steady_clock::time_point iceChecksStart;
    int turnAuthAsked = 0;    // 401s answered with our credentials
    MediaAddress turnServer;  // the TURN server's address, when one is used
    PjsuaFacade::Impl *owner = nullptr;
    // The selected pair once the checks succeeded (under callLock).
    bool iceCompleted = false;
    PjsuaIceCandidate iceRtpLocal, iceRtpRemote, iceRtcpLocal, iceRtcpRemote;
    // Media watchdog once the checks succeeded: RTP and RTCP packets
    // received so far, when that count last moved, whether loss was reported.
    uint64_t mediaReceived = 0;
    std::chrono::steady_clock::time_point mediaReceivedAt;
    bool mediaLostReported = false;
    // Our INVITE, or our answer to the server's, sent once gathering ends
    // (null once sent); the INVITE's request and headers, and whether a 422
    // made us ask again.
    std::function<void()> sendDescription;
    std::string inviteUri;
    std::vector<std::pair<std::string, std::string>> inviteHeaders;
    int sessionExpiresAsked = 0;
    int minSeAsked = 0;
    bool tooSmallRetried = false;
    // Session timer (SIP thread): the agreed interval in s (0: none),
    // whether we refresh and with UPDATE, the pending refresh, and when
    // the next refresh is due and the session ends without one.
    int sessionExpires = 0;
    bool sessionRefresher = false;
    bool refreshWithUpdate = false;
    belle_sip_client_transaction_t *refresh = nullptr;
    std::chrono::steady_clock::time_point refreshAt, expireAt;
};

struct PjsuaPlayer {
    MSFilter *player = nullptr;
    MSFilter *volume = nullptr;
    MSFilter *resampler = nullptr;
    MSFilter *writer = nullptr;
    MSTicker *ticker = nullptr;
    int slot = -1;
    std::function<void()> onEof;
};

struct PjsuaLevelSink {
    MSFilter *reader = nullptr;
    MSFilter *volume = nullptr;
    MSFilter *sink = nullptr;
    MSTicker *ticker = nullptr;
    int slot = -1;
};

enum PortKind { kPortSound, kPortCall, kPortPlayer, kPortLevelSink, kPortTone };

struct PjsuaPort {
    PortKind kind;
    int owner = -1; // call, player or sink id
    std::string name;
    float txLevel = 1.0f;
    float rxLevel = 1.0f;
};

struct PjsuaFacade::Impl {
    // Lifecycle.
    bool created = false;
    bool inited = false;
    bool started = false;
    PjsuaConfig config;
    PjsuaCallbacks callbacks;

    // Media.
    MSFactory *factory = nullptr;
    bool webRtcEc = false; // our WebRTC canceller is registered and usable
    int captureDev = -1;  // -1: default capture
    int playbackDev = -2; // -2: default playback
    mutable std::recursive_mutex mediaLock;
    std::map<int, PjsuaPort> ports;
    std::set<std::pair<int, int>> connections;
    int nextSlot = 1;
    std::map<int, std::unique_ptr<PjsuaPlayer>> players;
    std::map<int, std::unique_ptr<PjsuaLevelSink>> sinks;
    int nextPlayer = 0;
    int nextSink = 0;

    // SIP (all on the SIP thread).
    belle_sip_stack_t *stack = nullptr;
    belle_sip_provider_t *provider = nullptr;
    belle_sip_listening_point_t *listeningPoint = nullptr;
    belle_sip_listener_t *listener = nullptr;
    std::thread sipThread;
    std::atomic<bool> sipRunning{false};
    PjsuaTransportInfo transport;
    std::unique_ptr<PjsuaCall> call;
    mutable std::mutex callLock; // guards `call` for readers off the SIP thread

    // Media helpers (PjsuaMedia.cpp).
    std::vector<MSSndCard *> cards() const;
    MSSndCard *captureCard() const;
    MSSndCard *playbackCard() const;
    int addPort(PortKind kind, int owner, const std::string &name);
    // Removes a port and every connection to or from it (under mediaLock).
    void removePort(int slot);
    void applyMicToCall();
    // The stream, its member and SRTP transport, and our base description.
    int createCallMedia(PjsuaCall &call);
    // As offerer: the offer in call.offer.
    int prepareCallMedia(PjsuaCall &call);
    // As answerer, once the media exists: our answer in call.offer.
    int answerCallMedia(PjsuaCall &call, const SdpSession &remote);
    // As offerer, once the answer came.
    int startCallMedia(PjsuaCall &call, const SdpSession &remote);
    int startStream(PjsuaCall &call, const SdpSession &remote);
    void stopCallMedia(PjsuaCall &call);
    void destroyPlayer(int id);

    // ICE helpers (PjsuaFacadeIce.cpp).
    bool iceWanted() const;
    int createIce(PjsuaCall &call, IceRole role);
    void addIceToOffer(PjsuaCall &call);
    // Our credentials and candidates on a media line.
    void addIceAttributes(PjsuaCall &call, SdpMedia &media) const;
    // True when the peer's description carries ICE and the checks started.
    bool applyRemoteIce(PjsuaCall &call, const SdpSession &remote);
    // A re-INVITE of a call running ICE: a restart when the peer's
    // credentials changed; true when our answer carries ICE.
    bool updateRemoteIce(PjsuaCall &call, const SdpSession &offer);
    void destroyIce(PjsuaCall &call);        // before the stream stops
    void destroyIceSession(PjsuaCall &call); // after it stopped
    void iceTick();
    static int iceTimer(void *data, unsigned int events);
    static void onTurnAuth(void *user, const char *realm, const char *nonce, const char **username,
                           const char **password, const char **ha1);
    void startIceTimer();
    void stopIceTimer();
    void sendPendingDescription(PjsuaCall &call);
    void sendInvite(PjsuaCall &call, const std::string &uri,
                    const std::vector<std::pair<std::string, std::string>> &headers);
    belle_sip_source_t *iceTimerSource = nullptr;
    void destroySink(int id);

    // SIP helpers (PjsuaFacade.cpp).
    void sipLoop();
    void post(std::function<void()> fn);
    void runSync(const std::function<void()> &fn);
    void log(int level, const std::string &text) const;
    belle_sip_header_t *contactHeader(const std::string &localHost) const;
    void setCallState(PjsuaCall &call, PjsuaCallState state);
    void endCall(int reasonLevel);
    void onResponse(const belle_sip_response_event_t *event);
    void onRequest(const belle_sip_request_event_t *event);
    void onIoError(const belle_sip_io_error_event_t *event);
    void onTimeout(const belle_sip_timeout_event_t *event);
    void answerReinvite(belle_sip_request_t *request, belle_sip_server_transaction_t *transaction);
    void answerIncoming(belle_sip_request_t *request, belle_sip_server_transaction_t *transaction,
                        const std::string &remote);
    // The 200 to the server's INVITE, once our candidates are gathered.
    void sendIncomingAnswer(PjsuaCall &call, const SdpSession &offer);
    void refuseIncoming(PjsuaCall &call, int code);
    // Session timer (PjsuaFacade.cpp).
    void startSessionTimer(PjsuaCall &call, int interval, bool weRefresh);
    void sessionTick();
    void sendRefresh(PjsuaCall &call);
    void onRefreshResponse(PjsuaCall &call, belle_sip_response_t *response,
                           const std::string &method);
    // Sends BYE and ends the call (DISCONNECTED) without waiting for its answer.
    void endSession(PjsuaCall &call);
    void stopSessionTimer();
    belle_sip_source_t *sessionTimerSource = nullptr;
    void respond(belle_sip_request_t *request, belle_sip_server_transaction_t *transaction,
                 int code);
};
