#pragma once

#include "platform/InstanceChannel.h"

#include <QDBusConnection>

#include <memory>

class DBusInstanceService;

// The instance channel on the session bus: the running instance owns the well-known name
// com.quillfen.Quillfen and answers Run(action) on /com/quillfen/Quillfen. Requests from
// processes of other users are refused.
class DBusInstanceChannel final : public InstanceChannel {
public:
    static constexpr const char* serviceName = "com.quillfen.Quillfen";
    static constexpr const char* objectPath = "/com/quillfen/Quillfen";
    static constexpr const char* interfaceName = "com.quillfen.Quillfen1";

    explicit DBusInstanceChannel(QDBusConnection connection);
    ~DBusInstanceChannel() override;

    bool claim(Handler handler, QString* error) override;
    std::optional<Reply> send(const QString& action, QString* error) override;

private:
    QDBusConnection connection_;
    std::unique_ptr<DBusInstanceService> service_;
    bool claimed_ = false;
};
