// The preferences window on a real X server (Xvfb): the background strip
// with its real layout, and the Caps Lock hints with the key struck through
// XTest, so the lock state the window reads is the server's own.

#include "PreferencesBackgroundFixture.h"

#include <QAbstractButton>
#include <QX11Info>

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace preferences_test;

namespace {

class PreferencesOnScreen : public PreferencesBackground {
protected:
    PreferencesOnScreen() { videoAccount = true; }

    void TearDown() override
    {
        setCapsLock(false);
        PreferencesBackground::TearDown();
    }

    // Strikes Caps Lock (press and release) as a keyboard would.
    static void strikeCapsLock()
    {
        Display *display = QX11Info::display();
        const KeyCode code = XKeysymToKeycode(display, XK_Caps_Lock);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        XSync(display, False);
    }
    static bool capsLockOn()
    {
        XkbStateRec state;
        XkbGetState(QX11Info::display(), XkbUseCoreKbd, &state);
        return (state.locked_mods & LockMask) != 0;
    }
    static void setCapsLock(bool on)
    {
        if (capsLockOn() != on)
            strikeCapsLock();
        waitUntil([&] { return capsLockOn() == on; }, 2000);
        QCoreApplication::processEvents();
    }

    // Three strokes from the lock off: the hint shows exactly while it is on.
    static void strikesAreFollowedBy(QWidget *hint)
    {
        for (const bool lock : {true, false, true}) {
            SCOPED_TRACE(lock ? "lock on" : "lock off");
            strikeCapsLock();
            ASSERT_TRUE(waitUntil([&] { return capsLockOn() == lock; }, 2000));
            EXPECT_TRUE(waitUntil([&] { return hint->isVisible() == lock; }, 2000));
        }
    }

    // Gives the window the keyboard, as a click into it would.
    void focusInto(QWidget *target)
    {
        dialog->activateWindow();
        XSetInputFocus(QX11Info::display(), dialog->winId(), RevertToParent, CurrentTime);
        XSync(QX11Info::display(), False);
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == dialog; }, 3000)) << "the window has no focus";
        target->setFocus();
        QCoreApplication::processEvents();
    }
};

TEST_F(PreferencesOnScreen, TheArrowsStepThroughTheStripWithoutChangingTheChoice)
{
    open();
    ASSERT_TRUE(strip->isVisible());
    ASSERT_EQ(strip->count(), 8) << "seven choices and the import entry";
    QAbstractButton *left = button(dialog, "backgroundLeftArrow");
    QAbstractButton *right = button(dialog, "backgroundRightArrow");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    // The strip shows fewer tiles than it holds, so the arrows have work.
    ASSERT_NE(strip->itemAt(strip->width() - 30, strip->height() - 30), strip->item(strip->count() - 1));
    EXPECT_FALSE(left->isEnabled());
    EXPECT_TRUE(right->isEnabled());
    const QString choice = stored("BackgroundReplacementImage").toString();

    int steps = 0;
    while (right->isEnabled() && steps < strip->count()) {
        const int before = strip->currentRow();
        QTest::mouseClick(right, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_GT(strip->currentRow(), before);
        EXPECT_TRUE(left->isEnabled());
        ++steps;
    }
    EXPECT_FALSE(right->isEnabled());
    EXPECT_EQ(strip->currentRow(), strip->count() - 1);
    // The last tile has been scrolled into the visible end of the strip.
    EXPECT_EQ(strip->itemAt(strip->width() - 30, strip->height() - 30), strip->item(strip->count() - 1));
    saveScreenshot(dialog, QStringLiteral("preferences_strip_at_the_end"));

    steps = 0;
    while (left->isEnabled() && steps < strip->count()) {
        QTest::mouseClick(left, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_TRUE(right->isEnabled());
        ++steps;
    }
    EXPECT_FALSE(left->isEnabled());
    EXPECT_EQ(strip->currentRow(), 0);
    EXPECT_EQ(strip->itemAt(30, 30), strip->item(0));
    // Stepping moves the list only: nothing was chosen or marked.
    EXPECT_FALSE(dialog->isPageChanged(PreferencesDialog::VideoPage));
    EXPECT_EQ(stored("BackgroundReplacementImage").toString(), choice);
}

TEST_F(PreferencesOnScreen, CapsLockHintsFollowTheKeyboardsLock)
{
    setCapsLock(false);
    open();
    QWidget *securityHint = widget(dialog, "capsLockSecurity");
    QWidget *connectionHint = widget(dialog, "connectionCapsLockLbl");

    // Security: the hint shows only while a password is required.
    button(dialog, "tabSecurityButton")->click();
    QAbstractButton *required = button(dialog, "requiredPasswordCheckBox");
    if (required->isChecked())
        required->click();
    focusInto(widget(dialog, "tabSecurityButton"));
    strikeCapsLock();
    ASSERT_TRUE(waitUntil([&] { return capsLockOn(); }, 2000));
    QTest::qWait(100);
    EXPECT_FALSE(securityHint->isVisible()) << "no password required, no hint";
    setCapsLock(false);

    required->click();
    ASSERT_TRUE(required->isChecked());
    focusInto(widget(dialog, "securityPasswordEdit"));
    strikesAreFollowedBy(securityHint);
    saveScreenshot(dialog, QStringLiteral("preferences_security_caps_lock"));
    setCapsLock(false);

    // Connection: the hint beside the proxy password.
    button(dialog, "tabConnectionButton")->click();
    QAbstractButton *authentication = button(dialog, "connectionProxyAuthenticationChk");
    authentication->setEnabled(true);
    if (!authentication->isChecked())
        authentication->click();
    EXPECT_FALSE(connectionHint->isVisible());
    focusInto(widget(dialog, "connectionPwdEdit"));
    strikesAreFollowedBy(connectionHint);
    saveScreenshot(dialog, QStringLiteral("preferences_connection_caps_lock"));
    // Leaving the edit after typing hides the hint whatever the lock.
    QTest::keyClicks(widget(dialog, "connectionPwdEdit"), QStringLiteral("x"));
    EXPECT_TRUE(connectionHint->isVisible());
    widget(dialog, "connectionUserNameEdit")->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(connectionHint->isVisible());
}

} // namespace
