#pragma once

class LoginItems;
class Notifier;
class Preferences;

// Starting Quillfen at login. The desktop's own record (the XDG autostart entry) is the truth:
// the user may switch it off in the desktop's Startup Applications as well as in Quillfen.
// quillfen_launch_at_login mirrors it; the desktop is written to only when the user changes the
// setting in Quillfen.
class LaunchAtLoginManager final {
public:
    // notifier may be null: a refusal is then only logged.
    LaunchAtLoginManager(Preferences& preferences, LoginItems& loginItems,
                         Notifier* notifier = nullptr);

    // Reads what the desktop says into the preference (at start-up, when the settings show).
    // Writes nothing to the desktop.
    void readDesktopChoice();
    // The user's choice in Quillfen: the desktop is asked, and the preference follows what it
    // says afterwards. False when the desktop refused; the user is told, and the setting stays
    // as it was.
    bool setEnabled(bool enabled);
    // What the desktop says, not the stored preference.
    bool isEnabled() const;

private:
    Preferences& preferences_;
    LoginItems& loginItems_;
    Notifier* notifier_ = nullptr;
};
