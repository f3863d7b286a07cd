#pragma once

// The uplink stream's wire format, shared by the sending pipeline (this folder)
// and the screen viewer: the JSON keys of a stream message, the payload types,
// formats and encodings, the two payload codecs and a reader that turns one
// stored message back into its fields.
//
// On the wire a message is the compact JSON text of one object (members in
// ascending byte order of their keys, no white space) followed by "\n".
// Everything here is stateless and callable from any thread.

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tandrel::share {

// Message keys.
namespace StreamKey {
constexpr char kMediaShareId[] = "MSID";  // integer
constexpr char kParticipantId[] = "PID";  // integer
constexpr char kSequence[] = "PSQ";       // integer, per node
constexpr char kSendTime[] = "PGT";       // int64 ms, server time when built/sent
constexpr char kPacketTime[] = "PET";     // int64 ms, packet creation time
constexpr char kPayloadType[] = "PT";     // integer, PayloadType
constexpr char kFormat[] = "PF";          // "WebM", "JSON", "None"
constexpr char kEncoding[] = "PEF";       // "BASE64", "BASE85", "None"
constexpr char kCodec[] = "CO";           // "VP8", "VP9", "G711", "PCM" or ""
constexpr char kPieceIndex[] = "PN";      // unsigned, from 0 (not on audio)
constexpr char kPieceCount[] = "PIF";     // unsigned (not on audio)
constexpr char kMcu[] = "MCU";            // string, optional
constexpr char kPayload[] = "PL";         // string, or object for "JSON"
constexpr char kPayloadSize[] = "PS";     // unsigned, length of the "PL" text
constexpr char kSampleRate[] = "SF";      // 8000 on audio
constexpr char kChannels[] = "CH";        // 1 on audio
constexpr char kFrameNumber[] = "FN";     // unsigned, video/header only
constexpr char kScreenWidth[] = "SW";
constexpr char kScreenHeight[] = "SH";
constexpr char kImageWidth[] = "IW";
constexpr char kImageHeight[] = "IH";
} // namespace StreamKey

// Members of the cursor record carried as the "PL" object of a cursor message.
namespace CursorKey {
constexpr char kX[] = "LX";
constexpr char kY[] = "LY";
constexpr char kImageWidth[] = "IW";
constexpr char kImageHeight[] = "IH";
constexpr char kScreenWidth[] = "SW";
constexpr char kScreenHeight[] = "SH";
} // namespace CursorKey

enum PayloadType : int32_t {
    kPayloadWebmHeader = 1,     // EBML header, segment start, info, tracks
    kPayloadClusterStart = 2,   // first block of a new cluster: a key frame
    kPayloadVideoBlock = 3,     // any further video block (and later pieces of 2 and 4)
    kPayloadCursor = 4,         // cursor position, JSON text
    kPayloadAudio = 5,          // audio block
    kPayloadConnectionTest = 99 // the writer's connection test
};

constexpr char kFormatWebm[] = "WebM";
constexpr char kFormatJson[] = "JSON";
constexpr char kFormatNone[] = "None";

constexpr char kEncodingBase64[] = "BASE64";
constexpr char kEncodingBase85[] = "BASE85";
constexpr char kEncodingNone[] = "None";

constexpr int kAudioSampleRate = 8000;
constexpr int kAudioChannels = 1;

// URL-safe base64 (RFC 4648 section 5) without "=" padding.
std::string EncodeBase64Url(const uint8_t* data, size_t length);
// Accepts exactly what EncodeBase64Url writes (also tolerates trailing "=").
// False on any other character or on a length of 4n+1.
bool DecodeBase64Url(const std::string& text, std::string& bytes);

// RFC 1924 alphabet, big-endian groups of 4 bytes to 5 characters; a final
// group of k bytes gives k+1 characters. "abc" -> "VPaz".
std::string EncodeBase85(const uint8_t* data, size_t length);
// False on a character outside the alphabet, a group above 2^32-1 or a final
// group of one character.
bool DecodeBase85(const std::string& text, std::string& bytes);

// Compact text of a message as it goes on the wire, with its final "\n".
std::string StreamMessageText(const Json::Value& message);

// One message read back. Absent keys leave their defaults; `payload` holds the
// decoded bytes of a "WebM" message, the compact JSON text of a "JSON" one and
// the raw text otherwise.
struct StreamMessage {
    int32_t mediaShareId = 0;
    int32_t participantId = 0;
    int32_t sequence = 0;
    int64_t sendTime = 0;
    int64_t packetTime = 0;
    int32_t payloadType = 0;
    std::string format;
    std::string encoding;
    std::string codec;
    bool hasPieces = false; // "PN" and "PIF" present
    uint32_t pieceIndex = 0;
    uint32_t pieceCount = 0;
    bool hasMcu = false;
    std::string mcu;
    bool hasPayload = false;
    std::string payload;
    uint32_t payloadSize = 0; // "PS": length of the text on the wire
    uint32_t frameNumber = 0;
    int32_t screenWidth = 0, screenHeight = 0, imageWidth = 0, imageHeight = 0;
    int32_t sampleRate = 0, channels = 0;
};

// False when the value is not an object, a required key ("PSQ", "PT", "PF")
// is missing or of the wrong type, or a "WebM" payload does not decode in the
// message's encoding.
bool ReadStreamMessage(const Json::Value& message, StreamMessage& out);
bool ReadStreamMessage(const std::string& text, StreamMessage& out);

} // namespace tandrel::share
