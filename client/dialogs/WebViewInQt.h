#pragma once

#include <QList>
#include <QNetworkCookie>
#include <QWidget>

class CustomWebView;

// Hosts the single sign-on page. Its one lasting effect: the value of the
// login page's "CompanyName" cookie is stored as the setting "SSOCompany".
class WebViewInQt : public QWidget {
    Q_OBJECT
public:
    // Starts loading url at once, at the parent's current size.
    WebViewInQt(QString url, QWidget *parent);
    ~WebViewInQt() override;

    // Called for every navigation, before it is allowed.
    void onNavigation(QString navigatedUrl);

    // Chromium's sandbox cannot run as root: switched off then, and only
    // then. Call before the first web view is created.
    static void prepareWebEngine();

signals:
    void signalLoadFinish();
    void signalLoadError();
    void signalUrlChanged(QString strUrl);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void restoreCookies();

    QString url;
    CustomWebView *m_view;
    // The cookie store reports cookies as they arrive; the last copy of each.
    QList<QNetworkCookie> m_cookies;
};
