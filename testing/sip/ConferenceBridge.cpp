/*
 * Plays the far end of a SIP call over TLS on the loopback address, with SRTP media, so that a
 * client can be tested against it. An accept thread starts one thread per connection, which cuts
 * the byte stream into messages, answers requests and sets up the media. Media callbacks decode
 * the audio, answer RTCP reports and can echo packets. What arrives is recorded under one mutex,
 * and the test's thread waits on a condition variable or takes copies. Calls, refreshes and
 * hang-ups from this side travel over the client's own connection, so the client must have placed
 * an accepted call first.
 */
#include "ConferenceBridge.h"

#include "SdpSession.h"
#include "SrtpTransport.h"
#include "StunLite.h"
#include "TestCertificates.h"
#include "UdpMemberTransport.h"

#include <arpa/inet.h>
#include <belle-sip/belle-sip.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

namespace {

// Drops line breaks and spaces before decoding, and returns an empty string for a length that is
// no multiple of 4 or for a foreign character.
std::string base64Decode(const std::string &text)
{
    std::string clean;
    for (char c : text)
        if (c != '\r' && c != '\n' && c != ' ')
            clean += c;
    if (clean.empty() || clean.size() % 4)
        return {};
    std::vector<unsigned char> out(clean.size() / 4 * 3 + 1);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(clean.data()),
                            static_cast<int>(clean.size()));
    if (n < 0)
        return {};
    // EVP_DecodeBlock counts padding as decoded zero bytes, so each "=" takes one off: "QQ=="
    // decodes to 3 bytes, of which 1 is real.
    if (clean[clean.size() - 1] == '=')
        --n;
    if (clean[clean.size() - 2] == '=')
        --n;
    return std::string(reinterpret_cast<char *>(out.data()), n);
}

// AES-128-ECB with the key's first 16 bytes (zero-filled), zero padding.
std::string aesDecrypt(const std::string &key, const std::string &base64)
{
    unsigned char k[16] = {0};
    std::memcpy(k, key.data(), std::min<size_t>(16, key.size()));
    const std::string cipher = base64Decode(base64);
    // ECB works on whole blocks of 16 bytes, so any other length cannot be a ciphertext.
    if (cipher.empty() || cipher.size() % 16)
        return {};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, k, nullptr);
    // With padding left on, OpenSSL would look for PKCS#7 bytes at the end and fail on text filled
    // up with zeros.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::string plain(cipher.size(), '\0');
    int n = 0, m = 0;
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(&plain[0]), &n,
                      reinterpret_cast<const unsigned char *>(cipher.data()),
                      static_cast<int>(cipher.size()));
    EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(&plain[0]) + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    // Cuts the zero fill: "hello" in a block of 16 comes back as 5 characters. Text that fills its
    // last block has no zero and is returned whole.
    const size_t end = plain.find('\0');
    return end == std::string::npos ? plain : plain.substr(0, end);
}

