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
        bool echo = false;      // answer and send the received audio back (echo module)
        std::string sourceFile{}; // a wave file as the audio source instead of the tone
        std::string dial{};     // a URI to call once started
        bool rtcpMux = true;    // false: RTCP on its own port (and its own DTLS)
    };

    BaresipPeer(std::string dir, Options options);
    ~BaresipPeer();

    // Writes the configuration and starts the program; false when it did not
    // come up within a few seconds.
    bool start();
    void stop();
    int port() const { return m_port; }
    int pid() const { return m_pid; }
    // The sent (encoded) audio of the last call, like receivedAudio.
    std::vector<int16_t> sentAudio(int *rate) const;
    std::string caFile() const;
    std::string log() const;
    // The received (decoded) audio of the last call, 8 kHz mono; empty until
    // baresip has closed the call's recording.
    std::vector<int16_t> receivedAudio(int *rate) const;

private:
    std::vector<int16_t> dump(const char *suffix, int *rate) const;

    std::string m_dir;
    Options m_options;
    int m_port = 0;
    int m_pid = -1;
};
