/*
 * Holds one key combination in Qt form and in native form, and passes registration on to the
 * registry behind QHotkeyPrivate::instance(). The registry sets m_registered and finds an object
 * by its m_nativeShortcut, so that value must stay unchanged while the object is registered. The
 * setters therefore deregister first, then store the new combination, then register again if
 * asked.
 */
#include "QHotkey.h"

#include "QHotkeyPrivate.h"

QHotkey::QHotkey(QObject *parent) : QObject(parent)
{
}

// The result of setShortcut() is dropped here; isRegistered() shows whether registration worked.
QHotkey::QHotkey(const QKeySequence &shortcut, bool autoRegister, QObject *parent) : QObject(parent)
{
    setShortcut(shortcut, autoRegister);
}

// The registry stores plain pointers, so an object must leave it before it dies. At exit the
// registry may already be gone.
QHotkey::~QHotkey()
{
    if (m_registered) {
        if (QHotkeyPrivate *registry = QHotkeyPrivate::instance())
            registry->removeShortcut(this);
    }
}

// Empty for a shortcut given in native form, which has no Qt key.
QKeySequence QHotkey::shortcut() const
{
    if (m_keyCode == Qt::Key_unknown)
        return QKeySequence();
    return QKeySequence(static_cast<int>(m_keyCode | m_modifiers));
}

// Does not touch the registry, so callers deregister beforehand.
void QHotkey::clearShortcut()
{
    m_keyCode = Qt::Key_unknown;
    m_modifiers = Qt::NoModifier;
    m_nativeShortcut = NativeShortcut();
}

bool QHotkey::setShortcut(const QKeySequence &shortcut, bool autoRegister)
{
    if (shortcut.isEmpty())
        return resetShortcut();
    if (shortcut.count() > 1) {
        qCWarning(logQHotkey) << "Keysequences with multiple shortcuts are not allowed! "
                                 "Only the first shortcut will be used!";
    }
    // Key and modifiers share one integer: Ctrl+K is 0x0400004B, which splits into key 0x4B and
    // modifier 0x04000000.
    const int combination = shortcut[0];
    return setShortcut(static_cast<Qt::Key>(combination & ~Qt::KeyboardModifierMask),
                       static_cast<Qt::KeyboardModifiers>(combination & Qt::KeyboardModifierMask),
                       autoRegister);
}

// A registered object is changed only with autoRegister set; otherwise the call fails and the old
// combination stays active. If the new one cannot be mapped, the object ends up empty and
// unregistered. If only registration fails, it keeps the new combination for a later
// setRegistered(true).
bool QHotkey::setShortcut(Qt::Key keyCode, Qt::KeyboardModifiers modifiers, bool autoRegister)
{
    QHotkeyPrivate *registry = QHotkeyPrivate::instance();
    if (m_registered) {
        if (!autoRegister || !registry || !registry->removeShortcut(this))
            return false;
    }
    if (keyCode == Qt::Key_unknown) {
        clearShortcut();
        return true;
    }
    m_keyCode = keyCode;
    m_modifiers = modifiers;
    m_nativeShortcut = registry ? registry->nativeShortcut(keyCode, modifiers) : NativeShortcut();
    // A valid value implies that registry is not null, because the null case above yields an
    // invalid one.
    if (m_nativeShortcut.isValid())
        return autoRegister ? registry->addShortcut(this) : true;

    qCWarning(logQHotkey) << "Unable to map shortcut to native keys. Key:" << keyCode
                          << "Modifiers:" << modifiers;
    clearShortcut();
    return false;
}

// If deregistering fails, the combination is kept.
bool QHotkey::resetShortcut()
{
    if (m_registered) {
        QHotkeyPrivate *registry = QHotkeyPrivate::instance();
        if (!registry || !registry->removeShortcut(this))
            return false;
    }
    clearShortcut();
    return true;
}

bool QHotkey::setNativeShortcut(NativeShortcut nativeShortcut, bool autoRegister)
{
    QHotkeyPrivate *registry = QHotkeyPrivate::instance();
    if (m_registered) {
        if (!autoRegister || !registry || !registry->removeShortcut(this))
            return false;
    }
    m_nativeShortcut = nativeShortcut;
    m_keyCode = Qt::Key_unknown;
    m_modifiers = Qt::NoModifier;
    if (nativeShortcut.isValid() && autoRegister && registry)
        return registry->addShortcut(this);
    return true;
}

// Asking for the state already in force succeeds without touching the registry.
bool QHotkey::setRegistered(bool registered)
{
    QHotkeyPrivate *registry = QHotkeyPrivate::instance();
    if (m_registered && !registered)
        return registry && registry->removeShortcut(this);
    if (!m_registered && registered) {
        if (!m_nativeShortcut.isValid() || !registry)
            return false;
        return registry->addShortcut(this);
    }
    return true;
}

void QHotkey::on_registerHotKey(bool hotkeyReg)
{
    if (m_registered == hotkeyReg)
        return;
    if (hotkeyReg && !m_nativeShortcut.isValid())
        return;
    setRegistered(hotkeyReg);
}

// valid may be left out, since equal shortcuts still hash alike and operator== settles collisions.
// Key 38 with modifier 4 gives 34 before the seed.
uint qHash(const QHotkey::NativeShortcut &key, uint seed)
{
    return (key.key ^ key.modifier) ^ seed;
}
