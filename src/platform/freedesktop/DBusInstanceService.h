#pragma once

#include "platform/InstanceChannel.h"

#include <QDBusContext>
#include <QObject>

// The object the running instance exports on the session bus. Run() answers later (a delayed
// reply), so a request never holds up the main thread.
class DBusInstanceService final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quillfen.Quillfen1")

public:
    explicit DBusInstanceService(InstanceChannel::Handler handler, QObject* parent = nullptr);

public slots:
    // Returns (ok, text); the values returned here are placeholders for the delayed reply.
    bool Run(const QString& action, QString& text);

private:
    InstanceChannel::Handler handler_;
};