// Reads one value from a list such as "a=1;b=2"; empty when the name is missing. A match counts at
// the start or right after a semicolon, so asking "xsid=1;sid=2" for "sid" skips the first hit and
// gives "2". A space after the semicolon prevents a match.
std::string field(const std::string &text, const std::string &name)
{
    const std::string key = name + "=";
    size_t at = 0;
    while ((at = text.find(key, at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == ';') {
            const size_t start = at + key.size();
            const size_t end = text.find(';', start);
            return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
        at += key.size();
    }
    return {};
}

// "Name: value" of a typed header, without the name.
std::string headerValue(belle_sip_message_t *message, const char *name)
{
    belle_sip_header_t *header = belle_sip_message_get_header(message, name);
    if (!header)
        return {};
    char *text = belle_sip_object_to_string(header);
    std::string value = text;
    belle_sip_free(text);
    // Cuts at the first colon, the one after the header's name, so the colon in a "<sip:...>"
    // value survives.
    const size_t colon = value.find(':');
    value = colon == std::string::npos ? value : value.substr(colon + 1);
    while (!value.empty() && value.front() == ' ')
        value.erase(0, 1);
    return value;
}

// The URI of the message's Contact header; empty without one.
std::string contactUri(belle_sip_message_t *message)
{
    auto *contact = belle_sip_message_get_header_by_type(message, belle_sip_header_contact_t);
    if (!contact)
        return {};
    char *text =
        belle_sip_uri_to_string(belle_sip_header_address_get_uri(BELLE_SIP_HEADER_ADDRESS(contact)));
    // Copied before the library's string is released. It is the bare URI, without display name,
    // angle brackets or header parameters, so it can stand in a request line.
    std::string uri = text;
    belle_sip_free(text);
    return uri;
}

// Gives up to ten decimal digits for tags, branches and Call-IDs. The ICE credentials come from
// stunlite::randomToken, which takes a length.
std::string randomToken()
{
    static std::mt19937 random(std::random_device{}());
    return std::to_string(random());
}

} // namespace

// Expands one G.711 mu-law byte to a linear sample. The bits travel inverted, and the bias 0x84 is
// added before the shift and taken off after it: 0xFF becomes 0, and 0x00 becomes -((120 + 132) *
// 128 - 132) = -32124.
int16_t ulawDecode(uint8_t value)
{
    value = ~value;
    const int sign = value & 0x80, exponent = (value >> 4) & 7, mantissa = value & 15;
    int sample = ((mantissa << 3) + 0x84) << exponent;
    sample -= 0x84;
    return static_cast<int16_t>(sign ? -sample : sample);
}

// Expands one G.711 A-law byte. Every other bit travels inverted, and here a set sign bit means
// positive. Exponent 0 has no implied leading bit, hence its own formula: 0xD5 gives 8, 0x55 gives
// -8 and 0xAA gives 504 << 6 = 32256.
int16_t alawDecode(uint8_t value)
{
    value ^= 0x55;
    const int sign = value & 0x80, exponent = (value >> 4) & 7, mantissa = value & 15;
    int sample = exponent ? ((mantissa << 4) + 0x108) << (exponent - 1) : (mantissa << 4) + 8;
    return static_cast<int16_t>(sign ? sample : -sample);
}

// State shared by the accept thread, the connection threads, the media callbacks and the test's
// thread. Code that changes a field somebody waits for does so under `lock` and notifies `changed`
// afterwards; a new waitable field needs both.
struct ConferenceBridge::Impl {
    Options options;
    // Called on the connection's thread after the 200 to a new INVITE has gone out, with no lock
    // held.
    CallAnswered answered;
    // Called on the connection's thread after the client's BYE; hanging up from this side does not
    // call it.
    CallEnded ended;
    // Atomic because setEcho() may flip it while packets arrive.
    std::atomic<bool> echo{false};
    SSL_CTX *context = nullptr;
    int listenSocket = -1;
    int listenPort = -1;
    std::atomic<bool> stop{false};
    std::thread acceptThread;
    // The accept thread alone appends, and the destructor reads the list after joining that
    // thread, so no lock is needed. Finished threads stay here until then.
    std::vector<std::thread> connections;

    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<Invite> invites;
    bool byeReceived = false;
    size_t sipBytes = 0;
    int failedHandshakes = 0;
    // Decoded samples at 8 kHz. They pile up over the bridge's whole life, so a second call adds
    // to those of the first.
    std::vector<int16_t> audio;
    int packetSamples = 0;
    int rtcpPackets = 0;
    // The status of the client's latest response, set to 0 when a request is made. Provisional
    // codes land here too, so waiters test for 200 and above.
    int lastResponse = 0;

    // The call.
    SSL *callSsl = nullptr;
    // OpenSSL doesn't allow two threads in one SSL object at a time, and the test's thread writes
    // on connections that serve() reads. One mutex covers all connections, so nothing may block
    // for long while holding it.
    std::mutex sslLock;
    std::unique_ptr<UdpMemberTransport> member;
    std::unique_ptr<SrtpTransport> srtp;
    // Header values kept for requests from this side. ourTo carries our tag and becomes their
    // From, and theirFrom becomes their To, whichever side placed the call.
    std::string callId, theirFrom, ourTo, theirContact, answerSdp;
    int cseq = 1;
    // A call of ours: the offer waiting for its answer.
    std::string pendingOffer;
    // Kept apart from cseq, which moves on with later requests, because ACK and CANCEL must repeat
    // the INVITE's number.
    int lastInviteCseq = 0;
    // A CANCEL, and the ACK of a failure, are matched to the INVITE by this branch.
    std::string inviteBranch;
    // The final status of our last INVITE and the description of the
    // client's last 200 to one.
    int inviteStatus = 0;
    std::string clientAnswer;
    std::string iceUfrag, icePwd;
    bool sendCallToClient(const std::string &fromHost);
    // An ACK or CANCEL of our last INVITE (under `lock`).
    std::string requestOnInvite(const std::string &method, const std::string &branch,
                                const std::string &to) const;

    void acceptLoop();
    void serve(int fd);
    void handle(SSL *ssl, const std::string &text);
    void handleMessage(SSL *ssl, const std::string &text);
    void onInvite(SSL *ssl, belle_sip_request_t *request);
    void send(SSL *ssl, const std::string &text);
    void sendResponse(SSL *ssl, belle_sip_request_t *request, int code,
                      const std::string &body = std::string(), const std::string &toTag = std::string(),
                      const std::vector<std::pair<std::string, std::string>> &headers = {});
    std::vector<std::string> refreshes;
    // Makes the 422 a one-time refusal, so the client's second try can go through.
    bool tooSmallSent = false;
    std::string answeredSessionExpires;
    void onRtp(uint8_t *packet, int size);
    void onRtcp(const uint8_t *packet, int size);
    // Written for each RTP packet and read when an RTCP report is answered; atomic, so neither
    // needs `lock` for it.
    std::atomic<uint32_t> lastSequence{0};
    void newMedia();
    void onInviteAnswered(SSL *ssl, belle_sip_message_t *response);
    void endMedia();
};

ConferenceBridge::ConferenceBridge(Options options, CallAnswered answered, CallEnded ended)
    : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
    d->answered = std::move(answered);
    d->ended = std::move(ended);
    d->echo = d->options.echo;
}

void ConferenceBridge::setEcho(bool echo)
{
    d->echo = echo;
}

// The order matters. Shutting the socket down wakes the accept thread; once it is joined, the list
// of connections can no longer grow and each can be joined in turn. The descriptor is closed after
// that, so no thread polls a number the system has given to something else. Media and TLS context
// go last, when no connection uses them.
ConferenceBridge::~ConferenceBridge()
{
    d->stop = true;
    if (d->listenSocket >= 0)
        shutdown(d->listenSocket, SHUT_RDWR);
    if (d->acceptThread.joinable())
        d->acceptThread.join();
    for (std::thread &t : d->connections)
        t.join();
    if (d->listenSocket >= 0)
        close(d->listenSocket);
    d->endMedia();
    SSL_CTX_free(d->context);
}

