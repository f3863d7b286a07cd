#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// The one place that names the settings stores, so that the main program and
// the support program open the same files (QSettings, native format, user
// scope). Every caller opens a fresh store, uses it and drops it.
namespace SettingsStores {

inline constexpr const char *kOrganizationName = "Kelmora Communications";
inline constexpr const char *kOrganizationDomain = "kelmora.example";
inline constexpr const char *kApplicationName = "KelmoraConference";

enum class Store {
    Default,        // preferences, saved credentials, pending hand-over keys
    HandOver,       // "KelmoraConferenceTemp": the copy taken before an update (fallbacks off)
    LegacyHandOver, // "TandrelTemp", written by older versions
    Legacy,         // "Tandrel"
    StartUp,        // "EnableHighDpiScaling", written before the application object exists
};

// Opens `store`. The default store is named by the organisation domain, the
// others by the organisation name; none depends on what the application
// object was told.
std::unique_ptr<QSettings> open(Store store);

// Clears `store` (every key) and writes the change out.
void clear(QSettings &store);

// Older versions wrote their hand-over to "TandrelTemp": when that store holds
// "AutoUpdateComplete" and `handOver` does not, every key of it is copied into
// `handOver`, then both legacy stores ("TandrelTemp", "Tandrel") are cleared.
void migrateLegacyHandOver(QSettings &handOver);

} // namespace SettingsStores
