#pragma once

// The user at the proxy-login dialog and the connection preferences as the
// preferences window saves them, for tests that meet a proxy's 407.

#include "Proxyscreen.h"
#include "SettingsStores.h"

#include <QApplication>
#include <QElapsedTimer>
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
// login button, `delayMs` after it was first seen.
class ProxyPromptAnswerer {
public:
    explicit ProxyPromptAnswerer(QString user, QString password, int delayMs = 0)
        : m_user(std::move(user)), m_password(std::move(password)), m_delayMs(delayMs)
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
        if (dialog != m_seen) {
            m_seen = dialog;
            m_open.start();
        }
        if (m_open.elapsed() < m_delayMs)
            return;
        m_answered = dialog;
        ++m_shown;
        dialog->findChild<QLineEdit *>(QStringLiteral("userNameEdit"))->setText(m_user);
        dialog->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(m_password);
        dialog->findChild<QPushButton *>(QStringLiteral("loginButton"))->click();
    }

    QString m_user, m_password;
    int m_delayMs = 0;
    QTimer m_timer;
    QElapsedTimer m_open;
    QObject *m_seen = nullptr;
    QObject *m_answered = nullptr;
    int m_shown = 0;
};

} // namespace session_test
