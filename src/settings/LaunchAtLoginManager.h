#pragma once

class LoginItems;
class Preferences;

// Starting Quillfen at login: asks the desktop and records the request under
// quillfen_launch_at_login (also when the desktop refused, so the next launch tries again).
class LaunchAtLoginManager final {
public:
    LaunchAtLoginManager(Preferences& preferences, LoginItems& loginItems);

    static LaunchAtLoginManager& shared();

    void setEnabled(bool enabled);
    // What the desktop reports, not the stored request.
    bool isEnabled() const;

private:
    Preferences& preferences_;
    LoginItems& loginItems_;
};
