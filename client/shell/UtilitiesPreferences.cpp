/*
 * Keeps the user's preferences and encrypted credentials, and carries them across an update
 * through a separate hand-over store. backupPreferencesForUpdate fills that store before the
 * update; afterwards checkAutoUpdateComplete reads its flag and refreshes the data folder, and
 * restorePreferencesAfterUpdate copies the values back and empties it. The check has to come
 * before the restore, which clears the flag. Credentials pass through AES under the machine key,
 * so they can be read back only where that key is the same.
 */
#include "Utilities.h"

#include "ConfigFileParser.h"
#include "Folders.h"
#include "MeetingInterface.h"
#include "PlatformUtilities.h"
#include "SettingsStores.h"
#include "StringCipher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>

using SettingsStores::Store;

namespace {

constexpr const char *kLogFile = "../utilities";
constexpr int kKeptLogFiles = 10;
// These strings are built during static initialisation, so no static object of another source file
// may call the methods here from its constructor.
const QString kSupportGroup = QStringLiteral("TandrelSupportSettings");
const QString kDisplayCrashDialog = QStringLiteral("DisplayCrashDialog");
const QString kAutoUpdateComplete = QStringLiteral("AutoUpdateComplete");
const QString kShowUpdateNotification = QStringLiteral("ShowUpdateNotification");
const QString kApplicationVersion = QStringLiteral("Application Version");

// The variant keeps the type of the value, so a default may be a number, a boolean or a text.
struct Default {
    const char *key;
    QVariant value;
};

// In the order they are written.
const Default kDefaults[] = {
    {"WallpaperLocation", QString()},
    {"ProxyType", 0},
    {"ProxyHost", QString()},
    {"ProxyPort", 0},
    {"ProxyUserName", QString()},
    {"ProxyPassword", QString()},
    {"RememberMe", 0},
    {"ProfileFullUserName", QString()},
    {"ProfileUserName", QString()},
    {"ProfilePassword", QString()},
    {"ProfileMobile", QString()},
    {"ProfileOffice", QString()},
    {"ProfileAccountID", 0},
    {"ShowQuickTourOnStart", true},
    {"ShowEndMeetingDialog", true},
    {"OverrideHighDPIScale", true},
    {"ScreenShareVideoQuality", false},
    {"MonitorID", 0},
    {"WindowID", 0},
    {"DisableDesktopBackground", true},
    {"DisableAeroTheme", false},
    {"AutoUpdateComplete", 0},
    {"ShowUpdateNotification", 1},
    {"MicDevName", QString()},
    {"SpkDevName", QString()},
    {"SavedMicDevName", QString()},
    {"SavedSpkDevName", QString()},
    {"RememberAudioDevice", 0},
    {"RememberVideoDevice", 0},
    {"RememberVideoSelection", 0},
    {"SavedVideoSelection", 0},
    {"ConferenceCountry", QString()},
    {"UseMyCallSettings", 0},
    {"SavedCameraName", QString()},
    {"SavedCameraID", QString()},
    {"CameraID", QString()},
    {"CameraName", QString()},
    {"StreamingCameraID", QString()},
    {"SavedBackgroundReplacementType", QStringLiteral("None")},
    {"SavedBackgroundReplacementImage", QStringLiteral("none.png")},
    {"BackgroundReplacementType", QStringLiteral("None")},
    {"BackgroundReplacementImage", QStringLiteral("none.png")},
    {"MeetingNotification", 0},
};

std::string machineKey()
{
    // Room for 16 characters and the terminating zero. A shorter identifier gives a shorter key,
    // which the AES helper fills with zeros.
    char key[17];
    Utilities::getInstance()->getKey(key);
    return std::string(key);
}

// Both texts are encrypted as UTF-8, so characters outside Latin-1 survive. An empty text is
// stored as "" and thereby replaces an earlier value.
void writeSecretPair(const char *userKey, const char *passwordKey, const QString &userName,
                     const QString &password)
{
    const std::string key = machineKey();
    const auto store = SettingsStores::open(Store::Default);
    store->setValue(QLatin1String(userKey),
                    QString::fromStdString(AESStringEncrypt(key, userName.toUtf8().toStdString())));
    store->setValue(QLatin1String(passwordKey),
                    QString::fromStdString(AESStringEncrypt(key, password.toUtf8().toStdString())));
}

// A missing entry reads as an empty text. Decryption reports no error: values stored under another
// machine key come back as meaningless text, which callers cannot tell from a real value by any
// result.
void readSecretPair(const char *userKey, const char *passwordKey, QString &userName, QString &password)
{
    const std::string key = machineKey();
    const auto store = SettingsStores::open(Store::Default);
    const auto decrypt = [&](const char *name) {
        const std::string stored = store->value(QLatin1String(name)).toString().toStdString();
        return QString::fromUtf8(QByteArray::fromStdString(AESStringDecrypt(key, stored)));
    };
    userName = decrypt(userKey);
    password = decrypt(passwordKey);
}

// Overwrites keys that exist in both stores and leaves those found only in the target.
void copyAllKeys(QSettings &from, QSettings &to)
{
    for (const QString &key : from.allKeys())
        to.setValue(key, from.value(key));
}

// The program's own dated log files in `folder`; other files of a
// user-chosen log folder are never touched.
QFileInfoList ownLogFilesNewestFirst(const QString &folder)
{
    // After the program name come two groups of one or two digits and a longer number:
    // "_3_14_159.log" matches, "_3_14.log" and "_123_4_5.log" do not.
    static const QRegularExpression name(QStringLiteral("^KelmoraConference_\\d{1,2}_\\d{1,2}_\\d+\\.log$"));
    QFileInfoList files;
    // QDir::Time puts the newest file first, and the loop keeps that order; the pruning relies on
    // it.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Time);
    for (const QFileInfo &entry : entries)
        if (name.match(entry.fileName()).hasMatch())
            files.append(entry);
    return files;
}

} // namespace

