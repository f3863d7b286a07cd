#pragma once

#include <cstdint>
#include <string>
#include <vector>

// baresip (Debian baresip-core) as an independent SIP user agent for tests:
// it listens for SIP over TLS on 127.0.0.1 with a certificate of the test CA
// in `dir`, auto-answers calls to user "test", sends a sine tone and records
// what it decodes (sndfile module). Start it inside a private network.
class BaresipPeer {
public:
    struct Options {
        std::string mediaEncryption = "dtls_srtp"; // or "srtp-mand"
        int toneHz = 440;
    };

    BaresipPeer(std::string dir, Options options);
    ~BaresipPeer();

    // Writes the configuration and starts the program; false when it did not
    // come up within a few seconds.
    bool start();
    void stop();
    int port() const { return m_port; }
    std::string caFile() const;
    std::string log() const;
    // The received (decoded) audio of the last call, 8 kHz mono; empty until
    // baresip has closed the call's recording.
    std::vector<int16_t> receivedAudio(int *rate) const;

private:
    std::string m_dir;
    Options m_options;
    int m_port = 0;
    int m_pid = -1;
};