// Returns the port, or -1 when the certificate cannot be loaded or the socket cannot listen. The
// options must be settled before, as the accept thread runs from here on.
int ConferenceBridge::start()
{
    const auto certificates = d->options.tlsDir.empty() ? kc::testing::TestCertificates::instance()
                                                        : kc::testing::TestCertificates::inDir(d->options.tlsDir);
    d->context = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(d->context, certificates.certFile().c_str(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_use_PrivateKey_file(d->context, certificates.keyFile().c_str(), SSL_FILETYPE_PEM)
               != 1)
        return -1;
    d->listenSocket = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(d->listenSocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, so the system picks a free one and getsockname reads it
    // back. Bridges in parallel tests thus don't collide.
    if (bind(d->listenSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || listen(d->listenSocket, 8) != 0)
        return -1;
    socklen_t length = sizeof address;
    getsockname(d->listenSocket, reinterpret_cast<sockaddr *>(&address), &length);
    d->listenPort = ntohs(address.sin_port);
    d->acceptThread = std::thread([this] { d->acceptLoop(); });
    return d->listenPort;
}

// The count belongs to the current media transport, so it starts afresh with each call and reads 0
// when there is none.
int ConferenceBridge::iceChecks() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->member ? d->member->checksAnswered() : 0;
}

std::string ConferenceBridge::nominatedSource() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->member ? d->member->nominated() : std::string();
}

int ConferenceBridge::port() const
{
    return d->listenPort;
}

void ConferenceBridge::Impl::acceptLoop()
{
    while (!stop) {
        pollfd fd{listenSocket, POLLIN, 0};
        // Waking every 50 ms lets the loop notice `stop` even if no client ever connects.
        if (poll(&fd, 1, 50) <= 0)
            continue;
        const int client = accept(listenSocket, nullptr, nullptr);
        if (client < 0)
            continue;
        connections.emplace_back([this, client] { serve(client); });
    }
}

// Owns one connection from handshake to close. Messages are handled on this thread one after
// another, so a request is fully answered before the next one is looked at.
void ConferenceBridge::Impl::serve(int fd)
{
    SSL *ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    // Bounds each wait for bytes during the handshake to 5 seconds, so a silent client cannot hold
    // up the destructor's join forever.
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (SSL_accept(ssl) != 1) {
        // SSL_get_error also looks at the thread's error queue, so leftovers would distort the
        // verdict on a later call.
        ERR_clear_error();
        {
            std::lock_guard<std::mutex> guard(lock);
            ++failedHandshakes;
        }
        changed.notify_all();
        SSL_free(ssl);
        close(fd);
        return;
    }
    // From here on a read must return at once: it happens under sslLock, and a blocking one would
    // keep send() out until the client spoke.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string buffer;
    char chunk[8192];
    while (!stop) {
        int n;
        {
            std::lock_guard<std::mutex> guard(sslLock);
            n = SSL_read(ssl, chunk, sizeof chunk);
            if (n <= 0) {
                const int error = SSL_get_error(ssl, n);
                ERR_clear_error();
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                    break;
            }
        }
        if (n <= 0) {
            // Waits for data outside the lock, which gives senders their turn. The 20 ms also
            // limit how late `stop` is noticed.
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 20);
            continue;
        }
        buffer.append(chunk, n);
        {
            std::lock_guard<std::mutex> guard(lock);
            sipBytes += n;
        }
        // Frame by the blank line and Content-Length.
        for (;;) {
            while (buffer.compare(0, 2, "\r\n") == 0)
                buffer.erase(0, 2); // keep-alive CRLFs
            const size_t end = buffer.find("\r\n\r\n");
            if (end == std::string::npos)
                break;
            // Without a length header the body counts as empty. The names are searched with a
            // leading line break, so they match just at the start of a header line. A head of 300
            // bytes with a length of 150 needs 300 + 4 + 150 = 454 bytes in the buffer.
            size_t bodyLength = 0;
            const std::string head = buffer.substr(0, end);
            for (const char *name : {"\r\nContent-Length:", "\r\nl:", "\r\ncontent-length:"}) {
                const size_t at = head.find(name);
                if (at != std::string::npos)
                    bodyLength = std::stoul(head.substr(at + strlen(name)));
            }
            // An incomplete message stays in the buffer until the next read adds to it. The loop
            // exists for the opposite case, several messages arriving in one read.
            if (buffer.size() < end + 4 + bodyLength)
                break;
            const std::string message = buffer.substr(0, end + 4 + bodyLength);
            buffer.erase(0, message.size());
            handle(ssl, message);
        }
    }
    {
        std::lock_guard<std::mutex> guard(sslLock);
        // Cleared before the object is freed, so a later hangUp() or refresh() finds null and
        // returns false.
        if (callSsl == ssl)
            callSsl = nullptr;
    }
    SSL_free(ssl);
    close(fd);
}

