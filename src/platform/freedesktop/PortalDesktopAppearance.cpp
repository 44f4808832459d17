#include "platform/freedesktop/PortalDesktopAppearance.h"

#include "platform/freedesktop/DesktopLog.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
constexpr int callTimeoutMs = 5000;
} // namespace

PortalDesktopAppearance::PortalDesktopAppearance(const QDBusConnection& bus, QObject* parent)
    : DesktopAppearance(parent), bus_(bus)
{
    if (!bus_.isConnected()) {
        qCInfo(lcDesktop) << "🎨 No session bus: the desktop's colour scheme is unknown";
        return;
    }
    // The slot's argument types must be known to QtDBus before it can match the signal.
    qRegisterMetaType<QDBusVariant>();
    // Naming the service limits the signal to the portal's owner of that name.
    if (!bus_.connect(service, path, interface, QStringLiteral("SettingChanged"), this,
                      SLOT(settingChanged(QString, QString, QDBusVariant))))
        qCWarning(lcDesktop) << "⚠️ Cannot follow the desktop's colour scheme:"
                             << bus_.lastError().message();
    read(true);
}

std::optional<bool> PortalDesktopAppearance::fromColorScheme(const QVariant& value)
{
    QVariant v = value;
    // Read answers a variant inside a variant; a signal or ReadOne a single one.
    for (int depth = 0; depth < 4; ++depth) {
        if (v.canConvert<QDBusVariant>() && v.metaType() == QMetaType::fromType<QDBusVariant>())
            v = v.value<QDBusVariant>().variant();
        else if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
            const auto argument = v.value<QDBusArgument>();
            if (argument.currentType() != QDBusArgument::VariantType)
                break;
            v = qdbus_cast<QDBusVariant>(argument).variant();
        } else
            break;
    }
    bool ok = false;
    const uint scheme = v.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (scheme == 1)
        return true;
    if (scheme == 2)
        return false;
    return std::nullopt;
}

void PortalDesktopAppearance::read(bool readOne)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, interface, readOne ? QStringLiteral("ReadOne") : QStringLiteral("Read"));
    call << appearanceNamespace << colorSchemeKey;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, readOne](QDBusPendingCallWatcher* pending) {
                pending->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *pending;
                if (reply.isError()) {
                    // Portals before version 2 know only Read.
                    if (readOne && reply.error().type() == QDBusError::UnknownMethod) {
                        read(false);
                        return;
                    }
                    qCInfo(lcDesktop).noquote()
                        << "🎨 The settings portal did not answer the colour scheme:"
                        << reply.error().message();
                    return;
                }
                if (changeSeen_)
                    return;
                update(fromColorScheme(QVariant::fromValue(reply.value())));
            });
}

void PortalDesktopAppearance::settingChanged(const QString& nameSpace, const QString& key,
                                             const QDBusVariant& value)
{
    if (nameSpace != appearanceNamespace || key != colorSchemeKey)
        return;
    changeSeen_ = true;
    update(fromColorScheme(QVariant::fromValue(value)));
}

void PortalDesktopAppearance::update(std::optional<bool> prefersDark)
{
    if (prefersDark == prefersDark_)
        return;
    prefersDark_ = prefersDark;
    qCInfo(lcDesktop).noquote() << "🎨 The desktop prefers"
                                << (!prefersDark ? "no colour scheme"
                                                 : (*prefersDark ? "dark" : "light"));
    emit preferenceChanged();
}
