#pragma once

// The interface's own deep copies of the caller's configuration records: the
// record handed to the pipeline points into strings this object owns, so the
// copy lives as long as any task or stage holds it (shared ownership).

#include "tandrel/ScreenShare.h"

#include <memory>
#include <string>
#include <vector>

namespace tandrel::share {

class OwnedConfig {
public:
    // Copies by the interface's rules: per-server lists of `serverCount`
    // entries (null lists and entries stay null), the proxy strings only when
    // a proxy is required (user name only when given, password only with it).
    explicit OwnedConfig(const ScreenShareConfig& source);
    OwnedConfig(const OwnedConfig&) = delete;
    OwnedConfig& operator=(const OwnedConfig&) = delete;
    ~OwnedConfig();
    const ScreenShareConfig& record() const { return m_record; }

private:
    ScreenShareConfig m_record{};
    std::vector<std::unique_ptr<std::string>> m_strings;
    std::vector<std::unique_ptr<std::vector<const char*>>> m_lists;
};

class OwnedRuntimeConfig {
public:
    // Copies only the groups named by the flags word; the rest stays zero.
    explicit OwnedRuntimeConfig(const ScreenShareRuntimeConfig& source);
    OwnedRuntimeConfig(const OwnedRuntimeConfig&) = delete;
    OwnedRuntimeConfig& operator=(const OwnedRuntimeConfig&) = delete;
    ~OwnedRuntimeConfig();
    const ScreenShareRuntimeConfig& record() const { return m_record; }

private:
    ScreenShareRuntimeConfig m_record{};
    std::vector<std::unique_ptr<std::string>> m_strings;
    std::vector<std::unique_ptr<std::vector<const char*>>> m_lists;
};

} // namespace tandrel::share
