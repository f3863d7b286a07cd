#pragma once

#include <QKeySequence>
#include <QObject>
#include <QtGlobal>

// A system-wide hot key: one object per key combination. While registered,
// pressing the combination anywhere on the desktop emits activated() from the
// event loop of the GUI thread. Several objects may share a combination; the
// system registration is made once and kept until the last of them goes.
// Created and used on the GUI thread.
class QHotkey : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool registered READ isRegistered WRITE setRegistered NOTIFY registeredChanged)
    Q_PROPERTY(QKeySequence shortcut READ shortcut WRITE setShortcut RESET resetShortcut)

public:
    // The platform's form of a combination: key code and modifier mask.
    class NativeShortcut {
    public:
        NativeShortcut() = default;
        NativeShortcut(quint32 key, quint32 modifier) : key(key), modifier(modifier), valid(true) {}

        bool isValid() const { return valid; }
        bool operator==(const NativeShortcut &other) const
        {
            return key == other.key && modifier == other.modifier && valid == other.valid;
        }
        bool operator!=(const NativeShortcut &other) const { return !(*this == other); }

        quint32 key = 0;
        quint32 modifier = 0;
        bool valid = false;
    };

    explicit QHotkey(QObject *parent = nullptr);
    QHotkey(const QKeySequence &shortcut, bool autoRegister, QObject *parent = nullptr);
    ~QHotkey() override;

    bool isRegistered() const { return m_registered; }
    QKeySequence shortcut() const;
    Qt::Key keyCode() const { return m_keyCode; }
    Qt::KeyboardModifiers modifiers() const { return m_modifiers; }
    NativeShortcut currentNativeShortcut() const { return m_nativeShortcut; }

signals:
    void activated();
    void registeredChanged(bool registered);

public slots:
    bool setRegistered(bool registered);
    bool setShortcut(const QKeySequence &shortcut, bool autoRegister = false);
    bool setShortcut(Qt::Key keyCode, Qt::KeyboardModifiers modifiers, bool autoRegister = false);
    bool resetShortcut();
    // Follows the session controller's request to register or unregister.
    void on_registerHotKey(bool hotkeyReg);
    bool setNativeShortcut(QHotkey::NativeShortcut nativeShortcut, bool autoRegister = false);

private:
    friend class QHotkeyPrivate;

    void clearShortcut();

    Qt::Key m_keyCode = static_cast<Qt::Key>(0x01FFFFFF);  // Qt::Key_unknown
    Qt::KeyboardModifiers m_modifiers = Qt::NoModifier;
    NativeShortcut m_nativeShortcut;
    bool m_registered = false;
};

uint qHash(const QHotkey::NativeShortcut &key, uint seed = 0);

Q_DECLARE_METATYPE(QHotkey::NativeShortcut)
