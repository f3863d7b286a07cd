/*
 * Makes deep copies of the caller's start and runtime settings, so that posted tasks can use them
 * after the caller's memory is gone. A small helper stores each copied text and pointer list in
 * containers owned by the copy, and the record's pointers lead into those containers. They are
 * valid only while the owning object lives, and its destructor overwrites the texts.
 */
#include "share/ScreenShareConfigCopy.h"

#include <algorithm>

namespace tandrel::share {

namespace {

// Shared by both copies: a text and a list kept alive by their owner.
struct Keeper {
    std::vector<std::unique_ptr<std::string>>& strings;
    std::vector<std::unique_ptr<std::vector<const char*>>>& lists;

    const char* text(const char* t)
    {
        if (!t)
            return nullptr;
        // Each string has its own heap object because the vector moves its elements when it grows.
        // A short string moved that way could change its character address and leave earlier
        // pointers dangling.
        strings.push_back(std::make_unique<std::string>(t));
        return strings.back()->c_str();
    }
    // Copies count entries and keeps null ones in place, so { "a", null, "b" } still has "b" at
    // index 2. There is no end marker; readers need the count.
    const char** list(const char** l, int count)
    {
        if (!l || count <= 0)
            return nullptr;
        auto copy = std::make_unique<std::vector<const char*>>();
        for (int i = 0; i < count; ++i)
            copy->push_back(text(l[i]));
        lists.push_back(std::move(copy));
        return lists.back()->data();
    }
};

// Secrets leave the memory cleared.
void wipe(std::vector<std::unique_ptr<std::string>>& strings)
{
    for (auto& s : strings)
        std::fill(s->begin(), s->end(), '\0');
}

} // namespace

// The record is first copied whole, so plain values come over, and then the text and list pointers
// are replaced by owned ones.
OwnedConfig::OwnedConfig(const ScreenShareConfig& source) : m_record(source)
{
    Keeper k{m_strings, m_lists};
    ScreenShareConfig& r = m_record;
    r.serverUrlNames = k.list(source.serverUrlNames, source.serverCount);
    r.headerServerUrlNames = k.list(source.headerServerUrlNames, source.serverCount);
    r.headerNodeAuthKeys = k.list(source.headerNodeAuthKeys, source.serverCount);
    r.clusterNodeAuthKeys = k.list(source.clusterNodeAuthKeys, source.serverCount);
    r.mouseNodeAuthKeys = k.list(source.mouseNodeAuthKeys, source.serverCount);
    r.rootCertificateDirectory = k.text(source.rootCertificateDirectory);
    r.webmFileName = k.text(source.webmFileName);
    r.monitorType = k.text(source.monitorType);
    r.bgReplacementModel = k.text(source.bgReplacementModel);
    r.bgReplacementImage = k.text(source.bgReplacementImage);
    // Cleared first so that the caller's pointers do not remain when no proxy is required.
    r.proxyAddresses = nullptr;
    r.proxyUserName = r.proxyPassword = nullptr;
    if (source.proxyRequired) {
        r.proxyAddresses = k.list(source.proxyAddresses, source.proxyCount);
        if (source.proxyUserName) {
            r.proxyUserName = k.text(source.proxyUserName);
            r.proxyPassword = k.text(source.proxyPassword);
        }
    }
}

OwnedConfig::~OwnedConfig()
{
    wipe(m_strings);
}

// Copies only the groups whose flag bit is set, and does not read the other source fields.
OwnedRuntimeConfig::OwnedRuntimeConfig(const ScreenShareRuntimeConfig& source)
{
    Keeper k{m_strings, m_lists};
    ScreenShareRuntimeConfig& r = m_record;
    r.flags = source.flags;
    if (source.flags & kRuntimeKeyFrame) {
        r.keyFrameRequest = source.keyFrameRequest;
        r.dumpControl = source.dumpControl;
        r.dumpEnable = source.dumpEnable;
        r.dumpFileName = k.text(source.dumpFileName);
    }
    if (source.flags & kRuntimeProxy) {
        r.proxyRequired = source.proxyRequired;
        r.proxyCount = source.proxyCount;
        if (source.proxyRequired) {
            r.proxyAddresses = k.list(source.proxyAddresses, source.proxyCount);
            // A password is taken only along with a user name.
            if (source.proxyUserName) {
                r.proxyUserName = k.text(source.proxyUserName);
                r.proxyPassword = k.text(source.proxyPassword);
            }
        }
    }
    if (source.flags & kRuntimeTokens) {
        r.nodeCount = source.nodeCount;
        r.headerNodeAuthKeys = k.list(source.headerNodeAuthKeys, source.nodeCount);
        r.clusterNodeAuthKeys = k.list(source.clusterNodeAuthKeys, source.nodeCount);
        r.mouseNodeAuthKeys = k.list(source.mouseNodeAuthKeys, source.nodeCount);
    }
    if (source.flags & kRuntimeCameraDevice)
        r.cameraDeviceId = k.text(source.cameraDeviceId);
    if (source.flags & kRuntimeMcuMetadata)
        r.mcuMetadata = k.text(source.mcuMetadata);
    if (source.flags & kRuntimeMediaShareId)
        r.mediaShareId = source.mediaShareId;
    if (source.flags & kRuntimeBackground) {
        r.bgReplacementMode = source.bgReplacementMode;
        r.bgReplacementImage = k.text(source.bgReplacementImage);
        r.bgReplacementValue = source.bgReplacementValue;
    }
    if (source.flags & kRuntimeCaptureType)
        r.captureType = source.captureType;
}

OwnedRuntimeConfig::~OwnedRuntimeConfig()
{
    // Runs before the members are destroyed, while the strings still exist.
    wipe(m_strings);
}

} // namespace tandrel::share
