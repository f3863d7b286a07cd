/*
 * Lends the application a temporary credential buffer for one callback call, takes over its two
 * texts only for a 407, and overwrites the buffer before returning.
 */
#include "chat/ProxyCredentials.h"

#include <algorithm>
#include <cstring>

namespace tandrel::chat {
namespace {

// The buffer is zeroed beforehand, so leaving the last byte of the half untouched keeps the text
// terminated.
void put(char* half, const std::string& text)
{
    std::memcpy(half, text.data(), std::min<size_t>(text.size(), kChatCredentialHalf - 1));
}

// The length is limited in the same way, so a half without a terminator is not read on into what
// follows.
std::string take(const char* half) { return std::string(half, strnlen(half, kChatCredentialHalf - 1)); }

void wipe(char* buffer)
{
    volatile char* p = buffer; // not optimised away: the buffer held a password
    for (int i = 0; i < kChatCredentialBufferSize; ++i)
        p[i] = 0;
}

} // namespace

bool ExchangeProxyCredentials(ChatHTTPErrorCallback callback, void* userData, ChatAPIResponse& response,
                              ChatProxySetting& proxy)
{
    if (!callback)
        return false;
    char buffer[kChatCredentialBufferSize] = {};
    put(buffer, proxy.proxyUserName);
    put(buffer + kChatCredentialHalf, proxy.proxyPassword);
    callback(userData, &response, buffer);
    bool changed = false;
    if (response.httpCode == 407) {
        const std::string user = take(buffer), password = take(buffer + kChatCredentialHalf);
        // Compared before the assignments below, which would hide the difference.
        changed = user != proxy.proxyUserName || password != proxy.proxyPassword;
        proxy.proxyUserName = user;
        proxy.proxyPassword = password;
    }
    wipe(buffer);
    return changed;
}

void ReportHTTPError(ChatHTTPErrorCallback callback, void* userData, ChatAPIResponse& response)
{
    if (!callback)
        return;
    char buffer[kChatCredentialBufferSize] = {};
    callback(userData, &response, buffer);
    wipe(buffer);
}

} // namespace tandrel::chat
