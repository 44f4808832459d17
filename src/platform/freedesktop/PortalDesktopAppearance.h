#pragma once

#include "platform/DesktopAppearance.h"

#include <QDBusConnection>
#include <QDBusVariant>

// The desktop's colour scheme from the settings portal (org.freedesktop.appearance
// color-scheme): read once, asynchronously, and followed through its SettingChanged signal.
// Until the portal answers, and when none does, there is no preference.
class PortalDesktopAppearance final : public DesktopAppearance {
    Q_OBJECT

public:
    explicit PortalDesktopAppearance(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                     QObject* parent = nullptr);

    std::optional<bool> prefersDark() const override { return prefersDark_; }

    // The preference for a color-scheme value: 1 dark, 2 light, anything else none. Variants
    // wrapped in variants are unwrapped.
    static std::optional<bool> fromColorScheme(const QVariant& value);

private slots:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void read(bool readOne);
    void update(std::optional<bool> prefersDark);

    QDBusConnection bus_;
    std::optional<bool> prefersDark_;
    bool changeSeen_ = false; // a SettingChanged signal is newer than any read in flight
};
