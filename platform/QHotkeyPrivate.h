#pragma once

#include "QHotkey.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QLoggingCategory>
#include <QMultiHash>
#include <QObject>
#include <QPair>

Q_DECLARE_LOGGING_CATEGORY(logQHotkey)

// The process-wide registry of hot keys: maps combinations to native
// shortcuts and native shortcuts to the QHotkey objects registered on them.
// It lives on the GUI thread; the request* front operations may be called
// from any thread and block until the GUI thread has served them.
// The platform back end (instance()) provides the four mapping and
// registration operations and the native event filter.
class QHotkeyPrivate : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    QHotkeyPrivate();
    ~QHotkeyPrivate() override;

    // The back end of this platform; null after it was destroyed at exit.
    static QHotkeyPrivate *instance();

    QHotkey::NativeShortcut nativeShortcut(Qt::Key keycode, Qt::KeyboardModifiers modifiers);
    bool addShortcut(QHotkey *hotkey);
    bool removeShortcut(QHotkey *hotkey);
    // Explicit mapping of a combination to a native shortcut, taking precedence
    // over the platform's own mapping.
    void addMapping(Qt::Key keycode, Qt::KeyboardModifiers modifiers, QHotkey::NativeShortcut nativeShortcut);

protected:
    // Emits activated() of every hot key registered on shortcut, queued.
    void activateShortcut(QHotkey::NativeShortcut shortcut);

    virtual quint32 mapKeyToNative(Qt::Key keycode, bool &ok) = 0;
    virtual quint32 mapModifiersToNative(Qt::KeyboardModifiers modifiers, bool &ok) = 0;
    virtual bool registerNativeHotkey(QHotkey::NativeShortcut shortcut) = 0;
    virtual bool unregisterNativeHotkey(QHotkey::NativeShortcut shortcut) = 0;

private:
    Q_INVOKABLE void addMappingInvoked(Qt::Key keycode, Qt::KeyboardModifiers modifiers,
                                       QHotkey::NativeShortcut nativeShortcut);
    Q_INVOKABLE bool addShortcutInvoked(QHotkey *hotkey);
    Q_INVOKABLE bool removeShortcutInvoked(QHotkey *hotkey);
    Q_INVOKABLE QHotkey::NativeShortcut nativeShortcutInvoked(Qt::Key keycode, Qt::KeyboardModifiers modifiers);

    // Runs an invokable directly on the registry's thread, blocking queued otherwise.
    Qt::ConnectionType connectionFor() const;

    QHash<QPair<Qt::Key, Qt::KeyboardModifiers>, QHotkey::NativeShortcut> m_mapping;
    QMultiHash<QHotkey::NativeShortcut, QHotkey *> m_shortcuts;
};
