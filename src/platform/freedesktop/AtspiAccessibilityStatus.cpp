#include "platform/freedesktop/AtspiAccessibilityStatus.h"

#include "platform/freedesktop/DesktopLog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace {

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

QDBusMessage propertiesCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(AtspiAccessibilityStatus::busService),
                                          QString::fromLatin1(AtspiAccessibilityStatus::busPath),
                                          propertiesInterface, method);
}

} // namespace

AtspiAccessibilityStatus::AtspiAccessibilityStatus(bool inputSynthesis, const QDBusConnection& bus,
                                                   QObject* parent)
    : AccessibilityStatus(parent), bus_(bus),
      watcher_(new QDBusServiceWatcher(QString::fromLatin1(busService), bus_,
                                       QDBusServiceWatcher::WatchForOwnerChange, this))
{
    parts_.inputSynthesis = inputSynthesis;
    // Only the current owner of org.a11y.Bus is heard: Qt matches the signal's sender against
    // the name's owner.
    bus_.connect(QString::fromLatin1(busService), QString::fromLatin1(busPath), propertiesInterface,
                 QStringLiteral("PropertiesChanged"), this,
                 SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (newOwner.isEmpty()) {
                    // The launcher went away: nothing answers until it is back.
                    ++generation_;
                    Parts next = parts_;
                    next.busAvailable = false;
                    next.enabled = false;
                    update(next);
                } else {
                    refresh();
                }
            });
    refresh();
}

void AtspiAccessibilityStatus::refresh()
{
    const quint64 generation = ++generation_;
    pendingBus_.reset();
    pendingEnabled_.reset();

    // The launcher is started on demand by the bus when it is installed but not yet running.
    const QDBusMessage getAddress = QDBusMessage::createMethodCall(
        QString::fromLatin1(busService), QString::fromLatin1(busPath),
        QString::fromLatin1(busInterface), QStringLiteral("GetAddress"));
    auto* addressWatcher = new QDBusPendingCallWatcher(bus_.asyncCall(getAddress), this);
    connect(addressWatcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<QString> reply = *call;
                if (reply.isError())
                    qCInfo(lcDesktop) << "ℹ️ The accessibility bus does not answer:"
                                      << reply.error().message();
                answer(generation, !reply.isError() && !reply.value().isEmpty(), std::nullopt);
            });

    QDBusMessage get = propertiesCall(QStringLiteral("Get"));
    get << QString::fromLatin1(statusInterface) << QString::fromLatin1(enabledProperty);
    auto* enabledWatcher = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(enabledWatcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *call;
                const bool enabled = !reply.isError() && reply.value().variant().toBool();
                answer(generation, std::nullopt, enabled);
            });
}

void AtspiAccessibilityStatus::answer(quint64 generation, std::optional<bool> busAvailable,
                                      std::optional<bool> enabled)
{
    if (generation != generation_)
        return;
    if (busAvailable)
        pendingBus_ = busAvailable;
    if (enabled)
        pendingEnabled_ = enabled;
    if (!pendingBus_ || !pendingEnabled_)
        return;
    Parts next = parts_;
    next.busAvailable = *pendingBus_;
    next.enabled = *pendingBus_ && *pendingEnabled_;
    update(next);
}

void AtspiAccessibilityStatus::update(const Parts& parts)
{
    const bool differs = !known_ || parts != parts_;
    parts_ = parts;
    known_ = true;
    if (!differs)
        return;
    qCInfo(lcDesktop).nospace() << "ℹ️ Accessibility: input synthesis " << parts.inputSynthesis
                                << ", bus " << parts.busAvailable << ", enabled " << parts.enabled;
    emit changed();
}

void AtspiAccessibilityStatus::propertiesChanged(const QString& interface,
                                                 const QVariantMap& changed,
                                                 const QStringList& invalidated)
{
    if (interface != QLatin1String(statusInterface))
        return;
    const QString property = QString::fromLatin1(enabledProperty);
    if (changed.contains(property)) {
        // An answer still on its way is older than this signal.
        ++generation_;
        Parts next = parts_;
        next.busAvailable = true;
        next.enabled = changed.value(property).toBool();
        update(next);
    } else if (invalidated.contains(property)) {
        refresh();
    }
}

void AtspiAccessibilityStatus::setEnabled(bool enabled)
{
    QDBusMessage set = propertiesCall(QStringLiteral("Set"));
    set << QString::fromLatin1(statusInterface) << QString::fromLatin1(enabledProperty)
        << QVariant::fromValue(QDBusVariant(enabled));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(set), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, enabled](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusPendingReply<> reply = *call;
                if (reply.isError()) {
                    qCWarning(lcDesktop) << "❌ Cannot switch desktop accessibility"
                                         << (enabled ? "on:" : "off:") << reply.error().message();
                    emit enableFinished(enabled, reply.error().message());
                    return;
                }
                qCInfo(lcDesktop) << "✅ Desktop accessibility switched" << (enabled ? "on" : "off");
                emit enableFinished(enabled, QString());
                // Launchers that do not announce the change are asked.
                refresh();
            });
}
