/*
 * Asks the host for proxy credentials, or tells it of a refusal, through one stack buffer that the
 * callback may overwrite.
 */
#include "viewer/ProxyPrompt.h"

#include <cstring>

namespace tandrel::viewer {

namespace {

constexpr size_t kField = 512;

} // namespace

bool askProxyCredentials(const ViewerConfiguration& config, int32_t origin, ProxySetting& proxy)
{
    if (!config.fpOnHTTPError)
        return false;
    char buffer[2 * kField] = {};
    // Strictly less leaves room for the terminator. One name or password that is too long leaves
    // both fields empty.
    if (proxy.proxyUserName.size() < kField && proxy.proxyPassword.size() < kField) {
        std::memcpy(buffer, proxy.proxyUserName.c_str(), proxy.proxyUserName.size());
        std::memcpy(buffer + kField, proxy.proxyPassword.c_str(), proxy.proxyPassword.size());
    }
    HttpErrorInfo info{407, origin};
    config.fpOnHTTPError(config.context, &info, buffer);
    // The host may have filled a field completely; without these zeros the string copies would run
    // past it.
    buffer[kField - 1] = 0;
    buffer[sizeof buffer - 1] = 0;
    proxy.proxyUserName = buffer;
    proxy.proxyPassword = buffer + kField;
    // The password does not stay on the stack.
    volatile char* wipe = buffer;
    for (size_t i = 0; i < sizeof buffer; ++i)
        wipe[i] = 0;
    return true;
}

bool reportForbidden(const ViewerConfiguration& config, int32_t origin)
{
    if (!config.fpOnHTTPError)
        return false;
    char buffer[2 * kField] = {};
    HttpErrorInfo info{403, origin};
    config.fpOnHTTPError(config.context, &info, buffer);
    return true;
}

} // namespace tandrel::viewer
