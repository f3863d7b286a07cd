/*
 * Searches and edits the attribute lists of an SDP model, writes a session as text and reads one
 * back. parse() fills a private SdpSession line by line, sending c= and a= lines to the session
 * until the first m= line and to the latest media line after it, and hands the result over only
 * when the whole text has passed. toString() walks the same structure the other way. The two free
 * functions at the end let a media-level value override the session-level one.
 */
#include "SdpSession.h"

#include <sstream>

// Names are compared case-sensitively and the first match wins. The pointer refers into the
// attributes vector, so adding or removing attributes can invalidate it.
const SdpAttribute *SdpMedia::find(const std::string &name) const
{
    for (const SdpAttribute &attribute : attributes)
        if (attribute.name == name)
            return &attribute;
    return nullptr;
}

int SdpMedia::count(const std::string &name) const
{
    int n = 0;
    for (const SdpAttribute &attribute : attributes)
        n += attribute.name == name;
    return n;
}

void SdpMedia::add(const std::string &name, const std::string &value)
{
    attributes.push_back({name, value});
}

void SdpMedia::removeAll(const std::string &name)
{
    std::vector<SdpAttribute> kept;
    for (SdpAttribute &attribute : attributes)
        if (attribute.name != name)
            kept.push_back(std::move(attribute));
    attributes.swap(kept);
}

void SdpMedia::deactivate()
{
    port = 0;
    attributes.clear();
}

const SdpAttribute *SdpSession::find(const std::string &name) const
{
    for (const SdpAttribute &attribute : attributes)
        if (attribute.name == name)
            return &attribute;
    return nullptr;
}

static void writeAttributes(std::ostringstream &out, const std::vector<SdpAttribute> &attributes)
{
    for (const SdpAttribute &attribute : attributes) {
        out << "a=" << attribute.name;
        // A property attribute such as "a=sendrecv" must go out without a colon, so an empty value
        // drops it.
        if (!attribute.value.empty())
            out << ':' << attribute.value;
        out << "\r\n";
    }
}

static void writeConnection(std::ostringstream &out, const SdpConnection &connection)
{
    if (!connection.address.empty())
        out << "c=" << connection.netType << ' ' << connection.addrType << ' '
            << connection.address << "\r\n";
}

std::string SdpSession::toString() const
{
    std::ostringstream out;
    out << "v=0\r\n";
    out << "o=" << originUser << ' ' << originId << ' ' << originVersion << ' ' << origin.netType
        << ' ' << origin.addrType << ' ' << origin.address << "\r\n";
    out << "s=" << name << "\r\n";
    writeConnection(out, connection);
    // The time line is fixed because the model does not keep t=; parse() skips it, so the times of
    // a parsed session are not repeated here.
    out << "t=0 0\r\n";
    writeAttributes(out, attributes);
    for (const SdpMedia &m : media) {
        out << "m=" << m.type << ' ' << m.port << ' ' << m.proto;
        for (const std::string &format : m.formats)
            out << ' ' << format;
        out << "\r\n";
        writeConnection(out, m.connection);
        writeAttributes(out, m.attributes);
    }
    return out.str();
}

// Fills a local first, so out keeps its old content when one of the three fields is missing.
static bool parseConnection(const std::string &value, SdpConnection &out)
{
    std::istringstream in(value);
    SdpConnection c;
    if (!(in >> c.netType >> c.addrType >> c.address))
        return false;
    // A multicast TTL suffix ("/127") is not part of the address.
    const size_t slash = c.address.find('/');
    if (slash != std::string::npos)
        c.address.resize(slash);
    out = c;
    return true;
}

// Splits at the first colon only, since values may hold colons themselves: "crypto:1 X inline:k"
// becomes name "crypto" and value "1 X inline:k".
static SdpAttribute parseAttribute(const std::string &value)
{
    const size_t colon = value.find(':');
    if (colon == std::string::npos)
        return {value, std::string()};
    return {value.substr(0, colon), value.substr(colon + 1)};
}

bool SdpSession::parse(const std::string &text, SdpSession &out)
{
    SdpSession session;
    session.origin.address.clear();
    std::istringstream in(text);
    std::string line;
    bool sawVersion = false;
    SdpMedia *current = nullptr;
    while (std::getline(in, line)) {
        // getline stops at the LF, so the CR of a CRLF ending is still on the line; bare LF
        // endings are accepted too.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() < 2 || line[1] != '=')
            continue;
        const char type = line[0];
        const std::string value = line.substr(2);
        switch (type) {
        case 'v':
            if (value != "0")
                return false;
            sawVersion = true;
            break;
        case 'o': {
            std::istringstream fields(value);
            if (!(fields >> session.originUser >> session.originId >> session.originVersion
                         >> session.origin.netType >> session.origin.addrType
                         >> session.origin.address))
                return false;
            break;
        }
        case 's':
            session.name = value;
            break;
        case 'c': {
            // A malformed c= line rejects the whole text at either level.
            SdpConnection &target = current ? current->connection : session.connection;
            if (!parseConnection(value, target))
                return false;
            break;
        }
        case 'a':
            if (current)
                current->attributes.push_back(parseAttribute(value));
            else
                session.attributes.push_back(parseAttribute(value));
            break;
        case 'm': {
            std::istringstream fields(value);
            SdpMedia m;
            std::string port;
            if (!(fields >> m.type >> port >> m.proto))
                return false;
            // The port may carry a count: "5004/2" is read as 5004. Without a slash, substr takes
            // the whole string because the position is npos.
            const size_t slash = port.find('/');
            try {
                m.port = std::stoi(port.substr(0, slash));
            } catch (...) {
                return false;
            }
            if (m.port < 0 || m.port > 65535)
                return false;
            std::string format;
            while (fields >> format)
                m.formats.push_back(format);
            session.media.push_back(std::move(m));
            // Taken again after each push_back, because growing the vector may move the earlier
            // media lines and leave the old pointer dangling.
            current = &session.media.back();
            break;
        }
        default:
            break;
        }
    }
    // Only v= is required to be present; a text without o= or m= lines still parses.
    if (!sawVersion)
        return false;
    out = std::move(session);
    return true;
}

const SdpAttribute *sdpFindAttribute(const SdpSession &session, int index, const std::string &name)
{
    if (index >= 0 && index < static_cast<int>(session.media.size())) {
        if (const SdpAttribute *attribute = session.media[index].find(name))
            return attribute;
    }
    return session.find(name);
}

// Returns a reference into the session, so it lives no longer than that session. An out-of-range
// index falls back to the session's connection.
const SdpConnection &sdpConnection(const SdpSession &session, int index)
{
    if (index >= 0 && index < static_cast<int>(session.media.size())
        && !session.media[index].connection.address.empty())
        return session.media[index].connection;
    return session.connection;
}
