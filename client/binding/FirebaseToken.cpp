/*
 * Exchanges a custom token for Firebase ID tokens and keeps them fresh. requestIDToken posts the
 * custom token; its answer supplies a refresh token, which is posted at once, and each successful
 * refresh announces the new ID token and starts the timer for the next. All requests share the one
 * `reply` member, so they have to run one after the other. A failed request ends the cycle without
 * a signal, until requestIDToken is called again.
 */
#include "FirebaseToken.h"

#include "ConfigFileParser.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

namespace {

constexpr const char *kVerifyCustomTokenPath = "/identitytoolkit/v3/relyingparty/verifyCustomToken";
constexpr const char *kRefreshTokenPath = "/v1/token";

QUrl configuredBaseUrl(const char *key, const char *fallback)
{
    const QString value =
        ConfigFileParser::getInstance()->getConfigElementsValue(QStringLiteral("TandrelSettings"),
                                                                QString::fromLatin1(key));
    // A missing or blank setting selects the built-in address.
    return QUrl(value.trimmed().isEmpty() ? QString::fromLatin1(fallback) : value.trimmed());
}

// The endpoint at `path` under `base`, with the API key as the "key" query item.
QUrl endpoint(const QUrl &base, const char *path, const QString &apiKey)
{
    QUrl url = base;
    QString basePath = url.path();
    // The fixed paths begin with a slash, so trailing ones are dropped from the base: "/api/" and
    // "/v1/token" give "/api/v1/token".
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + QString::fromLatin1(path));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("key"), apiKey);
    // Replaces any query the configured address had.
    url.setQuery(query);
    return url;
}

} // namespace

FirebaseToken::FirebaseToken()
    : timer(new QTimer()),
      identityToolkitUrl(configuredBaseUrl(kIdentityToolkitKey, kDefaultIdentityToolkitUrl)),
      secureTokenUrl(configuredBaseUrl(kSecureTokenKey, kDefaultSecureTokenUrl))
{
    connect(timer, &QTimer::timeout, this, &FirebaseToken::on_updateIDTokenTimer);
    connect(&manager, &QNetworkAccessManager::authenticationRequired, this,
            &FirebaseToken::slotAuthenticationRequired);
    connect(&manager, &QNetworkAccessManager::sslErrors, this, &FirebaseToken::sslErrors);
}

FirebaseToken::~FirebaseToken()
{
    timer->disconnect();
    timer->stop();
    delete timer;
    // An unfinished reply is a child of the manager and goes with it.
}

void FirebaseToken::requestIDToken(const QString &key, const QString &token)
{
    // Both values are kept beyond this request: each refresh needs the key, and the custom token
    // goes out with every new ID token.
    apiKey = key;
    customToken = token;
    sendVerifyCustomTokenRequest();
}

void FirebaseToken::setRefreshInterval(int milliseconds) { refreshIntervalMs = milliseconds; }

void FirebaseToken::sendVerifyCustomTokenRequest()
{
    QJsonObject body;
    body.insert(QStringLiteral("token"), customToken);
    // Asks for a refresh token beside the ID token; without it the following request would have
    // nothing to send.
    body.insert(QStringLiteral("returnSecureToken"), true);
    QNetworkRequest request(endpoint(identityToolkitUrl, kVerifyCustomTokenPath, apiKey));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    reply = manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, &FirebaseToken::httpFinished);
    connect(reply, &QNetworkReply::readyRead, this, &FirebaseToken::httpReadyRead);
}

void FirebaseToken::sendRefreshTokenRequest()
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("refresh_token"), refreshToken);
    QNetworkRequest request(endpoint(secureTokenUrl, kRefreshTokenPath, apiKey));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    reply = manager.post(request, form.toString(QUrl::FullyEncoded).toUtf8());
    connect(reply, &QNetworkReply::finished, this, &FirebaseToken::httpFinishedUpdate);
    connect(reply, &QNetworkReply::readyRead, this, &FirebaseToken::httpReadyRead);
}

// Common end of both requests. The key names are parameters because the two services spell them
// differently: "idToken" in one answer, "id_token" in the other.
bool FirebaseToken::takeTokens(const char *idTokenKey, const char *refreshTokenKey)
{
    QNetworkReply *finished = reply;
    // Cleared first, so the member is free for the request that may follow.
    reply = nullptr;
    if (!finished)
        return false;
    const QVariant status = finished->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray body = finished->readAll();
    finished->disconnect(this);
    // Deferred, because this runs inside the reply's own finished signal.
    finished->deleteLater();
    // No status (network or TLS error) or anything but 200: stop, silently.
    if (!status.isValid() || status.toInt() != 200)
        return false;
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    idToken = answer.value(QLatin1String(idTokenKey)).toString();
    refreshToken = answer.value(QLatin1String(refreshTokenKey)).toString();
    return true;
}

void FirebaseToken::httpFinished()
{
    // This ID token is never announced: the refresh that follows gives the first.
    if (takeTokens("idToken", "refreshToken"))
        sendRefreshTokenRequest();
}

void FirebaseToken::httpFinishedUpdate()
{
    if (!takeTokens("id_token", "refresh_token"))
        return;
    // Started only after a success and stopped when it fires, so each refresh schedules just the
    // next one and the interval counts from the answer.
    timer->start(refreshIntervalMs);
    emit sig_idTokenUpdated(customToken, idToken);
}

// Nothing is read here: the reply buffers its data until takeTokens reads the whole body.
void FirebaseToken::httpReadyRead() {}

// No credentials are filled in, so a request that is asked for them fails and ends the cycle.
void FirebaseToken::slotAuthenticationRequired(QNetworkReply *, QAuthenticator *) {}

void FirebaseToken::on_updateIDTokenTimer()
{
    timer->stop();
    // Uses the refresh token from the latest answer, as takeTokens replaces it each time.
    sendRefreshTokenRequest();
}

// TLS errors are not ignored: the request fails and the instance stops.
void FirebaseToken::sslErrors(QNetworkReply *, const QList<QSslError> &) {}
