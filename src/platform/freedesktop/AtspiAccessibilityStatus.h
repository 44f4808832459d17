#pragma once

#include "platform/AccessibilityStatus.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QVariantMap>

#include <optional>

class QDBusServiceWatcher;

// The accessibility state of the session: key synthesis as the platform found it, the accessibility
// bus launcher (org.a11y.Bus on the session bus) answering GetAddress, and its
// org.a11y.Status.IsEnabled property. Follows the property's PropertiesChanged signal and the
// launcher coming and going; nothing is polled. Every bus call is asynchronous.
class AtspiAccessibilityStatus final : public AccessibilityStatus {
    Q_OBJECT

public:
    static constexpr const char* busService = "org.a11y.Bus";
    static constexpr const char* busPath = "/org/a11y/bus";
    static constexpr const char* busInterface = "org.a11y.Bus";
    static constexpr const char* statusInterface = "org.a11y.Status";
    static constexpr const char* enabledProperty = "IsEnabled";

    // `inputSynthesis`: whether the session lets this process send keys (XTEST on X11, the
    // compositor's fake input on Wayland). Asks the bus at once.
    explicit AtspiAccessibilityStatus(bool inputSynthesis,
                                      const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                      QObject* parent = nullptr);

    Parts parts() const override { return parts_; }
    bool isKnown() const override { return known_; }
    void refresh() override;
    void setEnabled(bool enabled) override;

private slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);

private:
    void answer(quint64 generation, std::optional<bool> busAvailable, std::optional<bool> enabled);
    void update(const Parts& parts);

    QDBusConnection bus_;
    QDBusServiceWatcher* watcher_;
    Parts parts_;
    bool known_ = false;
    // Answers of an older refresh() are dropped.
    quint64 generation_ = 0;
    std::optional<bool> pendingBus_;
    std::optional<bool> pendingEnabled_;
};
