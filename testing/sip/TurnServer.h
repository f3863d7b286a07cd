#pragma once

#include <string>

// coturn's turnserver (Debian coturn) as the STUN and TURN server of a test:
// listens on 127.0.0.1 for UDP and TCP with long-term credentials, relays
// from `relayIp` (a second loopback address, so that a peer can tell relayed
// packets from direct ones) and writes its log into `dir`. No TLS.
class TurnServer {
public:
    struct Options {
        std::string user = "kelmora";
        std::string password = "turn-secret";
        std::string realm = "kelmora.test";
        std::string relayIp = "127.0.0.2";
    };

    TurnServer(std::string dir, Options options);
    ~TurnServer();

    // Starts the program; false when it is not installed or did not come up.
    bool start();
    void stop();
    int port() const { return m_port; }
    // "127.0.0.1:<port>"
    std::string address() const;
    std::string log() const;
    // Allocations the server granted, and Binding requests it answered,
    // as its log shows them.
    int allocations() const;
    int bindings() const;

    static bool installed();

private:
    std::string m_dir;
    Options m_options;
    int m_port = 0;
    int m_pid = -1;
};
