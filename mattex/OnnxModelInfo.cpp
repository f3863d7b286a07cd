/*
 * Reads the names and shapes of an ONNX model's inputs and outputs directly from its protobuf
 * bytes. Message walks one message field by field, and a nested message is a new Message over the
 * same bytes, so the buffer must outlive the walk. parse goes from the model down to its graph,
 * valueInfo and tensorName go on from there, and broken encoding ends in malformed, which throws.
 */
#include "OnnxModelInfo.h"

#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

namespace mattex {
namespace {

// Field numbers of onnx.proto used here.
constexpr uint32_t kModelGraph = 7;
constexpr uint32_t kGraphInitializer = 5;
constexpr uint32_t kGraphInput = 11;
constexpr uint32_t kGraphOutput = 12;
constexpr uint32_t kTensorName = 8;
constexpr uint32_t kValueInfoName = 1;
constexpr uint32_t kValueInfoType = 2;
constexpr uint32_t kTypeTensor = 1;
constexpr uint32_t kTensorTypeShape = 2;
constexpr uint32_t kShapeDim = 1;
constexpr uint32_t kDimValue = 1;

[[noreturn]] void malformed()
{
    throw std::runtime_error("Malformed ONNX model file");
}

// One protobuf message: walks its fields, every read bounds-checked.
class Message {
public:
    Message(const char *begin, const char *end) : m_pos(begin), m_end(end) {}

    // What next fills in depends on the wire type: varint for 0, data and size for 2. The other
    // members keep what an earlier field left there, so callers check wireType before reading
    // them.
    struct Field {
        uint32_t number = 0;
        uint32_t wireType = 0;
        uint64_t varint = 0;
        const char *data = nullptr;  // length-delimited payload
        size_t size = 0;
        Message message() const { return Message(data, data + size); }
        std::string text() const { return std::string(data, size); }
    };

    bool next(Field &field)
    {
        if (m_pos >= m_end)
            return false;
        // The key packs number and wire type: 0x3A is 58, which gives number 58 >> 3 = 7 and type
        // 58 & 7 = 2, a model's graph.
        const uint64_t key = varint();
        field.number = static_cast<uint32_t>(key >> 3);
        field.wireType = static_cast<uint32_t>(key & 7);
        switch (field.wireType) {
        case 0:
            field.varint = varint();
            break;
        case 1:
            skip(8);
            break;
        case 2: {
            const uint64_t size = varint();
            // Compared in 64 bits before the cast and the advance, so an oversized length can
            // neither be truncated nor push m_pos past m_end.
            if (size > static_cast<uint64_t>(m_end - m_pos))
                malformed();
            field.data = m_pos;
            field.size = static_cast<size_t>(size);
            m_pos += size;
            break;
        }
        case 5:
            skip(4);
            break;
        // The remaining wire types give no length to skip by, so the walk cannot go on.
        default:
            malformed();
        }
        return true;
    }

private:
    // Each byte carries seven bits, lowest group first, with the top bit set while more follow:
    // 0x80 0x02 gives 0 + (2 << 7) = 256. The shift ends at 63, so a tenth byte that still
    // announces another is malformed.
    uint64_t varint()
    {
        uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_pos >= m_end)
                malformed();
            const auto byte = static_cast<uint8_t>(*m_pos++);
            value |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return value;
        }
        malformed();
    }

    void skip(size_t n)
    {
        if (n > static_cast<size_t>(m_end - m_pos))
            malformed();
        m_pos += n;
    }

    const char *m_pos;
    const char *m_end;
};

// Goes down through type, tensor type and shape to the dimensions, one loop per level, passing
// over unrelated fields. A value that is not a tensor, or has no shape, comes back with an empty
// shape.
std::pair<std::string, OnnxModelInfo::Shape> valueInfo(Message message)
{
    std::pair<std::string, OnnxModelInfo::Shape> info;
    Message::Field f;
    while (message.next(f)) {
        if (f.wireType != 2)
            continue;
        if (f.number == kValueInfoName) {
            info.first = f.text();
        } else if (f.number == kValueInfoType) {
            Message type = f.message();
            Message::Field t;
            while (type.next(t)) {
                if (t.number != kTypeTensor || t.wireType != 2)
                    continue;
                Message tensor = t.message();
                Message::Field s;
                while (tensor.next(s)) {
                    if (s.number != kTensorTypeShape || s.wireType != 2)
                        continue;
                    Message shape = s.message();
                    Message::Field d;
                    while (shape.next(d)) {
                        if (d.number != kShapeDim || d.wireType != 2)
                            continue;
                        // A dimension that is symbolic, missing its size or not positive stays -1
                        // instead of being dropped, so the later ones keep their index: an open
                        // batch size gives {-1, 3, 144, 256}.
                        int64_t value = -1;
                        Message dim = d.message();
                        Message::Field v;
                        while (dim.next(v))
                            if (v.number == kDimValue && v.wireType == 0 && static_cast<int64_t>(v.varint) > 0)
                                value = static_cast<int64_t>(v.varint);
                        info.second.push_back(value);
                    }
                }
            }
        }
    }
    return info;
}

// Stops at the name, and next steps over the weight data by its length without copying it. A
// tensor without a name gives an empty string.
std::string tensorName(Message message)
{
    Message::Field f;
    while (message.next(f))
        if (f.number == kTensorName && f.wireType == 2)
            return f.text();
    return {};
}

}  // namespace

OnnxModelInfo OnnxModelInfo::read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot open model file: " + path);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Names are copied into strings, so the result stays valid after bytes is gone.
    return parse(bytes);
}

OnnxModelInfo OnnxModelInfo::parse(const std::string &bytes)
{
    Message model(bytes.data(), bytes.data() + bytes.size());
    Message::Field f;
    bool haveGraph = false;
    OnnxModelInfo info;
    std::set<std::string> initializers;
    // Inputs wait here until the whole graph is read, since an initializer may come after the
    // input of the same name.
    std::vector<std::pair<std::string, Shape>> inputs;
    while (model.next(f)) {
        if (f.number != kModelGraph || f.wireType != 2)
            continue;
        haveGraph = true;
        Message graph = f.message();
        Message::Field g;
        while (graph.next(g)) {
            if (g.wireType != 2)
                continue;
            if (g.number == kGraphInitializer)
                initializers.insert(tensorName(g.message()));
            else if (g.number == kGraphInput)
                inputs.push_back(valueInfo(g.message()));
            else if (g.number == kGraphOutput)
                info.outputs.push_back(valueInfo(g.message()));
        }
    }
    // An empty file also ends here, as the loop above then finds no field.
    if (!haveGraph)
        malformed();
    // Older models list their weights among the inputs as well.
    for (auto &input : inputs)
        if (!initializers.count(input.first))
            info.inputs.insert(std::move(input));
    return info;
}

}  // namespace mattex
