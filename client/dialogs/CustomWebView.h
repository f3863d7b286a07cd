#pragma once

#include <QPointer>
#include <QWebEngineView>

class WebViewInQt;

// The single sign-on page view: allows every navigation and reports it (and
// the load results) to the hosting widget while that widget exists.
class CustomWebView : public QWebEngineView {
    Q_OBJECT
public:
    CustomWebView(const QRect &frame, WebViewInQt *target, QWidget *parent);

private:
    void reportNavigation(const QUrl &url);

    QPointer<WebViewInQt> pTarget;
};