// Holds sslLock until the whole message is out, so texts from two threads cannot mix on the wire.
// A lost connection ends it silently; callers notice by the missing response.
void ConferenceBridge::Impl::send(SSL *ssl, const std::string &text)
{
    std::lock_guard<std::mutex> guard(sslLock);
    size_t sent = 0;
    while (sent < text.size()) {
        // After a "want" error the next pass repeats the call with the same pointer and length, as
        // OpenSSL demands of a retried write.
        const int n = SSL_write(ssl, text.data() + sent, static_cast<int>(text.size() - sent));
        if (n > 0) {
            sent += n;
            continue;
        }
        const int error = SSL_get_error(ssl, n);
        if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Builds the response from the request, so Via, From, Call-ID and CSeq match by themselves. The
// callers give what differs: the status, an SDP body, our tag and extra headers.
void ConferenceBridge::Impl::sendResponse(SSL *ssl, belle_sip_request_t *request, int code,
                                          const std::string &body, const std::string &toTag,
                                          const std::vector<std::pair<std::string, std::string>> &headers)
{
    belle_sip_response_t *response = belle_sip_response_create_from_request(request, code);
    belle_sip_message_t *message = BELLE_SIP_MESSAGE(response);
    for (const auto &header : headers)
        belle_sip_message_add_header(message,
                                     belle_sip_header_create(header.first.c_str(), header.second.c_str()));
    const std::string method = belle_sip_request_get_method(request);
    // Session timers are agreed in the success response to an INVITE or UPDATE, so other responses
    // go without these headers.
    if (code == 200 && (method == "INVITE" || method == "UPDATE")) {
        if (!options.sessionExpires.empty()) {
            belle_sip_message_add_header(message, belle_sip_header_create("Require", "timer"));
            belle_sip_message_add_header(
                message, belle_sip_header_create("Session-Expires", options.sessionExpires.c_str()));
        }
        belle_sip_message_add_header(
            message, belle_sip_header_create("Allow", options.allowUpdate
                                                          ? "INVITE, ACK, BYE, CANCEL, UPDATE"
                                                          : "INVITE, ACK, BYE, CANCEL"));
    }
    if (!toTag.empty()) {
        auto *to = belle_sip_message_get_header_by_type(message, belle_sip_header_to_t);
        // A request inside a dialog already carries our tag in To, and that one must stay; a
        // second tag would name another dialog.
        if (to && !belle_sip_header_to_get_tag(to))
            belle_sip_header_to_set_tag(to, toTag.c_str());
    }
    // The Contact tells the client where to send its later requests, such as BYE. A 200 with a
    // body is the answer to an INVITE here.
    if (code == 200 && !body.empty()) {
        belle_sip_header_contact_t *contact = belle_sip_header_contact_new();
        belle_sip_header_address_set_uri(
            BELLE_SIP_HEADER_ADDRESS(contact),
            belle_sip_uri_parse(("sip:bridge@127.0.0.1:" + std::to_string(listenPort)
                                 + ";transport=tls")
                                    .c_str()));
        belle_sip_message_add_header(message, BELLE_SIP_HEADER(contact));
    }
    if (!body.empty()) {
        belle_sip_message_add_header(
            message, BELLE_SIP_HEADER(belle_sip_header_content_type_create("application", "sdp")));
        belle_sip_message_add_header(
            message, BELLE_SIP_HEADER(belle_sip_header_content_length_create(body.size())));
        belle_sip_message_set_body(message, body.data(), body.size());
    } else {
        belle_sip_message_add_header(message,
                                     BELLE_SIP_HEADER(belle_sip_header_content_length_create(0)));
    }
    // belle-sip writes the head only; the body follows it.
    char *text = belle_sip_object_to_string(response);
    send(ssl, std::string(text) + body);
    belle_sip_free(text);
    // Keeps To with our tag as the identity for later requests from this side. It is read from the
    // finished message, before the reference is given up.
    if (code >= 200 && belle_sip_request_get_method(request) == std::string("INVITE")) {
        std::lock_guard<std::mutex> guard(lock);
        ourTo = headerValue(message, "To");
    }
    belle_sip_object_unref(response);
}

void ConferenceBridge::Impl::handle(SSL *ssl, const std::string &text)
{
    // belle-sip's objects made on this thread are released with the pool.
    belle_sip_object_pool_t *pool = belle_sip_object_pool_push();
    handleMessage(ssl, text);
    belle_sip_object_unref(pool);
}

// Sorts one complete message. Responses update the state of our own requests and wake the waiters;
// requests are answered here or in onInvite(). Text that doesn't parse is dropped without a reply.
void ConferenceBridge::Impl::handleMessage(SSL *ssl, const std::string &text)
{
    belle_sip_message_t *message = belle_sip_message_parse(text.c_str());
    if (!message)
        return;
    belle_sip_object_ref(message);
    // The parser reads the head only; the body follows the blank line.
    const size_t head = text.find("\r\n\r\n");
    if (head != std::string::npos && head + 4 < text.size())
        belle_sip_message_set_body(message, text.data() + head + 4, text.size() - head - 4);
    if (BELLE_SIP_OBJECT_IS_INSTANCE_OF(message, belle_sip_response_t)) {
        const int code = belle_sip_response_get_status_code(BELLE_SIP_RESPONSE(message));
        // A response doesn't say what it answers except through the method in CSeq.
        const bool toInvite = headerValue(message, "CSeq").find("INVITE") != std::string::npos;
        if (toInvite && code >= 200) {
            std::lock_guard<std::mutex> guard(lock);
            inviteStatus = code;
        }
        if (toInvite && code >= 300) {
            // The INVITE's transaction ACKs a failure, with the INVITE's branch.
            std::string ack;
            {
                std::lock_guard<std::mutex> guard(lock);
                // To is taken from the response because the client has added its tag there, and
                // the ACK must carry it.
                ack = requestOnInvite("ACK", inviteBranch, headerValue(message, "To"));
            }
            send(ssl, ack);
        }
        if (code == 200 && toInvite) {
            {
                std::lock_guard<std::mutex> guard(lock);
                answeredSessionExpires = headerValue(message, "Session-Expires");
                const char *body = belle_sip_message_get_body(message);
                clientAnswer = body ? std::string(body, belle_sip_message_get_body_size(message))
                                    : std::string();
            }
            onInviteAnswered(ssl, message);
        }
        {
            // Stored after the handling of a 200, so a waiter on lastResponse finds the client's
            // answer and Session-Expires already in place.
            std::lock_guard<std::mutex> guard(lock);
            lastResponse = belle_sip_response_get_status_code(BELLE_SIP_RESPONSE(message));
        }
        changed.notify_all();
        belle_sip_object_unref(message);
        return;
    }
    belle_sip_request_t *request = BELLE_SIP_REQUEST(message);
    const std::string method = belle_sip_request_get_method(request);
    if (method == "INVITE") {
        onInvite(ssl, request);
    } else if (method == "BYE") {
        // The response goes first, then the media is taken down, and the flag comes last. When
        // waitForBye() returns true, the transports are therefore gone.
        sendResponse(ssl, request, 200);
        endMedia();
        {
            std::lock_guard<std::mutex> guard(lock);
            byeReceived = true;
        }
        changed.notify_all();
        if (ended)
            ended();
    } else if (method == "UPDATE") {
        {
            // An UPDATE counts as a session refresh: it is noted and confirmed, and the media
            // stays as it was.
            std::lock_guard<std::mutex> guard(lock);
            refreshes.push_back(method);
        }
        sendResponse(ssl, request, 200);
        changed.notify_all();
    } else if (method != "ACK") {
        // onInvite() has sent its final response before this thread reads the next message, so a
        // CANCEL finds nothing left to stop and is just confirmed. An ACK never gets a response in
        // SIP.
        sendResponse(ssl, request, method == "CANCEL" ? 200 : 405);
    }
    belle_sip_object_unref(message);
}

// Takes an INVITE through to its final response. The details are recorded first, then come the
// configured refusals, then a refresh is answered from the stored description. Just a new call
// that passes all of this gets new media and a negotiated answer.
void ConferenceBridge::Impl::onInvite(SSL *ssl, belle_sip_request_t *request)
{
    belle_sip_message_t *message = BELLE_SIP_MESSAGE(request);
    Invite invite;
    char *uri = belle_sip_uri_to_string(belle_sip_request_get_uri(request));
    invite.requestUri = uri;
    belle_sip_free(uri);
    invite.conferenceInfo = headerValue(message, "X-Conference-Info");
    invite.sid = field(invite.conferenceInfo, "sid");
    invite.apin = field(invite.conferenceInfo, "apin");
    invite.info = field(invite.conferenceInfo, "info");
    // Empty when the info field is missing, is no valid base64 or is no whole number of cipher
    // blocks.
    invite.decryptedInfo = aesDecrypt(options.secretKey, invite.info);
    invite.userAgent = headerValue(message, "User-Agent");
    invite.sessionExpires = headerValue(message, "Session-Expires");
    invite.minSe = headerValue(message, "Min-SE");
    const char *body = belle_sip_message_get_body(message);
    invite.offer = body ? std::string(body, belle_sip_message_get_body_size(message)) : "";
    // A tag in To marks a request inside an existing dialog; the first INVITE of a call has none.
    const bool reinvite = !headerValue(message, "To").empty()
                          && headerValue(message, "To").find("tag=") != std::string::npos;
    sendResponse(ssl, request, 100);
    // Recorded before any refusal, so tests see refused calls as well. A client that tries again
    // after a 422 leaves two entries.
    if (!reinvite) {
        std::lock_guard<std::mutex> guard(lock);
        invites.push_back(invite);
    }
    changed.notify_all();
    if (options.refuseWith && !reinvite) {
        sendResponse(ssl, request, options.refuseWith, std::string(), randomToken());
        return;
    }
    // Min-SE names the shortest interval accepted: with 1800, a client asking for 90 should come
    // back with at least 1800. That second INVITE passes, thanks to the flag.
    if (options.tooSmallMinSe && !reinvite && !tooSmallSent) {
        tooSmallSent = true;
        sendResponse(ssl, request, 422, std::string(), randomToken(),
                     {{"Min-SE", std::to_string(options.tooSmallMinSe)}});
        return;
    }
    SdpSession offer;
    if (!SdpSession::parse(invite.offer, offer) || offer.media.empty()) {
        sendResponse(ssl, request, 488, std::string(), randomToken());
        return;
    }
    if (reinvite) {
        // A refresh from the client: the session goes on unchanged.
        std::string answerText;
        {
            std::lock_guard<std::mutex> guard(lock);
            // The stored description goes out again as the answer and the transports aren't
            // touched, so keys and ports stay valid. After restartIce() it holds the new
            // credentials.
            refreshes.push_back("INVITE");
            answerText = answerSdp;
        }
        sendResponse(ssl, request, 200, answerText);
        changed.notify_all();
        return;
    }
    if (!reinvite) {
        newMedia();
        // newMedia() reports failure by leaving srtp empty.
        if (!srtp) {
            sendResponse(ssl, request, 500, std::string(), randomToken());
            return;
        }
        const SdpConnection &connection = sdpConnection(offer, 0);
        const MediaAddress remote{connection.address, offer.media[0].port, false};
        MediaAddress remoteRtcp = remote;
        // Without multiplexing, RTCP uses the next port unless the offer names one: RTP on 4000
        // means 4001, while "a=rtcp:5007 IN IP4 ..." means 5007, as atoi stops at the space.
        if (!options.rtcpMux) {
            remoteRtcp.port += 1;
            if (const SdpAttribute *rtcp = offer.media[0].find("rtcp"))
                remoteRtcp.port = std::atoi(rtcp->value.c_str());
        }
        member->setRemote(remote);
        member->setRemoteRtcp(remoteRtcp);
        srtp->attach(
            remote, remoteRtcp, [this](uint8_t *p, int n) { onRtp(p, n); },
            [this](uint8_t *p, int n) { onRtcp(p, n); });
    }
    SdpSession answer;
    answer.origin.address = "127.0.0.1";
    answer.connection.address = "127.0.0.1";
    SdpMedia audio;
    audio.port = member->port();
    // Format 0 is PCMU, and the answer names nothing else, whatever the offer lists.
    audio.formats = {"0"};
    audio.add("rtpmap", "0 PCMU/8000");
    // Multiplexing needs both sides; otherwise the answer names the second port.
    if (offer.media[0].find("rtcp-mux") && options.rtcpMux)
        audio.add("rtcp-mux");
    else
        audio.add("rtcp", std::to_string(member->rtcpPort()));
    audio.add("sendrecv");
    // ICE attributes answer an offer that has them. Both candidates name the same loopback host;
    // component 2, for RTCP, has the priority lower by one and is left out when RTCP shares the
    // RTP port.
    if (options.iceLite && offer.media[0].find("ice-ufrag")) {
        answer.attributes.push_back({"ice-lite", ""});
        audio.add("ice-ufrag", iceUfrag);
        audio.add("ice-pwd", icePwd);
        audio.add("candidate", "1 1 UDP 2130706431 127.0.0.1 " + std::to_string(member->port())
                                   + " typ host");
        if (!audio.find("rtcp-mux"))
            audio.add("candidate", "1 2 UDP 2130706430 127.0.0.1 "
                                       + std::to_string(member->rtcpPort()) + " typ host");
    }
    answer.media = {audio};
    // Each step runs if the one before returned 0. encodeSdp() works on the answer itself, so it
    // must come before mediaStart() and before the answer is turned into text.
    int status = srtp->mediaCreate(&offer, 0);
    if (status == 0)
        status = srtp->encodeSdp(answer, &offer, 0);
    if (status == 0)
        status = srtp->mediaStart(answer, offer, 0);
    if (status != 0) {
        sendResponse(ssl, request, 488, std::string(), randomToken());
        return;
    }
    {
        // The dialog is stored once the media has started and before the 200 leaves, so an
        // immediate refresh() or hangUp() from the test finds it complete.
        std::lock_guard<std::mutex> guard(lock);
        callSsl = ssl;
        callId = headerValue(message, "Call-ID");
        theirFrom = headerValue(message, "From");
        theirContact = contactUri(message);
        answerSdp = answer.toString();
    }
    sendResponse(ssl, request, 200, answer.toString(), randomToken());
    // The callback runs without `lock`, so it may call the bridge's own getters.
    if (!reinvite && answered)
        answered(invite);
}

// Replaces the media transports for a new call. The old pair goes first, and member and srtp stay
// empty if the new pair cannot be made; callers must test srtp.
void ConferenceBridge::Impl::newMedia()
{
    endMedia();
    auto newMember = std::make_unique<UdpMemberTransport>(!options.rtcpMux);
    newMember->acceptFrom = options.acceptMediaFrom;
    if (options.iceLite) {
        // Fresh for each call. ICE asks for at least 4 characters in the fragment and 22 in the
        // password.
        iceUfrag = stunlite::randomToken(8);
        icePwd = stunlite::randomToken(24);
        newMember->setIceLite(iceUfrag, icePwd);
    }
    if (options.dropDtls)
        newMember->dropIncoming = [](const uint8_t *p, int n) {
            // DTLS records start with a byte from 20 to 63. STUN starts with 0 to 3 and RTP with
            // 128 to 191, so ICE still works while the DTLS handshake never gets through.
            return n > 0 && p[0] >= 20 && p[0] <= 63;
        };
    SrtpSetting setting;
    pjmedia_srtp_setting_default(&setting);
    // Mandatory, so that a call without encryption is not agreed to. One keying method is listed,
    // which makes a mismatch with the client show up as a failed call.
    setting.use = PJMEDIA_SRTP_MANDATORY;
    // `member` owns the inner transport; if the SRTP layer closed it as well, it would be torn
    // down twice.
    setting.closeMemberTp = false;
    setting.keying = {options.keying == Keying::Dtls ? PJMEDIA_SRTP_KEYING_DTLS_SRTP
                                                     : PJMEDIA_SRTP_KEYING_SDES};
    std::unique_ptr<SrtpTransport> newSrtp;
    if (SrtpTransport::create(newMember.get(), &setting, &newSrtp) != 0)
        return;
    // The finished pair is put in place under the lock, so the getters see the old state or the
    // new one.
    std::lock_guard<std::mutex> guard(lock);
    member = std::move(newMember);
    srtp = std::move(newSrtp);
}

// Completes a call placed by sendCallToClient(): sends the ACK, then starts the media with the
// client's answer.
void ConferenceBridge::Impl::onInviteAnswered(SSL *ssl, belle_sip_message_t *response)
{
    std::string offerText;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Taking the offer out marks the call as answered, so the media is started once.
        offerText = pendingOffer;
        pendingOffer.clear();
    }
    if (offerText.empty())
        return; // the answer to a refresh, or a repeated 200
    const std::string contact = contactUri(response);
    std::string ack;
    {
        std::lock_guard<std::mutex> guard(lock);
        // To in the response now has the client's tag, without which a later BYE would not match
        // the dialog.
        theirFrom = headerValue(response, "To");
        theirContact = contact;
        // The ACK of a 200 is a transaction of its own and needs a new branch, while its number
        // stays the INVITE's.
        ack = requestOnInvite("ACK", "z9hG4bK" + randomToken(), theirFrom);
    }
    // Sent before the answer is examined, so the client's side of the dialog is confirmed even
    // when its description is of no use.
    send(ssl, ack);
    const char *body = belle_sip_message_get_body(response);
    SdpSession answer, offer;
    if (!body || !SdpSession::parse(std::string(body, belle_sip_message_get_body_size(response)), answer)
        || !SdpSession::parse(offerText, offer) || answer.media.empty() || !srtp)
        return;
    const SdpConnection &connection = sdpConnection(answer, 0);
    member->setRemote({connection.address, answer.media[0].port, false});
    // Our own description comes first and the client's second; here ours is the offer, whereas in
    // onInvite() it is the answer.
    srtp->mediaStart(offer, answer, 0);
    std::lock_guard<std::mutex> guard(lock);
    // From now on our offer is the description that refresh() and restartIce() build on.
    answerSdp = offerText;
}

// Answers every sender report with a receiver report at once (RFC 3550
// §6.4.2), so the caller can measure the round trip from LSR and DLSR.
void ConferenceBridge::Impl::onRtcp(const uint8_t *packet, int size)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        ++rtcpPackets;
    }
    for (int offset = 0; offset + 4 <= size;) {
        // The length field counts 32-bit words less one: 6 means 28 bytes. One datagram can hold
        // several RTCP packets, and this is the way to the next.
        const int length = ((packet[offset + 2] << 8) | packet[offset + 3]) * 4 + 4;
        // Type 200 is a sender report. It takes 28 bytes for header, SSRC and sender information,
        // and must lie fully inside the datagram before its fields are read.
        if (packet[offset + 1] == 200 && length >= 28 && offset + length <= size && srtp) {
            // Version 2 with one report block, type 201, and a length of 7, meaning 8 words or 32
            // bytes. The last four bytes are our SSRC, the same that echoed audio carries. Loss
            // and jitter stay 0.
            uint8_t report[32] = {0x81, 201, 0, 7, 0xDE, 0xAD, 0xBE, 0xEF};
            std::memcpy(report + 8, packet + offset + 4, 4);   // the sender's SSRC
            const uint32_t sequence = lastSequence;
            // The highest sequence number seen goes in the low half of its field; the cycle count
            // above it stays 0.
            report[18] = uint8_t(sequence >> 8);
            report[19] = uint8_t(sequence);
            std::memcpy(report + 24, packet + offset + 10, 4); // LSR: middle of the NTP time
            // DLSR in 1/65536 s: answered at once, but not 0, which means "no SR seen".
            report[31] = 1;
            srtp->sendRtcp(report, sizeof report);
        }
        if (length <= 0)
            break;
        offset += length;
    }
}

