#pragma once

#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <string>

class QWidget;

// The helper singleton of the main program: folders, preferences and the
// update hand-over, hashing and RSA helpers, window placement and the
// remote-control key tables. Created on first use, never destroyed. Unless
// said otherwise a method belongs to the GUI thread.
class Utilities : public QObject {
    Q_OBJECT

public:
    static Utilities *getInstance();

    // --- folders ---------------------------------------------------------
    // The program's data folder (Folders::applicationDataFolder), no trailing "/".
    QString getApplicationDataFolderPath();
    // The log folder: "LogFilePath" of "TandrelSettings" with every space
    // removed, else the default log folder; created when missing. Always a
    // path. Any thread.
    QString getLogFilePath();
    // The bundle's resource folder (Folders::resourceFolder).
    QString getResourceFolderPath();

    // --- preferences and hand-over ----------------------------------------
    // Writes the 43 defaults of the default store in their fixed order.
    void setDefaultPreferences();
    // Saved sign-in and proxy credentials, AES-encrypted under the machine key.
    void writeLoginInfoToSetting(const QString &userName, const QString &password);
    void readLoginInfoFromSetting(QString &userName, QString &password);
    void writeProxyInfoToSetting(const QString &userName, const QString &password);
    void readProxyInfoFromSetting(QString &userName, QString &password);
    // The stored form of a secret ("IDPToken", "AuthToken", ...) and back.
    QString encryptWithMachineKey(const QString &clear);
    QString decryptWithMachineKey(const QString &stored);
    // The machine key: the first 16 characters of the hardware identifier and
    // a terminating zero into `key` (at least 17 bytes).
    void getKey(char *key);
    void backupPreferencesForUpdate();
    // After start: migrates the legacy stores and tells whether an update
    // just completed; `showNotification` tells whether to show the outcome.
    bool checkAutoUpdateComplete(bool &showNotification);
    // Prunes the program's old log files, copies the user's values back;
    // returns the version that ran before the update.
    QString restorePreferencesAfterUpdate();
    // Recursive copy that never overwrites; false at the first failure.
    bool copyDirectory(const QString &source, const QString &target);

    // --- hashing and RSA (any thread) ---------------------------------------
    // PBKDF2-HMAC-SHA1 (1000 iterations) of `text` with the configured salt
    // (key "KeyDerivationSalt", built-in default) into out[16]; returns 16, or
    // 0 for an empty text (out untouched).
    int deriveEncryptionKey(const QByteArray &text, unsigned char *out);
    // 32 upper-case hex digits of PBKDF2-HMAC-SHA1(password, salt, 1000, 16) and a zero into out[33].
    void derivePasswordHashHex(char *out, const QByteArray &salt, const QByteArray &password);
    QByteArray getPasswordHash(const QByteArray &userName, const QByteArray &password);
    QByteArray decryptText(const QByteArray &key, const QByteArray &base64);
    // Base64 of the RSA (PKCS#1 v1.5) cipher; "" when the key cannot be read or
    // the text is too long for it.
    QString encryptWithPublicKey(const QString &pemPublicKey, const QString &plain);
    QString encryptBytesWithPublicKey(const QString &pemPublicKey, const unsigned char *data, int length);
    // The salt used by deriveEncryptionKey when no setting replaces it.
    static constexpr const char *kDefaultKeyDerivationSalt = "KelmoraMeetingInfo1";

    // --- placement -----------------------------------------------------------
    // What the placement rules need of the session: screen shared, video call
    // active and the video window's frame rectangle. The session controller
    // installs the provider; without one nothing is shared or active.
    struct PlacementState {
        bool screenShareActive = false;
        bool videoCallActive = false;
        QRect videoCallRect; // asked for only while a video call is active
    };
    void setPlacementStateProvider(std::function<PlacementState()> provider);

    void placeWindow(QWidget *dialog);
    void placeMenuWindow(QWidget *dialog);
    // videoFrameSize and videoFramePosition are VideoDialog::getVideoFrameSize
    // and VideoDialog::getVideoFramePosition of the dialog's parent.
    void placeMenuWindowOnVideoDialog(QWidget *dialog, const QRect &videoFrameSize,
                                      const QPoint &videoFramePosition);
    void placeWindowBesideParent(QWidget *widget);
    void placeWindowBelowParent(QWidget *widget);
    static bool isRectIntersecting(const QRect &a, const QRect &b);
    // Whether the window is on screen; its rectangle, screen index and whether
    // it covers exactly one screen. `flag` is always set to true.
    bool getWindowBounds(quint64 windowId, int &screenIndex, QRect &rect, bool &coversMonitor, bool &flag);
    bool activateWindowOwner(quint64 windowId);
    quint64 getFullScreenWindowOfOwner(quint64 windowId);
    QString getIconStyleFromExtension(const QString &fileName, bool styleSheet);

    // --- remote-control keys ------------------------------------------------
    // The key name a viewer sends for a Qt key; "Key" means: send the
    // character whose code is the Qt key code.
    static QString getKeyNameFromQtKey(int qtKey);
    // The host's macOS virtual key code for a key name (case-sensitive), -1 when unknown.
    static int getMacKeyCodeFromKeyName(const QString &keyName);

private:
    Utilities() = default;
    PlacementState placementState() const;
    std::function<PlacementState()> m_placementState;
};
