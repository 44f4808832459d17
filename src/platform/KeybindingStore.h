#pragma once

#include <QList>
#include <QString>

// Key bindings the desktop keeps in its own settings, each running a command (GNOME's custom
// shortcuts). Only the bindings this program added are ever changed; the user's own stay.
class KeybindingStore {
public:
    struct Binding {
        QString id;      // stable per shortcut ("correct"), so a new install replaces the old
        QString name;    // what the desktop's settings show
        QString keys;    // the desktop's notation ("<Alt>s", "<Primary><Alt>space")
        QString command; // run without a shell: words split as a shell would, no expansion
        bool operator==(const Binding&) const = default;
    };

    virtual ~KeybindingStore() = default;

    // Whether the desktop's settings for custom bindings exist here; *why when not.
    virtual bool available(QString* why = nullptr) = 0;
    // Replaces the bindings added before with `bindings`. False, with *error, when nothing could
    // be written.
    virtual bool replaceOwn(const QList<Binding>& bindings, QString* error = nullptr) = 0;
    // The bindings added before, in the desktop's order.
    virtual QList<Binding> own() = 0;

protected:
    KeybindingStore() = default;
    KeybindingStore(const KeybindingStore&) = delete;
    KeybindingStore& operator=(const KeybindingStore&) = delete;
};
