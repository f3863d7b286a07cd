/*
 * Keeps the table of registered hot keys and shares one native registration among objects with the
 * same shortcut. The public operations invoke their ...Invoked counterparts by name on the
 * registry's own thread, so m_mapping and m_shortcuts are changed there without a lock. The back
 * end supplies key mapping and registration, and reports key presses through activateShortcut().
 */
#include "QHotkeyPrivate.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

Q_LOGGING_CATEGORY(logQHotkey, "QHotkey")

QHotkeyPrivate::QHotkeyPrivate()
{
    qRegisterMetaType<QHotkey::NativeShortcut>();
    qRegisterMetaType<Qt::Key>();
    qRegisterMetaType<Qt::KeyboardModifiers>();
    // instance() yields the dispatcher of the current thread. The registry must therefore be
    // created on the GUI thread once the application exists, or its filter sees no key presses.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->installNativeEventFilter(this);
}

QHotkeyPrivate::~QHotkeyPrivate()
{
    if (!m_shortcuts.isEmpty())
        qCWarning(logQHotkey) << "QHotkeyPrivate destroyed with registered shortcuts!";
    // The registry is a global object and can outlive the application.
    if (QCoreApplication::instance()) {
        if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->removeNativeEventFilter(this);
    }
}

// A blocking queued call to the own thread would deadlock, and a direct call from another would
// race on the tables. The blocking form needs a running event loop on the registry's thread.
Qt::ConnectionType QHotkeyPrivate::connectionFor() const
{
    return QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection;
}

QHotkey::NativeShortcut QHotkeyPrivate::nativeShortcut(Qt::Key keycode, Qt::KeyboardModifiers modifiers)
{
    QHotkey::NativeShortcut result;
    if (!QMetaObject::invokeMethod(this, "nativeShortcutInvoked", connectionFor(),
                                   Q_RETURN_ARG(QHotkey::NativeShortcut, result), Q_ARG(Qt::Key, keycode),
                                   Q_ARG(Qt::KeyboardModifiers, modifiers)))
        return QHotkey::NativeShortcut();
    return result;
}

// Refuses an object already registered, which would otherwise enter the table twice.
// registeredChanged() is emitted on the calling thread, after m_registered has been set.
bool QHotkeyPrivate::addShortcut(QHotkey *hotkey)
{
    if (hotkey->isRegistered())
        return false;
    bool result = false;
    if (!QMetaObject::invokeMethod(this, "addShortcutInvoked", connectionFor(), Q_RETURN_ARG(bool, result),
                                   Q_ARG(QHotkey *, hotkey)))
        return false;
    if (result)
        emit hotkey->registeredChanged(true);
    return result;
}

bool QHotkeyPrivate::removeShortcut(QHotkey *hotkey)
{
    if (!hotkey->isRegistered())
        return false;
    bool result = false;
    if (!QMetaObject::invokeMethod(this, "removeShortcutInvoked", connectionFor(), Q_RETURN_ARG(bool, result),
                                   Q_ARG(QHotkey *, hotkey)))
        return false;
    if (result)
        emit hotkey->registeredChanged(false);
    return result;
}

// Affects later lookups only; a hot key keeps the native shortcut it has already stored.
void QHotkeyPrivate::addMapping(Qt::Key keycode, Qt::KeyboardModifiers modifiers,
                                QHotkey::NativeShortcut nativeShortcut)
{
    QMetaObject::invokeMethod(this, "addMappingInvoked", connectionFor(), Q_ARG(Qt::Key, keycode),
                              Q_ARG(Qt::KeyboardModifiers, modifiers),
                              Q_ARG(QHotkey::NativeShortcut, nativeShortcut));
}

void QHotkeyPrivate::activateShortcut(QHotkey::NativeShortcut shortcut)
{
    // An unknown shortcut yields an empty list, the usual case for ordinary typing. Queued
    // delivery lets slots change or delete hot keys without disturbing this loop or the event
    // filter.
    const auto hotkeys = m_shortcuts.values(shortcut);
    for (QHotkey *hotkey : hotkeys)
        QMetaObject::invokeMethod(hotkey, "activated", Qt::QueuedConnection);
}

void QHotkeyPrivate::addMappingInvoked(Qt::Key keycode, Qt::KeyboardModifiers modifiers,
                                       QHotkey::NativeShortcut nativeShortcut)
{
    // Replaces an earlier mapping of the same combination.
    m_mapping.insert({keycode, modifiers}, nativeShortcut);
}

bool QHotkeyPrivate::addShortcutInvoked(QHotkey *hotkey)
{
    const QHotkey::NativeShortcut shortcut = hotkey->m_nativeShortcut;
    // Only the first object on a shortcut causes a native registration; a second one just joins
    // the table. If the native call fails, table and flag stay untouched.
    if (!m_shortcuts.contains(shortcut) && !registerNativeHotkey(shortcut))
        return false;
    m_shortcuts.insert(shortcut, hotkey);
    hotkey->m_registered = true;
    return true;
}

bool QHotkeyPrivate::removeShortcutInvoked(QHotkey *hotkey)
{
    const QHotkey::NativeShortcut shortcut = hotkey->m_nativeShortcut;
    // Removes this object's entry only; others on the same shortcut remain.
    if (m_shortcuts.remove(shortcut, hotkey) == 0)
        return false;
    hotkey->m_registered = false;
    // With two objects on one shortcut, the first removal stops here and the second goes on to the
    // native release.
    if (m_shortcuts.contains(shortcut))
        return true;
    return unregisterNativeHotkey(shortcut);
}

QHotkey::NativeShortcut QHotkeyPrivate::nativeShortcutInvoked(Qt::Key keycode, Qt::KeyboardModifiers modifiers)
{
    // Explicit mappings are looked up first, so they work even for keys the back end cannot
    // translate.
    const auto mapped = m_mapping.constFind({keycode, modifiers});
    if (mapped != m_mapping.constEnd())
        return mapped.value();
    bool keyOk = false;
    bool modifiersOk = false;
    const quint32 key = mapKeyToNative(keycode, keyOk);
    const quint32 modifier = mapModifiersToNative(modifiers, modifiersOk);
    if (keyOk && modifiersOk)
        return QHotkey::NativeShortcut(key, modifier);
    return QHotkey::NativeShortcut();
}