// Collects G.711 audio and sends it back when echo is on. Packets shorter than the fixed header of
// 12 bytes are ignored.
void ConferenceBridge::Impl::onRtp(uint8_t *packet, int size)
{
    if (size < 12)
        return;
    // Noted before the payload type is checked, so the receiver reports cover packets that aren't
    // decoded as well.
    lastSequence = (packet[2] << 8) | packet[3];
    const int pt = packet[1] & 0x7F;
    const int csrc = packet[0] & 15;
    // Each contributing source adds 4 bytes to the header: with 2 of them the payload starts at
    // byte 20.
    const int header = 12 + 4 * csrc;
    // Payload type 0 is mu-law and 8 is A-law; others are dropped, and so is a packet without
    // payload.
    if ((pt != 0 && pt != 8) || size <= header)
        return;
    {
        std::lock_guard<std::mutex> guard(lock);
        for (int i = header; i < size; ++i)
            audio.push_back(pt == 0 ? ulawDecode(packet[i]) : alawDecode(packet[i]));
        // G.711 has one byte per sample, so a packet of 172 bytes holds 160 samples, or 20 ms at 8
        // kHz.
        packetSamples = size - header;
    }
    changed.notify_all();
    if (echo && srtp) {
        std::vector<uint8_t> copy(packet, packet + size);
        // The echo gets an SSRC of its own, as the client would otherwise see its own source
        // coming back. Sequence number and timestamp are kept, so the stream stays in order.
        copy[8] = 0xDE, copy[9] = 0xAD, copy[10] = 0xBE, copy[11] = 0xEF;
        srtp->sendRtp(copy.data(), size);
    }
}

