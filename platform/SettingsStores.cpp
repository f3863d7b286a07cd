/*
 * Maps each store to its QSettings object and moves an older hand-over into the current one. The
 * caller owns what open returns; objects on the same store within one process share their values,
 * so a clear through one shows in the others. The migration writes its copy out before it clears
 * the old stores.
 */
#include "SettingsStores.h"

namespace SettingsStores {

std::unique_ptr<QSettings> open(Store store)
{
    const QString organization = QString::fromLatin1(kOrganizationName);
    std::unique_ptr<QSettings> settings;
    switch (store) {
    case Store::Default:
        settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                               QString::fromLatin1(kOrganizationDomain),
                                               QString::fromLatin1(kApplicationName));
        break;
    case Store::HandOver:
        settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                               organization, QStringLiteral("KelmoraConferenceTemp"));
        // With fallbacks on, a key missing here would be looked up in the organisation-wide and
        // system-wide stores and could pass for part of the hand-over.
        settings->setFallbacksEnabled(false);
        break;
    case Store::LegacyHandOver:
        settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                               organization, QStringLiteral("TandrelTemp"));
        break;
    case Store::Legacy:
        settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                               organization, QStringLiteral("Tandrel"));
        break;
    case Store::StartUp:
        settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                               organization, QString::fromLatin1(kApplicationName));
        break;
    }
    return settings;
}

void clear(QSettings &store)
{
    store.clear();
    store.sync();
}

void migrateLegacyHandOver(QSettings &handOver)
{
    const QString marker = QStringLiteral("AutoUpdateComplete");
    const auto legacyHandOver = open(Store::LegacyHandOver);
    // A marker already in the target wins: nothing is overwritten, and the legacy stores keep
    // their content.
    if (!legacyHandOver->contains(marker) || handOver.contains(marker))
        return;
    for (const QString &key : legacyHandOver->allKeys())
        handOver.setValue(key, legacyHandOver->value(key));
    handOver.sync();
    clear(*legacyHandOver);
    // The temporary store lives until the end of the statement, so clear works on a live object.
    clear(*open(Store::Legacy));
}

} // namespace SettingsStores
