#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The answering half of ICE-lite (RFC 8445 section 2.5) for test peers: a
// STUN Binding request whose USERNAME starts with our fragment and whose
// MESSAGE-INTEGRITY checks with our password is answered with a success
// response (XOR-MAPPED-ADDRESS of the source, MESSAGE-INTEGRITY, FINGERPRINT).
namespace stunlite {

bool isStun(const uint8_t *packet, int size);

struct Check {
    bool valid = false;        // a Binding request for us with the right integrity
    bool useCandidate = false; // the controlling agent nominates this pair
    std::vector<uint8_t> response;
};

// `sourceIp` in network order, `sourcePort` in host order.
Check answer(const uint8_t *packet, int size, const std::string &ufrag, const std::string &pwd,
             uint32_t sourceIp, uint16_t sourcePort);

// A random ICE fragment or password of `length` characters.
std::string randomToken(int length);

} // namespace stunlite