void Utilities::setDefaultPreferences()
{
    MeetingInterface::LogMessage(INFO, kLogFile, "setDefaultPreferences", __LINE__, "setDefaultPreferences");
    const auto store = SettingsStores::open(Store::Default);
    // Overwrites without looking at the present value, so choices the user made under these keys
    // are lost and saved credentials become empty.
    for (const Default &entry : kDefaults)
        store->setValue(QLatin1String(entry.key), entry.value);
}

void Utilities::getKey(char *key)
{
    // Cutting to 16 after the conversion to Latin-1 bounds the copy, so the terminating zero lands
    // at index 16 at most. An empty identifier writes just that zero.
    const QByteArray id = GetMachineSpecificKey().toLatin1().left(16);
    std::memcpy(key, id.constData(), static_cast<size_t>(id.size()));
    key[id.size()] = '\0';
}

QString Utilities::encryptWithMachineKey(const QString &clear)
{
    return QString::fromStdString(AESStringEncrypt(machineKey(), clear.toUtf8().toStdString()));
}

QString Utilities::decryptWithMachineKey(const QString &stored)
{
    return QString::fromUtf8(QByteArray::fromStdString(AESStringDecrypt(machineKey(), stored.toStdString())));
}

void Utilities::writeLoginInfoToSetting(const QString &userName, const QString &password)
{
    writeSecretPair("ProfileUserName", "ProfilePassword", userName, password);
}

void Utilities::readLoginInfoFromSetting(QString &userName, QString &password)
{
    readSecretPair("ProfileUserName", "ProfilePassword", userName, password);
}

void Utilities::writeProxyInfoToSetting(const QString &userName, const QString &password)
{
    writeSecretPair("ProxyUserName", "ProxyPassword", userName, password);
}

void Utilities::readProxyInfoFromSetting(QString &userName, QString &password)
{
    readSecretPair("ProxyUserName", "ProxyPassword", userName, password);
}

