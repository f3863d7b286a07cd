/*
 * Forwards page events to the hosting widget: the page subclass hands each requested URL to the
 * view before the load goes on, and the load result follows as one of two signals.
 */
#include "CustomWebView.h"

#include <QWebEnginePage>

#include "WebViewInQt.h"

namespace {
// Every navigation is allowed; each one is reported first.
class NavigationPage : public QWebEnginePage {
public:
    NavigationPage(std::function<void(const QUrl &)> onNavigation, QObject *parent)
        : QWebEnginePage(parent), m_onNavigation(std::move(onNavigation))
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        m_onNavigation(url);
        return true;
    }

private:
    std::function<void(const QUrl &)> m_onNavigation;
};
}  // namespace

CustomWebView::CustomWebView(const QRect &frame, WebViewInQt *target, QWidget *parent)
    : QWebEngineView(parent), pTarget(target)
{
    setGeometry(frame);
    // The page is a child of the view, so it does not outlive the view its callback captures.
    setPage(new NavigationPage([this](const QUrl &url) { reportNavigation(url); }, this));
    connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
        // The QPointer turns null when the hosting widget is destroyed; later results are dropped.
        if (!pTarget)
            return;
        if (ok)
            emit pTarget->signalLoadFinish();
        else
            emit pTarget->signalLoadError();
    });
}

void CustomWebView::reportNavigation(const QUrl &url)
{
    if (pTarget)
        pTarget->onNavigation(url.toString(QUrl::FullyEncoded));
}
