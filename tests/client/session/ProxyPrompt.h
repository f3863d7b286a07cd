#pragma once

// The user at the proxy-login dialog and the connection preferences as the
// preferences window saves them, for tests that meet a proxy's 407.

#include "Proxyscreen.h"
#include "SettingsStores.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace session_test {

inline void saveProxy(const QString &host, int port)
{
    auto store = SettingsStores::open(SettingsStores::Store::Default);
    store->setValue(QStringLiteral("ProxyType"), 1);
    store->setValue(QStringLiteral("ProxyHost"), host);
    store->setValue(QStringLiteral("ProxyPort"), port);
    store->sync();
}

// Every proxy-login dialog that opens gets the credentials and a click on its
// login button.
class ProxyPromptAnswerer {
public:
    explicit ProxyPromptAnswerer(QString user, QString password)
        : m_user(std::move(user)), m_password(std::move(password))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answerOpenDialog(); });
        m_timer.start(20);
    }
    int shown() const { return m_shown; }

private:
    void answerOpenDialog()
    {
        auto *dialog = qobject_cast<Proxyscreen *>(QApplication::activeModalWidget());
        if (!dialog || dialog == m_answered)
            return;
        m_answered = dialog;
        ++m_shown;
        dialog->findChild<QLineEdit *>(QStringLiteral("userNameEdit"))->setText(m_user);
        dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(m_password);
        dialog->findChild<QPushButton *>(QStringLiteral("loginButton"))->click();
    }

    QString m_user, m_password;
    QTimer m_timer;
    QObject *m_answered = nullptr;
    int m_shown = 0;
};

} // namespace session_test
