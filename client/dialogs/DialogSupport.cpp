/*
 * Thin forwarding functions between the dialogs and the application's singletons and global
 * helpers, so that dialog code need not include their headers. They keep no state of their own;
 * the work done here is text conversion, log formatting and running the edit menu.
 */
#include "DialogSupport.h"

#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>

#include <cstdarg>

#include "MeetingInterface.h"
#include "NetworkInterface.h"
#include "PlatformUtilities.h"
#include "SettingsStores.h"
#include "Utilities.h"

namespace DialogSupport {

void placeWindow(QWidget *window)
{
    Utilities::getInstance()->placeWindow(window);
}

void placeMenuWindow(QDialog *menu)
{
    Utilities::getInstance()->placeMenuWindow(menu);
}

void placeMenuWindowOnVideoDialog(QDialog *menu, const QRect &videoFrameSize, const QPoint &videoFramePosition)
{
    Utilities::getInstance()->placeMenuWindowOnVideoDialog(menu, videoFrameSize,
                                                           videoFramePosition);
}

void placeWindowBesideParent(QWidget *window)
{
    Utilities::getInstance()->placeWindowBesideParent(window);
}

void placeWindowBelowParent(QWidget *window)
{
    Utilities::getInstance()->placeWindowBelowParent(window);
}

std::unique_ptr<QSettings> settings()
{
    return SettingsStores::open(SettingsStores::Store::Default);
}

void readLoginInfo(QString &user, QString &password)
{
    Utilities::getInstance()->readLoginInfoFromSetting(user, password);
}

void writeLoginInfo(const QString &user, const QString &password)
{
    Utilities::getInstance()->writeLoginInfoToSetting(user, password);
}

QString passwordHash(const QString &user, const QString &password)
{
    // Both parts are hashed as UTF-8 bytes; changing either encoding would change the hash of
    // names or passwords with non-ASCII characters.
    return QString::fromLatin1(Utilities::getInstance()->getPasswordHash(user.toUtf8(), password.toUtf8()));
}

QString iconStyleFromExtension(const QString &fileName)
{
    return Utilities::getInstance()->getIconStyleFromExtension(fileName, true);
}

bool isCapsLockOn()
{
    // The leading :: is needed: without it the name would resolve to this function and recurse
    // without end. The clipboard function below relies on the same.
    return ::isCapsLockOn();
}

void copyTextToClipboard(const QString &text)
{
    ::copyTextToClipboard(text);
}

bool isNetworkAvailable()
{
    return NetworkInterface::getInstance()->isNetworkAvailable();
}

void log(Severity severity, const char *source, const char *function, int line, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const QString text = QString::vasprintf(format, args);
    va_end(args);
    // The text is already formatted, so it goes through "%s"; passed as the format itself, a
    // message such as "50% done" would be parsed for arguments again. The cast keeps the number,
    // so Severity must stay in step with eLogSeverity.
    MeetingInterface::LogMessage(static_cast<eLogSeverity>(severity), source, function, line, "%s",
                                 qUtf8Printable(text));
}

void showEditContextMenu(QLineEdit *edit, const QPoint &pos)
{
    QMenu *menu = edit->createStandardContextMenu();
    menu->setStyleSheet(QStringLiteral(
        "QMenu {background-color: rgb(255, 255, 255);border: 1px solid black;}"
        "QMenu::item{background-color: rgb(255, 255, 255);color: rgb(0, 0, 0);}"
        "QMenu::item:selected{background-color: rgb(128, 128, 128);color: rgb(0, 0, 0);}"
        "QMenu::item:disabled{background-color: rgb(255, 255, 255);color: rgb(128, 128, 128);}"));
    // exec() takes screen coordinates and blocks until the menu closes. The caller owns a menu
    // from createStandardContextMenu(), hence the delete afterwards.
    menu->exec(edit->mapToGlobal(pos));
    delete menu;
}

}  // namespace DialogSupport
