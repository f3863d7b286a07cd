#pragma once

// Cuts one packet into the JSON stream messages of one node (header, cluster,
// cursor or audio), each with its own numbering. Bound to its writer's thread,
// except SetMediaShareId, which may be called from any thread while running.

#include "share/ScreenCapturePacket.h"

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tandrel::share {

class PacketJsonSerializer {
public:
    // Smallest "JSON Payload Size" that carries a message: the size limit
    // keeps 500 characters for the keys, and a payload needs room beside them.
    static constexpr uint32_t kMinimumMessageSize = 1000;

    void SetParticipantId(int32_t id) { m_participantId = id; }
    void SetMediaShareId(int32_t id) { m_mediaShareId.store(id, std::memory_order_relaxed); }
    void SetMaximumMessageSize(uint32_t size) { m_maximumMessageSize = size; }
    // "BASE64", "BASE85" or "None".
    void SetPayloadEncoding(const std::string& encoding) { m_payloadEncoding = encoding; }
    // Empty: none. Rides on the first message after a change and on the first
    // message of every key frame.
    void SetMcuMetadata(const std::string& metadata) { m_mcuMetadata = metadata; }

    int32_t mediaShareId() const { return m_mediaShareId.load(std::memory_order_relaxed); }
    const std::string& payloadEncoding() const { return m_payloadEncoding; }

    // Appends the packet's messages, in order, to `messages`. An empty payload
    // adds none but still advances the numbering.
    void Serialize(const ScreenCapturePacket& packet, std::vector<Json::Value>& messages);

    static std::string EncodeBase64Url(const uint8_t* data, size_t length);
    static std::string EncodeBase85(const uint8_t* data, size_t length);

private:
    std::string encodeChunk(const uint8_t* data, size_t length) const;

    int32_t m_participantId = 0;
    std::atomic<int32_t> m_mediaShareId{0};
    int32_t m_sequence = 0;
    uint32_t m_maximumMessageSize = 0;
    int32_t m_currentPayloadType = 0;
    int64_t m_lastFrameNumber = 0;
    std::string m_mcuMetadata;
    std::string m_mcuMetadataLastSent;
    std::string m_payloadEncoding = "BASE64";
};

} // namespace tandrel::share
