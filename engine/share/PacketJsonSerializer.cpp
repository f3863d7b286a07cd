/*
 * Turns one captured packet into one or more JSON stream messages, appended to the caller's list.
 * Serialize first updates the numbering state, then walks the payload by offset, giving each piece
 * the shared fields and a payload that is encoded text, parsed JSON or plain text, depending on
 * the packet format. Sequence number, last frame number and last sent MCU metadata persist between
 * calls, so packets must arrive in stream order. Piece counts are filled in last, once the number
 * of pieces is known.
 */
#include "share/PacketJsonSerializer.h"

#include "share/ServerTime.h"
#include "share/StreamMessageFormat.h"

#include <json/reader.h>

#include <algorithm>
#include <memory>

namespace tandrel::share {

namespace {

// Each shortening of an oversized video chunk takes this many bytes off.
constexpr size_t kShrinkStep = 500;
// Characters kept free for everything but the payload text.
constexpr int64_t kMessageHeadroom = 500;

// The explicit end pointer bounds the parse, so the payload needs no terminating zero. Parser
// errors are dropped and only success is reported.
bool parseJson(const uint8_t* data, size_t length, Json::Value& value)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    const char* begin = reinterpret_cast<const char*>(data);
    return reader->parse(begin, begin + length, &value, &errors);
}

} // namespace

std::string PacketJsonSerializer::EncodeBase64Url(const uint8_t* data, size_t length)
{
    return share::EncodeBase64Url(data, length);
}

std::string PacketJsonSerializer::EncodeBase85(const uint8_t* data, size_t length)
{
    return share::EncodeBase85(data, length);
}

// Any encoding other than base64 falls back to base85.
std::string PacketJsonSerializer::encodeChunk(const uint8_t* data, size_t length) const
{
    return m_payloadEncoding == kEncodingBase64 ? EncodeBase64Url(data, length) : EncodeBase85(data, length);
}

void PacketJsonSerializer::Serialize(const ScreenCapturePacket& packet, std::vector<Json::Value>& messages)
{
    namespace K = StreamKey;
    const bool webm = packet.format == kFormatWebm;
    const bool json = packet.format == kFormatJson;

    // Runs before the empty-payload return, so even an empty packet with id 0 restarts the
    // numbering.
    if (packet.id == 0)
        m_sequence = 0;
    if (webm) {
        // A missing or repeated frame leaves a gap of one in the numbering.
        if (packet.id != 0 && packet.id != m_lastFrameNumber + 1)
            ++m_sequence;
        m_lastFrameNumber = packet.id;
    }
    m_currentPayloadType = packet.payloadType;
    if (packet.payloadLength <= 0 || !packet.payload)
        return;

    const size_t total = static_cast<size_t>(packet.payloadLength);
    // 64-bit, so a huge configured size cannot wrap; never below one byte.
    const size_t chunkLimit =
        std::max<size_t>(1, static_cast<size_t>(uint64_t(m_maximumMessageSize) * 3 / 4));
    // Signed on purpose: a maximum below 500 makes this negative, and the shortening loop then
    // goes down to one byte instead of comparing against a huge wrapped value.
    const int64_t textLimit = int64_t(m_maximumMessageSize) - kMessageHeadroom;

    // The list may already hold messages from other packets; this marks where this packet's pieces
    // begin.
    const size_t first = messages.size();
    size_t offset = 0;
    uint32_t index = 0;
    while (offset < total) {
        size_t chunk = std::min(chunkLimit, total - offset);
        const uint8_t* data = packet.payload.get() + offset;

        Json::Value m(Json::objectValue);
        m[K::kMediaShareId] = mediaShareId();
        m[K::kParticipantId] = m_participantId;
        m[K::kSequence] = m_sequence;
        m[K::kSendTime] = Json::Int64(ServerTimeMillis());
        m[K::kPacketTime] = Json::Int64(packet.creationTime);
        m[K::kPayloadType] = m_currentPayloadType;
        m[K::kFormat] = packet.format;
        m[K::kEncoding] = m_payloadEncoding;
        m[K::kCodec] = packet.codec;
        const bool audio = m_currentPayloadType == kPayloadAudio;
        if (!audio) {
            m[K::kPieceIndex] = Json::UInt(index);
            m[K::kPieceCount] = Json::UInt(0);
        }
        // Metadata goes out when it has changed, and again on the piece that starts a cluster even
        // if unchanged.
        if (!m_mcuMetadata.empty()
            && (m_mcuMetadata != m_mcuMetadataLastSent || m_currentPayloadType == kPayloadClusterStart)) {
            m[K::kMcu] = m_mcuMetadata;
            m_mcuMetadataLastSent = m_mcuMetadata;
        }

        if (webm) {
            std::string text = encodeChunk(data, chunk);
            // Counts encoded characters here, but raw bytes in the other two formats. It must be
            // read before the text is moved away.
            m[K::kPayloadSize] = Json::UInt(text.size());
            m[K::kPayload] = std::move(text);
            if (audio) {
                m[K::kSampleRate] = kAudioSampleRate;
                m[K::kChannels] = kAudioChannels;
            } else {
                m[K::kFrameNumber] = Json::UInt(packet.id);
                m[K::kScreenWidth] = packet.screenWidth;
                m[K::kScreenHeight] = packet.screenHeight;
                m[K::kImageWidth] = packet.imageWidth;
                m[K::kImageHeight] = packet.imageHeight;
            }
            // Shorten until the message fits, but never below one byte.
            while (chunk > 1 && int64_t(StreamMessageText(m).size()) > textLimit) {
                // With a maximum of 10000, a 7500-byte chunk becomes 10000 base64 characters, over
                // the 9500 limit, so it drops to 7000 and is measured again. A chunk of 500 or
                // less goes straight to 1, which ends the loop.
                chunk = chunk > kShrinkStep ? chunk - kShrinkStep : 1;
                std::string shorter = encodeChunk(data, chunk);
                m[K::kPayloadSize] = Json::UInt(shorter.size());
                m[K::kPayload] = std::move(shorter);
            }
        } else if (json) {
            Json::Value cursor;
            if (parseJson(data, chunk, cursor)) {
                m[K::kPayload] = std::move(cursor);
                m[K::kPayloadSize] = Json::UInt(chunk);
            }
        } else {
            m[K::kPayload] = std::string(reinterpret_cast<const char*>(data), chunk);
            m[K::kPayloadSize] = Json::UInt(chunk);
        }

        messages.push_back(std::move(m));
        ++m_sequence;
        // Only the first piece keeps a type such as cluster start; later ones become video blocks.
        // Headers, audio and connection tests keep their type throughout.
        if (m_currentPayloadType != kPayloadWebmHeader && m_currentPayloadType != kPayloadAudio
            && m_currentPayloadType != kPayloadConnectionTest)
            m_currentPayloadType = kPayloadVideoBlock;
        // Advances by the shortened length, so bytes cut off above open the next piece.
        offset += chunk;
        ++index;
    }

    if (m_currentPayloadType != kPayloadAudio) {
        const Json::UInt count = Json::UInt(messages.size() - first);
        for (size_t i = first; i < messages.size(); ++i)
            messages[i][K::kPieceCount] = count;
    }
}

} // namespace tandrel::share
