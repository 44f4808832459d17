#pragma once

#include "platform/KeybindingStore.h"

// GNOME's custom shortcuts (the media-keys settings of gnome-settings-daemon): a list of paths,
// each with a name, a binding and a command. Ours live under paths ending in "quillfen-<id>/";
// GNOME reports only the press of such a shortcut.
class GnomeCustomKeybindings final : public KeybindingStore {
public:
    static constexpr const char* listSchema = "org.gnome.settings-daemon.plugins.media-keys";
    static constexpr const char* bindingSchema =
        "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
    static constexpr const char* pathPrefix =
        "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

    bool available(QString* why = nullptr) override;
    bool replaceOwn(const QList<Binding>& bindings, QString* error = nullptr) override;
    QList<Binding> own() override;
};
