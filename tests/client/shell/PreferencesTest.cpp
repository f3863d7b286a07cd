/*
 * Tests how preferences, credentials, the log folder and the update hand-over survive on disk,
 * using real settings stores, files and folders. In an update, backupPreferencesForUpdate copies
 * the values to the hand-over store, checkAutoUpdateComplete reports whether an update has
 * finished, and restorePreferencesAfterUpdate writes the values back and empties that store. These
 * places outlive a test, so the fixture clears them before each one. It deletes real settings and
 * logs, so the run needs a home folder of its own.
 */
#include "ConfigFileParser.h"
#include "Folders.h"
#include "LogCapture.h"
#include "SettingsStores.h"
#include "Utilities.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <openssl/evp.h>

#include <gtest/gtest.h>

using SettingsStores::Store;

namespace {

Utilities *utilities()
{
    return Utilities::getInstance();
}

// sync() writes the cleared state out at once, so that stores opened later start empty.
void clearAllStores()
{
    for (Store store : {Store::Default, Store::HandOver, Store::LegacyHandOver, Store::Legacy}) {
        auto settings = SettingsStores::open(store);
        settings->clear();
        settings->sync();
    }
}

// The stored form computed by OpenSSL: AES-128-ECB, zero padding, Base64.
QString opensslStoredForm(const QByteArray &key16, const QByteArray &clear)
{
    // An empty text is stored as an empty text, not as an encrypted block of zeros.
    if (clear.isEmpty())
        return QString();
    QByteArray padded = clear;
    // Fills up to a multiple of 16: 17 bytes get 15 zeros, and the outer % 16 turns the 16 for a
    // full block into 0, so 16 bytes get none.
    padded.append(QByteArray((16 - clear.size() % 16) % 16, '\0'));
    QByteArray cipher(padded.size(), '\0');
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const unsigned char *>(key16.constData()),
                       nullptr);
    // The input already consists of whole blocks, so with OpenSSL's own padding off EncryptUpdate
    // delivers the complete cipher text and no final call is needed.
    EVP_CIPHER_CTX_set_padding(context, 0);
    int length = 0;
    EVP_EncryptUpdate(context, reinterpret_cast<unsigned char *>(cipher.data()), &length,
                      reinterpret_cast<const unsigned char *>(padded.constData()), padded.size());
    EVP_CIPHER_CTX_free(context);
    return QString::fromLatin1(cipher.toBase64());
}

// The key is the first 16 characters of the file taken as bytes, not decoded from hexadecimal;
// that is the 128 bits AES-128 needs. An unreadable file gives an empty array, which the caller
// checks by size.
QByteArray machineKey()
{
    QFile file(QStringLiteral("/etc/machine-id"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll().trimmed().left(16);
}

// Creates a one-byte file that looks ageSeconds old. The first close() flushes the byte, so that a
// late write cannot renew the time set afterwards; the file is opened again because setFileTime
// needs an open file, and ReadWrite keeps the content.
void touch(const QString &path, qint64 ageSeconds)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
}

class PreferencesTest : public ::testing::Test {
protected:
    // Without the configuration file, the next read installs the default one, whose empty
    // LogFilePath leads to the default log folder.
    void SetUp() override
    {
        clearAllStores();
        QFile::remove(ConfigFileParser::configFilePath());
        QDir(Folders::defaultLogFolder()).removeRecursively();
        QDir(Folders::applicationDataFolder() + QStringLiteral("/bgrp")).removeRecursively();
    }
    LogCapture capture;
};

} // namespace

