#pragma once

#include <QDialog>

namespace Ui {
class WebViewSSOMac;
}
class WebViewInQt;

// The framed "Single Sign On" window around the identity provider's page.
// Closing it removes the page and emits sig_webviewMacClosed(); the window
// itself stays until its owner deletes it.
class WebViewSSOMac : public QDialog {
    Q_OBJECT
public:
    explicit WebViewSSOMac(QWidget *parent);
    ~WebViewSSOMac() override;

    void openUrl(QString url);

    // The sign-on page address: loginUrl + "?IDPToken=" + Base64 of the token +
    // "&Email=" + Base64 of the address + "&IDP=" + the provider id, every
    // value percent-encoded so that none can add or change a query item.
    static QString loginPageAddress(const QString &loginUrl, const QString &token, const QString &email,
                                    const QString &identityProviderId);

    WebViewInQt *webView() const { return m_webView; }

signals:
    void sig_webviewMacClosed();

public slots:
    void slotLoadFinished();
    void slotLoadError();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::WebViewSSOMac *ui;
    WebViewInQt *m_webView = nullptr;
};
