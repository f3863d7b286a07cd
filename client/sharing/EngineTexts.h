#pragma once

#include <QByteArray>
#include <QString>

#include "tandrel/RestTypes.h"
#include "tandrel/ScreenShare.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// The strings and string lists handed to the engine in one configuration
// record: zero-filled 1024-byte buffers holding at most 1023 bytes, so each
// stays terminated. The engine copies what it keeps during the call; a task
// that passes the record keeps the owner alive (shared) until it returns, so
// a new record can be built while an older task still runs.
class EngineTexts {
public:
    static constexpr int kBufferSize = 1024;

    char *text(const QByteArray &value)
    {
        m_buffers.emplace_back(new char[kBufferSize]());
        char *buffer = m_buffers.back().get();
        std::memcpy(buffer, value.constData(), std::min<size_t>(value.size(), kBufferSize - 1));
        return buffer;
    }
    char *text(const QString &value) { return text(value.toUtf8()); }

    // A list of `count` entries, each null until set.
    const char **list(int count)
    {
        m_lists.emplace_back(new const char *[count > 0 ? count : 1]());
        return m_lists.back().get();
    }
    const char **listOf(const std::vector<QByteArray> &values)
    {
        const char **entries = list(int(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            entries[i] = text(values[i]);
        return entries;
    }

private:
    std::vector<std::unique_ptr<char[]>> m_buffers;
    std::vector<std::unique_ptr<const char *[]>> m_lists;
};

using EngineTextsPointer = std::shared_ptr<EngineTexts>;

// The proxy fields of the share and camera records from the stored proxy
// configuration: required flag, one address, user name and password.
void fillEngineProxy(EngineTexts &texts, uint8_t &required, int32_t &count, const char **&addresses,
                     const char *&userName, const char *&password);

// The value of the engine's configuration key `key` (group "TandrelSettings"
// of the configuration file), and that as a decimal number (0 when empty or
// not a number).
QString engineConfigText(const QString &key);
int engineConfigNumber(const QString &key);

// The encoder settings of a screen-share or camera record: the frame rate,
// bit rate (kbps) and codec ("VP8" or "VP9") of the configuration keys
// "<keyPrefix>Framerate", "<keyPrefix>Bitrate" and "<keyPrefix>Codec" where
// set, else of `profile`; a rate below 1 becomes -1, an unknown codec VP8.
void fillEngineEncoder(ScreenShareConfig &c, const QString &keyPrefix, const ScreenShareConfiguration &profile);

// The groups the screen-share and camera records fill alike from the
// "TandrelSettings" keys of the configuration file, each key checked against
// its range (a failing one is appended to `invalidKeys`): cursor rate,
// key-frame intervals, stream mode, no audio, the WebM dump into `webmFile`,
// the HTTP pipeline and curl handles, the CA bundle, the payload size (the
// meeting server's `payloadSize` unless configured), jitter, packet queue and
// the stored proxy.
void fillEngineTransport(ScreenShareConfig &c, EngineTexts &texts, int payloadSize, const QString &webmFile,
                         QString &invalidKeys);

// Starts a runtime change in `r`: the record emptied, texts of its own
// (returned, for the task to hold), and the key-frame and proxy groups when
// their bits are in `flags`: a key-frame request without dumps, and the
// stored proxy.
EngineTextsPointer startRuntimeConfig(ScreenShareRuntimeConfig &r, int flags);

// The CA bundle the engine's uploads and subscriptions verify the servers
// with: the program's "cacert.pem" of the resources when it ships one; empty
// leaves the engine on the system's trust store.
QString programCaBundle();
