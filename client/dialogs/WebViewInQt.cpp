/*
 * Shows a web page and watches the cookies of the default web profile while the user signs in. The
 * constructor connects to the cookie store, asks for its cookies, adds the saved ones and then
 * loads the page. The store's signals keep m_cookies current, and onNavigation() searches that
 * list for the one cookie whose value is kept as a setting.
 */
#include "WebViewInQt.h"

#include <QResizeEvent>
#include <QSettings>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include <unistd.h>

#include "CustomWebView.h"
#include "DialogSupport.h"

namespace {
// A cookie applies to url when its domain matches the host and its path is a
// prefix of the address's path (RFC 6265, 5.1.3 and 5.1.4).
bool appliesTo(const QNetworkCookie &cookie, const QUrl &url)
{
    const QString host = url.host().toLower();
    QString domain = cookie.domain().toLower();
    // A cookie without a domain counts as belonging to the host itself.
    if (domain.isEmpty()) {
        domain = host;
    } else if (domain.startsWith(QLatin1Char('.'))) {
        // The dot is put back for the suffix test so that only whole labels match: ".b.c" covers
        // "b.c" and "a.b.c", but not "ab.c".
        domain.remove(0, 1);
        if (host != domain && !host.endsWith(QLatin1Char('.') + domain))
            return false;
    } else if (host != domain) {
        // A domain without a leading dot must equal the host exactly.
        return false;
    }
    const QString cookiePath = cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path();
    const QString path = url.path().isEmpty() ? QStringLiteral("/") : url.path();
    return path.startsWith(cookiePath);
}

// The value is left out on purpose of the key: a cookie with a new value still finds, and so
// replaces, its older copy.
bool sameCookie(const QNetworkCookie &a, const QNetworkCookie &b)
{
    return a.name() == b.name() && a.domain() == b.domain() && a.path() == b.path();
}
}  // namespace

void WebViewInQt::prepareWebEngine()
{
    // A value already present in the environment is kept; unset and empty both count as absent.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

WebViewInQt::WebViewInQt(QString url, QWidget *parent) : QWidget(parent), url(url)
{
    // Has to come before defaultProfile(), since the variable must be in place when the web engine
    // starts.
    prepareWebEngine();
    QWebEngineCookieStore *store = QWebEngineProfile::defaultProfile()->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie &cookie) {
        // Dropping the old copy before appending keeps one entry per name, domain and path, with
        // the latest arrival last.
        m_cookies.erase(std::remove_if(m_cookies.begin(), m_cookies.end(),
                                       [&](const QNetworkCookie &c) { return sameCookie(c, cookie); }),
                        m_cookies.end());
        m_cookies.append(cookie);
    });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie &cookie) {
        m_cookies.erase(std::remove_if(m_cookies.begin(), m_cookies.end(),
                                       [&](const QNetworkCookie &c) { return sameCookie(c, cookie); }),
                        m_cookies.end());
    });
    // Requested after the connections above, so that the cookies it reports reach m_cookies.
    store->loadAllCookies();
    restoreCookies();

    const QSize size = parent ? parent->size() : QSize();
    m_view = new CustomWebView(QRect(0, 0, size.width(), size.height()), this, this);
    m_view->load(QUrl(url));
}

WebViewInQt::~WebViewInQt() = default;

void WebViewInQt::restoreCookies()
{
    // Saved cookies, one raw "Set-Cookie" form each, under "Cookies".
    const QStringList saved = DialogSupport::settings()->value(QStringLiteral("Cookies")).toStringList();
    QWebEngineCookieStore *store = QWebEngineProfile::defaultProfile()->cookieStore();
    for (const QString &raw : saved) {
        for (const QNetworkCookie &cookie : QNetworkCookie::parseCookies(raw.toUtf8()))
            store->setCookie(cookie);
    }
}

void WebViewInQt::onNavigation(QString navigatedUrl)
{
    emit signalUrlChanged(navigatedUrl);
    const QUrl loginPage(url);
    for (const QNetworkCookie &cookie : qAsConst(m_cookies)) {
        // Tested against the address given to the constructor, not the one being navigated to, so
        // the cookie is still found after redirects to another host.
        if (!appliesTo(cookie, loginPage))
            continue;
        const QString name = QUrl::fromPercentEncoding(cookie.name());
        if (name != QLatin1String("CompanyName"))
            continue;
        // The loop goes on after a match, so with several matching cookies the one added last sets
        // the final value.
        DialogSupport::settings()->setValue(QStringLiteral("SSOCompany"), QUrl::fromPercentEncoding(cookie.value()));
    }
}

void WebViewInQt::resizeEvent(QResizeEvent *event)
{
    m_view->resize(event->size());
    QWidget::resizeEvent(event);
}
