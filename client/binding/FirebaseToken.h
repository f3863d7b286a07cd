#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QUrl>

#include <QAuthenticator>
#include <QNetworkReply>
class QTimer;

// Keeps an ID token of the identity service fresh for one custom token of the
// conferencing service: exchanges the custom token, refreshes the ID token at
// once and then every 50 minutes, and announces every refreshed ID token.
// Lives on the thread that created it (the GUI thread); replies and the timer
// are delivered there. A failed exchange (no HTTP 200, TLS error) stops the
// instance silently: no signal, no retry. Tokens, keys and bodies are never
// logged.
class FirebaseToken : public QObject {
    Q_OBJECT

public:
    // 50 minutes: the identity service's ID tokens live one hour.
    static constexpr int kRefreshIntervalMs = 3000000;
    // Public hosts of the two endpoints; configuration keys of
    // "TandrelSettings" replace them per deployment.
    static constexpr const char *kIdentityToolkitKey = "IdentityToolkitURL";
    static constexpr const char *kSecureTokenKey = "SecureTokenURL";
    static constexpr const char *kDefaultIdentityToolkitUrl = "https://www.googleapis.com";
    static constexpr const char *kDefaultSecureTokenUrl = "https://securetoken.googleapis.com";

    // Reads the two base URLs from the configuration file (defaults above).
    FirebaseToken();
    ~FirebaseToken() override;

    // Stores both and sends the custom-token exchange. Once per instance.
    void requestIDToken(const QString &apiKey, const QString &customToken);

    // The refresh interval (tests shorten it).
    void setRefreshInterval(int milliseconds);

signals:
    void sig_idTokenUpdated(QString customToken, QString idToken);

private slots:
    void httpFinished();
    void httpFinishedUpdate();
    void httpReadyRead();
    void slotAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    void on_updateIDTokenTimer();
    void sslErrors(QNetworkReply *reply, const QList<QSslError> &errors);

private:
    void sendVerifyCustomTokenRequest();
    void sendRefreshTokenRequest();
    // Releases the finished reply; on HTTP 200 stores the two tokens of its
    // JSON body (a missing member gives an empty text) and returns true.
    bool takeTokens(const char *idTokenKey, const char *refreshTokenKey);

    QNetworkAccessManager manager;
    QNetworkReply *reply = nullptr;
    QString customToken;
    QString idToken;
    QString apiKey;
    QString refreshToken;
    QTimer *timer;
    QUrl identityToolkitUrl;
    QUrl secureTokenUrl;
    int refreshIntervalMs = kRefreshIntervalMs;
};