void Utilities::backupPreferencesForUpdate()
{
    const auto store = SettingsStores::open(Store::Default);
    const auto handOver = SettingsStores::open(Store::HandOver);
    // A completion flag set in the hand-over store earlier is replaced by the default store's
    // value if it has one, so the flag must be set after this copy.
    copyAllKeys(*store, *handOver);
    // This setting lives in the configuration file, not in the default store, so the copy above
    // does not include it.
    handOver->setValue(kDisplayCrashDialog,
                       ConfigFileParser::getInstance()->getConfigElementsValue(kSupportGroup, kDisplayCrashDialog));
    // The version of the running build, which restorePreferencesAfterUpdate later returns as the
    // previous one.
    handOver->setValue(kApplicationVersion, QStringLiteral(KC_APPLICATION_VERSION));
}

bool Utilities::checkAutoUpdateComplete(bool &showNotification)
{
    showNotification = false;
    const auto handOver = SettingsStores::open(Store::HandOver);
    // Has to run before the flag is read, because the flag may come from a legacy store.
    SettingsStores::migrateLegacyHandOver(*handOver);
    if (!handOver->value(kAutoUpdateComplete).toBool()) {
        // Without a completed update the saved values are stale; clearing them keeps a later
        // restore from writing them back.
        SettingsStores::clear(*handOver);
        return false;
    }
    // A missing key means the outcome is shown; value() alone would read it as false.
    showNotification = handOver->contains(kShowUpdateNotification)
                           ? handOver->value(kShowUpdateNotification).toBool()
                           : true;

    const QString dataFolder = Folders::applicationDataFolder();
    QFile::remove(dataFolder + QStringLiteral("/KelmoraConference.pkg"));
    // QFile::copy does not create folders, so the data folder must exist before the copies below.
    QDir().mkpath(dataFolder);
    // QFile::copy does not overwrite, so a configuration file already in place stays as it is.
    QFile::copy(ConfigFileParser::defaultConfigFilePath(), ConfigFileParser::configFilePath());
    // Fails at once when the target folder exists, which leaves its contents alone. The result is
    // ignored: true from this method means that the flag was set.
    copyDirectory(Folders::resourceFolder() + QStringLiteral("/bgrp"), dataFolder + QStringLiteral("/bgrp"));
    return true;
}

QString Utilities::restorePreferencesAfterUpdate()
{
    const QFileInfoList logs = ownLogFilesNewestFirst(getLogFilePath());
    // Indexes 0 to 9 are the newest ten. With 12 files, those at 10 and 11 are removed.
    for (int i = kKeptLogFiles; i < logs.size(); ++i) {
        const QString path = logs.at(i).absoluteFilePath();
        MeetingInterface::LogMessage(INFO, kLogFile, "restorePreferencesAfterUpdate", __LINE__,
                                     "Removing log file - %s", qUtf8Printable(path));
        QFile::remove(path);
    }

    const auto handOver = SettingsStores::open(Store::HandOver);
    SettingsStores::migrateLegacyHandOver(*handOver);
    const auto store = SettingsStores::open(Store::Default);
    for (const QString &key : handOver->allKeys()) {
        if (key == kDisplayCrashDialog) {
            ConfigFileParser::getInstance()->setConfigElementsValue(kSupportGroup, kDisplayCrashDialog,
                                                                    handOver->value(key).toString());
        } else if (key != kAutoUpdateComplete && key != kShowUpdateNotification && store->contains(key)) {
            store->setValue(key, handOver->value(key));
        }
    }
    // Must be read before the store is cleared; a second call finds no version and returns an
    // empty text.
    const QString version = handOver->value(kApplicationVersion).toString();
    SettingsStores::clear(*handOver);
    return version;
}

bool Utilities::copyDirectory(const QString &source, const QString &target)
{
    const QFileInfo info(source);
    if (!info.isDir())
        return QFile::copy(source, target); // fails when the target exists
    const QFileInfo targetInfo(target);
    // mkdir creates one level, so the parent must exist, and it fails when the target does. A
    // target ending in "/" has an empty file name and fails too.
    if (!QDir(targetInfo.absolutePath()).mkdir(targetInfo.fileName()))
        return false;
    const QStringList entries =
        QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Recurses into subfolders. After a failure the entries copied so far remain, so a repeated
    // call stops at the existing folder.
    for (const QString &entry : entries)
        if (!copyDirectory(source + QLatin1Char('/') + entry, target + QLatin1Char('/') + entry))
            return false;
    return true;
}
