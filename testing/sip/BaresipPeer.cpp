/*
 * Runs the baresip program as a child process and reads back what it logged and recorded. start()
 * fills the directory with certificates, a config and an accounts file, spawns the program and
 * polls until it takes connections. Everything passes through that directory: the log shows
 * readiness, and the recordings under snd become sample vectors. The process id is kept for
 * stop(), which the destructor also calls.
 */
#include "BaresipPeer.h"

#include "PrivateNetwork.h"
#include "TestCertificates.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Tries the bind and closes the socket at once, so the answer holds for that moment and nothing
// stays reserved.
bool canBind(int type, int port)
{
    const int fd = socket(AF_INET, type, 0);
    const sockaddr_in address = loopback(port);
    const bool ok = bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// A port whose UDP and TCP and the next TCP port are free: baresip's SIP
// listens on UDP and TCP at the port and on TLS at the port + 1.
int freeSipPort()
{
    // The process id sets the first candidate, so test programs running side by side begin at
    // different ports: pid 45002 starts at 25002. Each candidate needs its successor too, hence
    // the step of 2. The result is -1 when no candidate below 65000 fits.
    for (int port = 20000 + getpid() % 20000; port < 65000; port += 2)
        if (canBind(SOCK_DGRAM, port) && canBind(SOCK_STREAM, port)
            && canBind(SOCK_STREAM, port + 1))
            return port;
    return -1;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool listening(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

} // namespace

BaresipPeer::BaresipPeer(std::string dir, Options options)
    : m_dir(std::move(dir)), m_options(std::move(options))
{
}

BaresipPeer::~BaresipPeer()
{
    stop();
}

std::string BaresipPeer::caFile() const
{
    return m_dir + "/ca.pem";
}

std::string BaresipPeer::log() const
{
    return readFile(m_dir + "/baresip.log");
}

bool BaresipPeer::start()
{
    std::filesystem::create_directories(m_dir + "/snd");
    const auto certificates = kc::testing::TestCertificates::generate(m_dir);
    {
        // sip_certificate names a single file, so certificate and key are joined. The block closes
        // the stream, which puts the text on disk before baresip starts.
        std::ofstream both(m_dir + "/both.pem");
        both << readFile(certificates.certFile()) << readFile(certificates.keyFile());
    }
    const int sipPort = freeSipPort();
    m_port = sipPort + 1; // TLS
    std::ofstream config(m_dir + "/config");
    config << "poll_method epoll\n"
           << "sip_listen 127.0.0.1:" << sipPort << "\n"
           << "sip_certificate " << m_dir << "/both.pem\n"
           << "module_path /usr/lib/baresip/modules\n"
           << "module g711.so\nmodule ausine.so\nmodule sndfile.so\n"
           << "module srtp.so\nmodule dtls_srtp.so\n"
           << "module_app account.so\n"
           << (m_options.echo ? "module aubridge.so\nmodule_app echo.so\n" : "")
           << (m_options.dial.empty() ? "" : "module_app menu.so\n")
           // The echo module only renames a call's devices to one bridge
           // name; the source and player must be aubridge's for the
           // received audio to go back (else the tone is sent instead).
           << (m_options.echo ? "audio_source aubridge,echo\naudio_player aubridge,echo\n"
               : m_options.sourceFile.empty()
                   ? "module aufile.so\naudio_source ausine," + std::to_string(m_options.toneHz)
                         + "\naudio_player ausine,none\n"
                   : "module aufile.so\naudio_source aufile," + m_options.sourceFile
                         + "\naudio_player ausine,none\n")
           // ausine makes 48 kHz only; baresip resamples for G.711.
           << "ausrc_srate 48000\nauplay_srate 48000\nausrc_channels 2\nauplay_channels 2\n"
           << "snd_path " << m_dir << "/snd\n"
           << (m_options.rtcpMux ? "rtcp_mux yes\n" : "rtcp_mux no\n");
    // Closing flushes the text; the child would otherwise read a partial or empty file.
    config.close();
    std::ofstream accounts(m_dir + "/accounts");
    // regint=0 keeps baresip from registering anywhere, and PCMU as the single codec fixes what
    // the call will use.
    accounts << "<sip:test@127.0.0.1;transport=tls>;regint=0;answermode=auto;mediaenc="
             << m_options.mediaEncryption << ";audio_codecs=PCMU\n";
    accounts.close();
    std::vector<std::string> argv = {"/usr/bin/baresip", "-4", "-f", m_dir, "-v"};
    // The dial command comes from the menu module, which the config above loads under the same
    // condition.
    if (!m_options.dial.empty()) {
        argv.push_back("-e");
        argv.push_back("/dial " + m_options.dial);
    }
    m_pid = PrivateNetwork::spawn(argv, m_dir + "/baresip.log");
    if (m_pid < 0)
        return false;
    // Gives baresip about five seconds, 50 rounds of 100 ms. After a false result the child may
    // still be running until stop() or the destructor.
    for (int i = 0; i < 50; ++i) {
        // baresip listens on TLS; a TCP connect shows it is up.
        if (log().find("baresip is ready") != std::string::npos && listening(m_port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void BaresipPeer::stop()
{
    PrivateNetwork::stop(m_pid);
    // Forgets the id, so the destructor's stop() after an explicit one doesn't signal a process
    // that has since received the same number.
    m_pid = -1;
}

std::vector<int16_t> BaresipPeer::receivedAudio(int *rate) const
{
    return dump("-dec.wav", rate);
}

std::vector<int16_t> BaresipPeer::sentAudio(int *rate) const
{
    return dump("-enc.wav", rate);
}

std::vector<int16_t> BaresipPeer::dump(const char *suffix, int *rate) const
{
    // sndfile names its files "dump-<time>-dec.wav" (decoded) and "-enc.wav".
    for (const auto &entry : std::filesystem::directory_iterator(m_dir + "/snd")) {
        const std::string name = entry.path().filename().string();
        // The first file that matches is taken, in whatever order the directory lists them, so a
        // result is definite when one call was recorded.
        if (name.find(suffix) == std::string::npos)
            continue;
        const std::string data = readFile(entry.path().string());
        // 44 bytes is the header of a plain PCM wave file; a shorter file holds no samples.
        if (data.size() < 44)
            return {};
        uint32_t sampleRate = 0;
        uint16_t channels = 1;
        // The header has the channel count at byte 22 and the sample rate at byte 24, both
        // little-endian, and they are copied as they stand into the host's integers.
        std::memcpy(&channels, data.data() + 22, 2);
        std::memcpy(&sampleRate, data.data() + 24, 4);
        if (rate)
            *rate = static_cast<int>(sampleRate);
        // Guards the division below against a header with zero channels.
        channels = std::max<uint16_t>(1, channels);
        // The first channel only.
        std::vector<int16_t> samples((data.size() - 44) / 2 / channels);
        // Steps over the other channels: in stereo, sample i lies at byte 44 + 4 * i, so a file of
        // 364 bytes gives 80 samples.
        for (size_t i = 0; i < samples.size(); ++i)
            std::memcpy(&samples[i], data.data() + 44 + i * 2 * channels, 2);
        return samples;
    }
    return {};
}
