/*
 * Wraps one WebViewInQt page in a dialog. openUrl() creates the page, resizeEvent() keeps it as
 * large as the window, and closeEvent() takes it away again while leaving the window to its owner.
 */
#include "WebViewSSOMac.h"

#include <QCloseEvent>
#include <QResizeEvent>
#include <QUrl>

#include "DialogSupport.h"
#include "WebViewInQt.h"
#include "ui_WebViewSSOMac.h"

WebViewSSOMac::WebViewSSOMac(QWidget *parent) : QDialog(parent), ui(new Ui::WebViewSSOMac)
{
    ui->setupUi(this);
    DialogSupport::placeWindow(this);
}

WebViewSSOMac::~WebViewSSOMac()
{
    delete ui;
}

QString WebViewSSOMac::loginPageAddress(const QString &loginUrl, const QString &token, const QString &email,
                                        const QString &identityProviderId)
{
    // Base64 can contain "+", "/" and "=", which have a meaning of their own in a query, so it is
    // encoded once more: "a" becomes "YQ==" and then "YQ%3D%3D".
    auto encoded = [](const QByteArray &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    return loginUrl + QStringLiteral("?IDPToken=") + encoded(token.toUtf8().toBase64()) + QStringLiteral("&Email=") +
           encoded(email.toUtf8().toBase64()) + QStringLiteral("&IDP=") + encoded(identityProviderId.toUtf8());
}

void WebViewSSOMac::openUrl(QString url)
{
    m_webView = new WebViewInQt(url, this);
    m_webView->move(0, 0);
    // A starting size only; the next resize of the dialog replaces it.
    m_webView->setGeometry(0, 0, 800, 500);
    m_webView->show();
}

void WebViewSSOMac::slotLoadFinished() {}

void WebViewSSOMac::slotLoadError() {}

void WebViewSSOMac::resizeEvent(QResizeEvent *event)
{
    if (m_webView)
        m_webView->resize(event->size());
    QDialog::resizeEvent(event);
}

void WebViewSSOMac::closeEvent(QCloseEvent *event)
{
    // The page is hidden at once but deleted later from the event loop. Clearing the pointer makes
    // resizeEvent() and a second close skip it.
    if (m_webView) {
        m_webView->hide();
        m_webView->deleteLater();
        m_webView = nullptr;
    }
    emit sig_webviewMacClosed();
    // An ignored close event keeps the window open.
    event->ignore();
}
