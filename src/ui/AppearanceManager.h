#pragma once

#include <QObject>
#include <QString>

class DesktopAppearance;
class Preferences;

// Light, dark, or whatever the desktop prefers, for every Quillfen window at once. The choice is
// stored under quillfen_appearance_override ("Auto", "Light" or "Dark").
class AppearanceManager final : public QObject {
    Q_OBJECT

public:
    enum class Mode { automatic = 0, light = 1, dark = 2 };

    // desktop may be null: then "Auto" means light.
    AppearanceManager(Preferences& preferences, DesktopAppearance* desktop,
                      QObject* parent = nullptr);
    ~AppearanceManager() override;

    // "Auto", "Light" or "Dark" matched exactly; anything else is automatic.
    static Mode parse(const QString& stored);
    static QString text(Mode mode);

    // Start-up: applies the stored choice ("Dark" when none is stored), storing nothing.
    void applySavedAppearance();
    // Applies the mode to every window at once; stores it first when save is true.
    void setAppearance(Mode mode, bool save);

    Mode mode() const { return mode_; }
    // The appearance in effect: the forced one, or the desktop's in automatic mode.
    bool isDark() const;

signals:
    // The appearance in effect changed (after the application palette was replaced).
    void appearanceChanged(bool dark);

private:
    void apply();

    Preferences& preferences_;
    DesktopAppearance* desktop_;
    Mode mode_ = Mode::automatic;
    bool applied_ = false;
    bool appliedDark_ = false;
};
