#pragma once

#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class QDBusMessage;

// Calls to the desktop portal (org.freedesktop.portal.Desktop on the session bus) whose answer
// comes later as the Response signal of a Request object. The Request's path is known before the
// call (it is made of our unique bus name and the handle_token we pass), so the signal is
// subscribed to first and no answer can slip by; a portal that names its request otherwise is
// followed to the path it returns. Only the portal's own connection is heard (the match names
// the service), never another client sending the same signal.
//
// Every answer arrives on the main thread, asynchronously, exactly once per call, unless
// cancelAll() dropped it first.
class PortalRequests final : public QObject {
    Q_OBJECT
public:
    static constexpr uint success = 0;
    static constexpr uint cancelled = 1; // the user dismissed the dialog
    static constexpr uint failed = 2;    // the portal failed, or the call itself did

    // `error` is the D-Bus error's name and message when the call itself failed (the portal is
    // missing, a bad argument); then `code` is `failed`.
    using Response =
        std::function<void(uint code, const QVariantMap& results, const QString& error)>;

    explicit PortalRequests(QDBusConnection bus, QObject* parent = nullptr);
    ~PortalRequests() override;

    static QString service();
    static QString desktopPath();

    // Calls `method` of `interface` on the portal's desktop object with `arguments` followed by
    // `options`, to which a fresh handle_token is added.
    void call(const QString& interface, const QString& method, const QVariantList& arguments,
              QVariantMap options, Response response);
    // Forgets every request under way: none of their answers will be delivered.
    void cancelAll();
    // A token unique among this process's requests and unlike those of an earlier process.
    static QString newToken();

private slots:
    void handleResponse(const QDBusMessage& message);

private:
    QString requestPath(const QString& token) const;
    void listen(const QString& path);
    void stopListening(const QString& path);

    QDBusConnection m_bus;
    QMap<QString, Response> m_pending; // request path -> what to do with its answer
    int m_generation = 0;              // moved on by cancelAll(), for replies still in flight
};
