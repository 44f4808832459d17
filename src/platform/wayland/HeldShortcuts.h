#pragma once

#include <QList>
#include <QObject>

class HotkeyBackend;

// Which of the shortcuts a backend delivered are still held. Where the user's keyboard state is
// not known (a Wayland client sees no key but on its own windows), the shortcut's release is the
// moment keys may be typed: the user's modifiers of it are up then, or going up.
class HeldShortcuts final : public QObject {
    Q_OBJECT

public:
    explicit HeldShortcuts(QObject* parent = nullptr);

    // Follows `shortcuts` from now on (null: none; what was held is forgotten).
    void follow(HotkeyBackend* shortcuts);
    bool anyHeld() const { return !held_.isEmpty(); }

signals:
    // A shortcut was let go of, or the backend went away.
    void released();

private:
    HotkeyBackend* shortcuts_ = nullptr;
    QList<quint32> held_;
};
