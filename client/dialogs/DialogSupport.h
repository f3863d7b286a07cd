#pragma once

#include <QString>

#include <memory>

class QDialog;
class QLineEdit;
class QPoint;
class QRect;
class QSettings;
class QWidget;

// The app shell's services as the dialogs use them, in one place: placement,
// the settings store, the saved login, the password hash, keyboard and
// clipboard state and the app-wide log call.
namespace DialogSupport {

void placeWindow(QWidget *window);
void placeMenuWindow(QDialog *menu);
// videoFrameSize and videoFramePosition: the video window's video frame.
void placeMenuWindowOnVideoDialog(QDialog *menu, const QRect &videoFrameSize, const QPoint &videoFramePosition);
void placeWindowBesideParent(QWidget *window);
void placeWindowBelowParent(QWidget *window);

// The program's default settings store.
std::unique_ptr<QSettings> settings();

void readLoginInfo(QString &user, QString &password);
void writeLoginInfo(const QString &user, const QString &password);
QString passwordHash(const QString &user, const QString &password);
QString iconStyleFromExtension(const QString &fileName);

bool isCapsLockOn();
void copyTextToClipboard(const QString &text);
bool isNetworkAvailable();

// Log severities of the dialogs: details, progress, failures.
enum Severity { Debug = 1, Info = 2, Warning = 3, Error = 4 };
void log(Severity severity, const char *source, const char *function, int line, const char *format, ...)
    __attribute__((format(printf, 5, 6)));

// The white context menu of the dialogs' edit fields, run at pos (in edit's coordinates).
void showEditContextMenu(QLineEdit *edit, const QPoint &pos);

}  // namespace DialogSupport

#define DIALOG_LOG(severity, source, ...) \
    DialogSupport::log(DialogSupport::severity, source, __func__, __LINE__, __VA_ARGS__)
