#pragma once

#include "DialogSupport.h"
#include "DialogTestSupport.h"
#include "PreferencesDialog.h"
#include "WaitUntil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// QString in failure messages as text.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

// What the preferences tests share: the window's controls by object name,
// typing as a user does, and the store.
namespace preferences_test {

using kc::testing::waitUntil;

template <class T = QWidget>
T *widget(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

inline QAbstractButton *button(QWidget *window, const char *name) { return widget<QAbstractButton>(window, name); }
inline QLineEdit *edit(QWidget *window, const char *name) { return widget<QLineEdit>(window, name); }
inline QString labelText(QWidget *window, const char *name) { return widget<QLabel>(window, name)->text(); }
// The error banner's text while it is shown, else empty.
inline QString bannerText(QWidget *window)
{
    return widget(window, "errorFrame")->isVisible() ? labelText(window, "errorBannerLbl") : QString();
}

// Types text at the end of the edit one character at a time, as the keyboard
// would, so that every character meets the validators.
inline void type(QLineEdit *target, const QString &text)
{
    target->setEnabled(true);
    target->end(false);
    for (const QChar c : text)
        target->insert(QString(c));
    QCoreApplication::processEvents();
}

inline QVariant stored(const char *key) { return DialogSupport::settings()->value(QLatin1String(key)); }
inline void store(const char *key, const QVariant &value) { DialogSupport::settings()->setValue(QLatin1String(key), value); }

// The unsaved-changes prompt or another alert of the window, when shown.
inline QWidget *visibleAlert(QWidget *window)
{
    for (QWidget *w : window->findChildren<QWidget *>())
        if (w->inherits("AlertDialog") && w->isVisible())
            return w;
    return nullptr;
}

// An ALSA device "kctone" of the test's own: its capture plays the speaker
// test's sample (a 660 Hz tone peaking at 12000), its playback goes to
// "played.raw" in the test's home. ALSA reads its configuration at the first
// device query of the process, so this runs before any audio object exists.
inline void writeToneSoundCard()
{
    QFile config(QDir::homePath() + "/.asoundrc");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray text = "pcm.kctone {\n type file\n slave.pcm \"null\"\n file \"" + QDir::homePath().toUtf8() +
                            "/played.raw\"\n infile \"" KC_SHARE_DIR "/input.8.raw\"\n format \"raw\"\n"
                            " hint { show on description \"Kelmora test tone\" }\n}\n";
    config.write(text);
}

} // namespace preferences_test
