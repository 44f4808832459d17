#pragma once

#include "platform/AudioInputDevice.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <map>
#include <optional>

struct pa_context;
struct pa_server_info;
struct pa_source_info;
struct pa_threaded_mainloop;

// The sound server's inputs, kept up to date from its change events (Qt Multimedia 6.4 keeps its
// own list current but never says when it changed). Monitors of outputs are left out, as Qt
// leaves them out. Works on a thread of its own; the list is read and sourcesChanged() delivered
// on the thread the watcher lives in.
class PulseSourceWatcher final : public QObject {
    Q_OBJECT

public:
    explicit PulseSourceWatcher(QObject* parent = nullptr);
    ~PulseSourceWatcher() override;

    // True once the server has listed its inputs; until then the lists are empty.
    bool isReady() const;
    QList<AudioInputDevice> sources() const;
    std::optional<AudioInputDevice> defaultSource() const;

signals:
    // An input came, went or changed, or the default input changed.
    void sourcesChanged();

private:
    static void contextState(pa_context* context, void* self);
    static void subscription(pa_context* context, int event, quint32 index, void* self);
    static void sourceInfo(pa_context* context, const pa_source_info* info, int eol, void* self);
    static void serverInfo(pa_context* context, const pa_server_info* info, void* self);
    void announce();

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;

    mutable QMutex mutex_;
    std::map<quint32, AudioInputDevice> sources_;
    QString defaultName_;
    bool listed_ = false;
};