TEST_F(PreferencesTest, DefaultsOverwriteEveryPreferenceAndKeepOtherKeys)
{
    {
        // The first three values differ from the defaults, so a default that is not written shows
        // up below. IDPEmail has no default and has to survive. The block ends the store's life,
        // which writes the values out before Utilities reads them.
        auto store = SettingsStores::open(Store::Default);
        store->setValue(QStringLiteral("ShowQuickTourOnStart"), false);
        store->setValue(QStringLiteral("ProxyPort"), 8080);
        store->setValue(QStringLiteral("BackgroundReplacementType"), QStringLiteral("Blur"));
        store->setValue(QStringLiteral("IDPEmail"), QStringLiteral("keep@example.com"));
    }
    utilities()->setDefaultPreferences();
    auto store = SettingsStores::open(Store::Default);
    // The seeded IDPEmail is one of the 44, so 43 keys come from the defaults; adding a default
    // means raising this number.
    EXPECT_EQ(store->allKeys().size(), 44);
    EXPECT_EQ(store->value(QStringLiteral("IDPEmail")).toString(), QStringLiteral("keep@example.com"));
    // Compared as texts, because a settings file may return a bool or a number as text. This still
    // tells false ("false") from 0 ("0").
    const struct {
        const char *key;
        QVariant value;
    } cases[] = {
        {"ShowQuickTourOnStart", true},          {"ShowEndMeetingDialog", true},
        {"OverrideHighDPIScale", true},          {"ScreenShareVideoQuality", false},
        {"DisableDesktopBackground", true},      {"DisableAeroTheme", false},
        {"ProxyPort", 0},                        {"ShowUpdateNotification", 1},
        {"AutoUpdateComplete", 0},               {"MeetingNotification", 0},
        {"BackgroundReplacementType", "None"},   {"BackgroundReplacementImage", "none.png"},
        {"SavedBackgroundReplacementType", "None"}, {"SavedBackgroundReplacementImage", "none.png"},
        {"ProfileUserName", ""},                 {"WallpaperLocation", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(store->value(QLatin1String(c.key)).toString(), c.value.toString()) << c.key;
    EXPECT_TRUE(capture.contains("setDefaultPreferences"));
}

TEST_F(PreferencesTest, CredentialsAreStoredEncryptedUnderTheMachineKey)
{
    const QByteArray key = machineKey();
    // Stops here without a usable key, as each expected value below depends on it.
    ASSERT_EQ(key.size(), 16) << "the test reads /etc/machine-id as its oracle";
    // Room for 16 key characters and the closing zero, which the QByteArray constructor needs to
    // find the end.
    char fromUtilities[17];
    utilities()->getKey(fromUtilities);
    EXPECT_EQ(QByteArray(fromUtilities), key);

    // Base64 turns each 3 bytes, rounded up, into 4 characters: one block of 16 bytes gives 24 and
    // two blocks give 44. The last name has 16 characters but 17 UTF-8 bytes, so it needs two
    // blocks; counting characters instead of bytes would give 24.
    const struct {
        QString user;
        QString password;
        int userLength; // Base64 characters of the stored user name
    } cases[] = {
        {QString(), QString(), 0},
        {QStringLiteral("abcdefghijklmnop"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"), 24},
        {QStringLiteral("abcdefghijklmnopq"), QStringLiteral("p"), 44},
        {QStringLiteral("jörg@example.com"), QStringLiteral("pass word"), 44}, // 17 UTF-8 bytes
    };
    for (const auto &c : cases) {
        utilities()->writeLoginInfoToSetting(c.user, c.password);
        // The proxy gets the two texts swapped, so a mix-up of login and proxy keys shows in the
        // non-empty cases.
        utilities()->writeProxyInfoToSetting(c.password, c.user);
        auto store = SettingsStores::open(Store::Default);
        const QString storedUser = store->value(QStringLiteral("ProfileUserName")).toString();
        EXPECT_EQ(storedUser.size(), c.userLength) << qPrintable(c.user);
        EXPECT_EQ(storedUser, opensslStoredForm(key, c.user.toUtf8()));
        EXPECT_EQ(store->value(QStringLiteral("ProfilePassword")).toString(),
                  opensslStoredForm(key, c.password.toUtf8()));
        EXPECT_EQ(store->value(QStringLiteral("ProxyUserName")).toString(),
                  opensslStoredForm(key, c.password.toUtf8()));

        QString user, password, proxyUser, proxyPassword;
        // Reading has to strip the zero padding again: "p" is stored as 16 bytes and must come
        // back as one character.
        utilities()->readLoginInfoFromSetting(user, password);
        utilities()->readProxyInfoFromSetting(proxyUser, proxyPassword);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(password, c.password);
        EXPECT_EQ(proxyUser, c.password);
        EXPECT_EQ(proxyPassword, c.user);
    }
    EXPECT_EQ(utilities()->decryptWithMachineKey(utilities()->encryptWithMachineKey(QStringLiteral("token-1"))),
              QStringLiteral("token-1"));
}

TEST_F(PreferencesTest, MissingCredentialsReadAsEmptyTexts)
{
    // Both start non-empty, so the test fails if the call leaves its arguments untouched when
    // nothing is stored.
    QString user = QStringLiteral("x"), password = QStringLiteral("y");
    utilities()->readLoginInfoFromSetting(user, password);
    EXPECT_TRUE(user.isEmpty());
    EXPECT_TRUE(password.isEmpty());
}

TEST_F(PreferencesTest, LogFolderFromTheConfigurationLosesItsSpaces)
{
    // Called only because the first read installs the default file, which is edited below.
    ConfigFileParser::getInstance()->getConfigElementsValue(QStringLiteral("TandrelSettings"), QStringLiteral("ProfileID"));
    const QString base = Folders::homeFolder() + QStringLiteral("/chosen logs");
    QFile config(ConfigFileParser::configFilePath());
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    QByteArray content = config.readAll();
    config.close();
    // The file is edited directly because setConfigElementsValue does not fill an element that has
    // no text.
    content.replace("<LogFilePath></LogFilePath>", "<LogFilePath>  " + base.toUtf8() + "/my logs  </LogFilePath>");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write(content);
    config.close();

    // Spaces go both at the ends and inside the folder names: "chosen logs/my logs" becomes
    // "chosenlogs/mylogs". The home folder's own path must therefore contain none.
    const QString expected = Folders::homeFolder() + QStringLiteral("/chosenlogs/mylogs");
    // Removed first, so that isDir() below proves the call created the folder.
    QDir(Folders::homeFolder() + QStringLiteral("/chosenlogs")).removeRecursively();
    EXPECT_EQ(utilities()->getLogFilePath().toStdString(), expected.toStdString());
    EXPECT_TRUE(QFileInfo(expected).isDir());

    // A file in its place: the default folder, with the line that says so.
    QDir(expected).removeRecursively();
    touch(expected, 0);
    EXPECT_EQ(utilities()->getLogFilePath(), Folders::defaultLogFolder());
    EXPECT_TRUE(capture.contains("Log file Path creation failed"));
    // SetUp removed the default folder, so the fallback must have created it again.
    EXPECT_TRUE(QFileInfo(Folders::defaultLogFolder()).isDir());
}

TEST_F(PreferencesTest, UpdateHandOverKeepsTheUsersValues)
{
    utilities()->setDefaultPreferences();
    {
        // These values differ from the defaults where it matters: a restore that did nothing would
        // leave ShowQuickTourOnStart true and ProxyHost without the user's value.
        auto store = SettingsStores::open(Store::Default);
        store->setValue(QStringLiteral("ShowQuickTourOnStart"), false);
        store->setValue(QStringLiteral("ProxyHost"), QStringLiteral("proxy.local"));
        store->setValue(QStringLiteral("AutoUpdateComplete"), 1);
        store->setValue(QStringLiteral("ShowUpdateNotification"), 1);
    }
    // The setter does not create a missing file, so this read has to install it first.
    ConfigFileParser::getInstance()->getConfigElementsValue(QStringLiteral("TandrelSettings"), QStringLiteral("ProfileID"));
    ConfigFileParser::getInstance()->setConfigElementsValue(QStringLiteral("TandrelSupportSettings"),
                                                            QStringLiteral("DisplayCrashDialog"), QStringLiteral("3"));
    utilities()->backupPreferencesForUpdate();
    EXPECT_EQ(SettingsStores::open(Store::HandOver)->value(QStringLiteral("Application Version")).toString(),
              QStringLiteral("10.0.127"));

    // The update: a fresh configuration file, the defaults written again.
    QFile::remove(ConfigFileParser::configFilePath());
    bool show = false;
    // Has to run before the restore, because the restore empties the store in which the check
    // finds the update flag.
    ASSERT_TRUE(utilities()->checkAutoUpdateComplete(show));
    EXPECT_TRUE(show);
    EXPECT_TRUE(QFile::exists(ConfigFileParser::configFilePath()));
    // The defaults are written between the check and the restore, so the restored values have to
    // win over them.
    utilities()->setDefaultPreferences();
    EXPECT_EQ(utilities()->restorePreferencesAfterUpdate(), QStringLiteral("10.0.127"));

    auto store = SettingsStores::open(Store::Default);
    EXPECT_FALSE(store->value(QStringLiteral("ShowQuickTourOnStart")).toBool());
    EXPECT_EQ(store->value(QStringLiteral("ProxyHost")).toString(), QStringLiteral("proxy.local"));
    // The flag was handed over as 1 and still has to end as 0, unlike the user's own values.
    EXPECT_EQ(store->value(QStringLiteral("AutoUpdateComplete")).toInt(), 0);
    EXPECT_EQ(store->value(QStringLiteral("ShowUpdateNotification")).toInt(), 1);
    // The version travels only in the hand-over store and in the return value; it must not stay
    // among the preferences.
    EXPECT_FALSE(store->contains(QStringLiteral("Application Version")));
    // The configuration file was deleted after the backup, so the 3 can only have come back
    // through the hand-over.
    EXPECT_EQ(ConfigFileParser::getInstance()->getConfigElementsValue(QStringLiteral("TandrelSupportSettings"),
                                                                      QStringLiteral("DisplayCrashDialog")),
              QStringLiteral("3"));
    EXPECT_TRUE(SettingsStores::open(Store::HandOver)->allKeys().isEmpty());
}

TEST_F(PreferencesTest, NoUpdateEmptiesTheHandOverStore)
{
    // A leftover value without the AutoUpdateComplete flag does not count as an update. The
    // temporary store ends with this statement, so the value is written before the check runs.
    SettingsStores::open(Store::HandOver)->setValue(QStringLiteral("IDPToken"), QStringLiteral("stale"));
    // Starts as true, so the call has to set it to false itself.
    bool show = true;
    EXPECT_FALSE(utilities()->checkAutoUpdateComplete(show));
    EXPECT_FALSE(show);
    EXPECT_TRUE(SettingsStores::open(Store::HandOver)->allKeys().isEmpty());
}

TEST_F(PreferencesTest, LegacyHandOverIsAdoptedAndEmptied)
{
    {
        // Only the older stores are filled, so a true result means that the flag was found there.
        auto legacy = SettingsStores::open(Store::LegacyHandOver);
        legacy->setValue(QStringLiteral("AutoUpdateComplete"), 1);
        legacy->setValue(QStringLiteral("ShowUpdateNotification"), 0);
        legacy->setValue(QStringLiteral("RememberMe"), 1);
        SettingsStores::open(Store::Legacy)->setValue(QStringLiteral("Old"), 1);
    }
    bool show = true;
    EXPECT_TRUE(utilities()->checkAutoUpdateComplete(show));
    EXPECT_FALSE(show);
    // After a finished update the adopted values stay in the hand-over store, where the restore
    // looks for them; without an update the store would be emptied.
    EXPECT_EQ(SettingsStores::open(Store::HandOver)->value(QStringLiteral("RememberMe")).toInt(), 1);
    EXPECT_TRUE(SettingsStores::open(Store::LegacyHandOver)->allKeys().isEmpty());
    EXPECT_TRUE(SettingsStores::open(Store::Legacy)->allKeys().isEmpty());
}

TEST_F(PreferencesTest, RestoreKeepsTheTenNewestOwnLogFilesAndNothingElse)
{
    const QString folder = utilities()->getLogFilePath();
    for (int file_count : {10, 11}) {
        // Each pass starts with a new folder, so that files kept by the first pass do not count in
        // the second.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        // File i + 1 is 100 * (i + 1) seconds old, so number 11 is the oldest at 1100 seconds.
        // Sorting by name would not do, as _10_ and _11_ come before _2_.
        for (int i = 0; i < file_count; ++i)
            touch(folder + QStringLiteral("/KelmoraConference_1_%1_2025.log").arg(i + 1), 100 * (i + 1));
        touch(folder + QStringLiteral("/notes.txt"), 100000); // the user's own file, oldest of all
        utilities()->restorePreferencesAfterUpdate();
        const QStringList left = QDir(folder).entryList(QDir::Files);
        // With 10 log files nothing is removed, with 11 one is; both passes leave 10 log files and
        // notes.txt, which makes 11. The notes are the oldest file, so choosing by age alone would
        // delete them.
        EXPECT_EQ(left.size(), 11) << file_count;
        EXPECT_TRUE(left.contains(QStringLiteral("notes.txt")));
        EXPECT_FALSE(left.contains(QStringLiteral("KelmoraConference_1_11_2025.log")));
    }
    EXPECT_TRUE(capture.contains("Removing log file - " + (folder + "/KelmoraConference_1_11_2025.log").toStdString()));
}

TEST_F(PreferencesTest, UpdateCopiesMissingBundleFilesAndNeverOverwrites)
{
    const QString data = Folders::applicationDataFolder();
    QDir().mkpath(data);
    QFile config(ConfigFileParser::configFilePath());
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // This content differs from the bundle's configuration file, so overwriting it would show in
    // the comparison below.
    config.write("<root/>");
    config.close();

    // A bundle of our own with a "bgrp" folder.
    const QString bundle = Folders::homeFolder() + QStringLiteral("/bundle");
    QDir().mkpath(bundle + QStringLiteral("/bgrp/sub"));
    touch(bundle + QStringLiteral("/bgrp/a.png"), 0);
    // Checks two things at once: that subfolders are copied, and that hidden files are, which a
    // QDir listing leaves out unless asked.
    touch(bundle + QStringLiteral("/bgrp/sub/.hidden"), 0);
    QFile::copy(QStringLiteral(KC_SHARE_DIR "/KelmoraConferenceConfig.xml"), bundle + QStringLiteral("/KelmoraConferenceConfig.xml"));
    qputenv("KC_RESOURCE_DIR", bundle.toUtf8());
    // An installer package in the data folder, which the check has to delete once the update is
    // complete.
    touch(data + QStringLiteral("/KelmoraConference.pkg"), 0);

    SettingsStores::open(Store::HandOver)->setValue(QStringLiteral("AutoUpdateComplete"), 1);
    bool show = false;
    EXPECT_TRUE(utilities()->checkAutoUpdateComplete(show));
    // Set back before the next ASSERT, so that a failure there cannot leave later tests with this
    // bundle.
    qputenv("KC_RESOURCE_DIR", KC_SHARE_DIR);

    EXPECT_FALSE(QFile::exists(data + QStringLiteral("/KelmoraConference.pkg")));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    EXPECT_EQ(config.readAll(), QByteArray("<root/>"));
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("/bgrp/a.png")));
    EXPECT_TRUE(QFile::exists(data + QStringLiteral("/bgrp/sub/.hidden")));
    // The files exist by now, so the copy returns false; here false means that files were already
    // there, not that they are missing.
    EXPECT_FALSE(utilities()->copyDirectory(bundle + QStringLiteral("/bgrp"), data + QStringLiteral("/bgrp")));
}