// Takes the transports out under the lock but ends them outside it. The receive callbacks take the
// same lock, so waiting for their thread while holding it could deadlock. Without a call it does
// nothing, so it can be repeated.
void ConferenceBridge::Impl::endMedia()
{
    std::unique_ptr<SrtpTransport> oldSrtp;
    std::unique_ptr<UdpMemberTransport> oldMember;
    {
        std::lock_guard<std::mutex> guard(lock);
        oldSrtp = std::move(srtp);
        oldMember = std::move(member);
    }
    // The member's receive thread ends first: nothing reaches a gone transport.
    if (oldMember)
        oldMember->detach();
    oldMember.reset();
    oldSrtp.reset();
}

// The predicate runs with `lock` held: it can read the fields directly but must not call a getter,
// which would lock again. On a timeout the result is the predicate's last value.
template <typename Predicate>
static bool waitFor(ConferenceBridge::Impl &d, int timeoutMs, Predicate predicate)
{
    std::unique_lock<std::mutex> guard(d.lock);
    return d.changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), predicate);
}

// Hands out the first INVITE the bridge ever received and doesn't remove it, so a second call
// returns at once with the same one. Use receivedInvites() for later ones. The pointer may be
// null.
bool ConferenceBridge::waitForInvite(Invite *invite, int timeoutMs)
{
    const bool got = waitFor(*d, timeoutMs, [this] { return !d->invites.empty(); });
    if (got && invite) {
        std::lock_guard<std::mutex> guard(d->lock);
        *invite = d->invites.front();
    }
    return got;
}

std::vector<ConferenceBridge::Invite> ConferenceBridge::receivedInvites() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->invites;
}

bool ConferenceBridge::waitForBye(int timeoutMs)
{
    // The flag is never reset, so after one BYE this is true at once for later calls too.
    return waitFor(*d, timeoutMs, [this] { return d->byeReceived; });
}

bool ConferenceBridge::waitForAudioMs(int ms, int timeoutMs)
{
    // At 8 kHz a millisecond is 8 samples, so 500 ms are reached at 4000. The count includes the
    // audio of earlier calls.
    return waitFor(*d, timeoutMs, [this, ms] { return d->audio.size() >= size_t(ms) * 8; });
}

// Polls every 20 ms, because the SRTP layer becomes active without notifying `changed`.
bool ConferenceBridge::waitForSrtp(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> guard(d->lock);
            if (d->srtp && d->srtp->info().active)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Taken from the last G.711 packet; 0 before the first.
int ConferenceBridge::lastPacketSamples() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->packetSamples;
}

std::vector<int16_t> ConferenceBridge::receivedAudio() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->audio;
}

// Counts datagrams, so a compound of several RTCP packets adds one.
int ConferenceBridge::receivedRtcp() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->rtcpPackets;
}

// The method names in order of arrival, from INVITEs inside a dialog and from UPDATEs.
std::vector<std::string> ConferenceBridge::refreshesReceived() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->refreshes;
}

// What the client put in its last 200 to an INVITE from this side; empty if it sent no such
// header.
std::string ConferenceBridge::answeredSessionExpires() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->answeredSessionExpires;
}

// Counts after decryption, keep-alive line breaks included, so a test can tell that an idle client
// still sends.
size_t ConferenceBridge::sipBytesReceived() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->sipBytes;
}

int ConferenceBridge::handshakesFailed() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->failedHandshakes;
}

// Writes a request from this side inside the current dialog. It takes `lock` itself, so a caller
// that already holds it would deadlock.
static std::string inDialogRequest(ConferenceBridge::Impl &d, const std::string &method,
                                   const std::string &body)
{
    std::lock_guard<std::mutex> guard(d.lock);
    std::string text = method + " " + d.theirContact + " SIP/2.0\r\n";
    text += "Via: SIP/2.0/TLS 127.0.0.1:" + std::to_string(d.listenPort) + ";branch=z9hG4bK"
            + randomToken() + ";rport\r\n";
    text += "Max-Forwards: 70\r\n";
    text += "From: " + d.ourTo + "\r\n";
    text += "To: " + d.theirFrom + "\r\n";
    text += "Call-ID: " + d.callId + "\r\n";
    // cseq starts at 1 and is raised first, so the first such request carries 2. Numbers must rise
    // within a dialog.
    text += "CSeq: " + std::to_string(++d.cseq) + " " + method + "\r\n";
    text += "Contact: <sip:bridge@127.0.0.1:" + std::to_string(d.listenPort) + ";transport=tls>\r\n";
    // atoi drops any parameters: "1800;refresher=uas" becomes 1800, and refresher=uac then names
    // this side, the sender of the request.
    if (method == "INVITE" && !d.options.sessionExpires.empty())
        text += "Session-Expires: " + std::to_string(std::atoi(d.options.sessionExpires.c_str()))
                + ";refresher=uac\r\n";
    if (!body.empty())
        text += "Content-Type: application/sdp\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // Cleared before the text can be sent, so a waiter cannot take an earlier 200 for the response
    // to this request.
    d.lastResponse = 0;
    return text;
}

// Sends the BYE without waiting for its response. The media stays until the next call or the
// destructor, and the connection can carry a further callClient().
bool ConferenceBridge::hangUp()
{
    SSL *ssl;
    {
        std::lock_guard<std::mutex> guard(d->lock);
        ssl = d->callSsl;
    }
    if (!ssl)
        return false;
    d->send(ssl, inDialogRequest(*d, "BYE", std::string()));
    return true;
}

// The caller must hold `lock`. Branch and To are arguments because they differ: the INVITE's
// branch for a CANCEL or the ACK of a failure, a new one for the ACK of a 200.
std::string ConferenceBridge::Impl::requestOnInvite(const std::string &method,
                                                   const std::string &branch,
                                                   const std::string &to) const
{
    std::string text = method + " " + theirContact + " SIP/2.0\r\n";
    text += "Via: SIP/2.0/TLS 127.0.0.1:" + std::to_string(listenPort) + ";branch=" + branch
            + ";rport\r\n";
    text += "Max-Forwards: 70\r\nFrom: " + ourTo + "\r\nTo: " + to + "\r\n";
    text += "Call-ID: " + callId + "\r\nCSeq: " + std::to_string(lastInviteCseq) + " " + method
            + "\r\nContent-Length: 0\r\n\r\n";
    return text;
}

// Places a call over the connection the client opened. It returns once the INVITE is handed to
// send(); the response is handled on the connection's thread.
bool ConferenceBridge::Impl::sendCallToClient(const std::string &fromHost)
{
    SSL *ssl;
    std::string contact;
    {
        std::lock_guard<std::mutex> guard(lock);
        ssl = callSsl;
        contact = theirContact;
    }
    // Both come from an earlier call by the client; without one there is no way to reach it.
    if (!ssl || contact.empty())
        return false;
    newMedia();
    if (!srtp)
        return false;
    // The client's address is unknown until it answers, so the addresses are empty here and
    // onInviteAnswered() sets the real one.
    srtp->attach(
        MediaAddress(), MediaAddress(), [this](uint8_t *p, int n) { onRtp(p, n); },
        [this](uint8_t *p, int n) { onRtcp(p, n); });
    SdpSession offer;
    offer.origin.address = "127.0.0.1";
    offer.connection.address = "127.0.0.1";
    SdpMedia audio;
    audio.port = member->port();
    audio.formats = {"0"};
    audio.add("rtpmap", "0 PCMU/8000");
    audio.add("rtcp-mux");
    audio.add("sendrecv");
    if (options.iceLite) {
        offer.attributes.push_back({"ice-lite", ""});
        audio.add("ice-ufrag", iceUfrag);
        audio.add("ice-pwd", icePwd);
        audio.add("candidate",
                  "1 1 UDP 2130706431 127.0.0.1 " + std::to_string(member->port()) + " typ host");
    }
    offer.media = {audio};
    // There is no description from the client yet, hence the null pointers. encodeSdp() must run
    // before the offer is turned into text below.
    if (srtp->mediaCreate(nullptr, 0) != 0 || srtp->encodeSdp(offer, nullptr, 0) != 0)
        return false;
    const std::string sdp = offer.toString();
    std::string text;
    {
        // All of this must be in place before the INVITE leaves, since the response is handled on
        // another thread. A new Call-ID and a new tag make it a dialog of its own, and To has no
        // tag until the client adds one.
        std::lock_guard<std::mutex> guard(lock);
        callId = randomToken() + "@bridge";
        ourTo = "<sip:bridge@" + fromHost + ">;tag=" + randomToken();
        theirFrom = "<" + contact + ">";
        pendingOffer = sdp;
        lastInviteCseq = ++cseq;
        lastResponse = 0;
        inviteStatus = 0;
        inviteBranch = "z9hG4bK" + randomToken();
        text = "INVITE " + contact + " SIP/2.0\r\n";
        text += "Via: SIP/2.0/TLS 127.0.0.1:" + std::to_string(listenPort) + ";branch="
                + inviteBranch + ";rport\r\n";
        text += "Max-Forwards: 70\r\nFrom: " + ourTo + "\r\nTo: " + theirFrom + "\r\n";
        text += "Call-ID: " + callId + "\r\nCSeq: " + std::to_string(lastInviteCseq)
                + " INVITE\r\n";
        text += "Contact: <sip:bridge@127.0.0.1:" + std::to_string(listenPort)
                + ";transport=tls>\r\n";
        if (!options.sessionExpires.empty())
            text += "Supported: timer\r\nSession-Expires: " + options.sessionExpires + "\r\n";
        text += "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size())
                + "\r\n\r\n" + sdp;
    }
    // Sent after `lock` is released, as a slow connection can hold send() for a while.
    send(ssl, text);
    return true;
}

// Blocks until the client accepts or refuses, and is true for a 200 alone. A client that keeps
// ringing past the timeout gives false.
bool ConferenceBridge::callClient(const std::string &fromHost, int timeoutMs)
{
    return d->sendCallToClient(fromHost)
           && waitFor(*d, timeoutMs, [this] { return d->inviteStatus >= 200; })
           && d->inviteStatus == 200;
}

// Returns the final status of the INVITE: 487 when the CANCEL was in time, 200 when the client had
// already accepted, and 0 when no call could be placed or no final response came.
int ConferenceBridge::callClientAndCancel(const std::string &fromHost, int cancelAfterMs,
                                          int timeoutMs)
{
    if (!d->sendCallToClient(fromHost))
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(cancelAfterMs));
    SSL *ssl;
    std::string text;
    {
        std::lock_guard<std::mutex> guard(d->lock);
        ssl = d->callSsl;
        // A CANCEL repeats the INVITE's Via, From, To, Call-ID and CSeq number.
        text = d->requestOnInvite("CANCEL", d->inviteBranch, d->theirFrom);
    }
    d->send(ssl, text);
    // The wait is for the response to the INVITE; the 200 to the CANCEL itself doesn't touch
    // inviteStatus.
    waitFor(*d, timeoutMs, [this] { return d->inviteStatus >= 200; });
    std::lock_guard<std::mutex> guard(d->lock);
    return d->inviteStatus;
}

std::string ConferenceBridge::clientAnswer() const
{
    std::lock_guard<std::mutex> guard(d->lock);
    return d->clientAnswer;
}

// Sends an INVITE with new ICE credentials inside the running call. False without a call, on a
// timeout, or when the client's final response isn't a 200.
bool ConferenceBridge::restartIce(int timeoutMs)
{
    SSL *ssl;
    SdpSession description;
    {
        std::lock_guard<std::mutex> guard(d->lock);
        ssl = d->callSsl;
        if (!ssl || !d->member || !SdpSession::parse(d->answerSdp, description)
            || description.media.empty())
            return false;
        d->iceUfrag = stunlite::randomToken(8);
        d->icePwd = stunlite::randomToken(24);
        // The transport learns the credentials before the client does, so its first checks with
        // them can already be answered.
        d->member->setIceLite(d->iceUfrag, d->icePwd);
        SdpMedia &audio = description.media[0];
        // A changed fragment and password are what tells the peer to restart ICE. The old ones
        // must go, or the description would hold two sets.
        audio.removeAll("ice-ufrag");
        audio.removeAll("ice-pwd");
        audio.add("ice-ufrag", d->iceUfrag);
        audio.add("ice-pwd", d->icePwd);
        // Stored so that the next refresh() repeats these credentials; the old ones would look
        // like one more restart.
        d->answerSdp = description.toString();
    }
    d->send(ssl, inDialogRequest(*d, "INVITE", description.toString()));
    return waitFor(*d, timeoutMs, [this] { return d->lastResponse >= 200; })
           && d->lastResponse == 200;
}

// Repeats the current description unchanged, so the client sees a session refresh and no new
// negotiation. The result is as for restartIce().
bool ConferenceBridge::refresh(int timeoutMs)
{
    SSL *ssl;
    std::string sdp;
    {
        std::lock_guard<std::mutex> guard(d->lock);
        ssl = d->callSsl;
        sdp = d->answerSdp;
    }
    if (!ssl)
        return false;
    d->send(ssl, inDialogRequest(*d, "INVITE", sdp));
    return waitFor(*d, timeoutMs, [this] { return d->lastResponse >= 200; })
           && d->lastResponse == 200;
}
