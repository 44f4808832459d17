#include "platform/freedesktop/PulseSourceWatcher.h"

#include "platform/freedesktop/DesktopLog.h"

#include <QMetaObject>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

PulseSourceWatcher::PulseSourceWatcher(QObject* parent) : QObject(parent)
{
    mainloop_ = pa_threaded_mainloop_new();
    if (!mainloop_)
        return;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "Quillfen");
    if (!context_) {
        pa_threaded_mainloop_free(mainloop_);
        mainloop_ = nullptr;
        return;
    }
    pa_context_set_state_callback(context_, &PulseSourceWatcher::contextState, this);
    // Never starts a sound server of its own.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(mainloop_) < 0) {
        qCInfo(lcDesktop) << "ℹ️ No sound server to watch for microphones";
        pa_context_unref(context_);
        context_ = nullptr;
        pa_threaded_mainloop_free(mainloop_);
        mainloop_ = nullptr;
    }
}

PulseSourceWatcher::~PulseSourceWatcher()
{
    if (!mainloop_)
        return;
    pa_threaded_mainloop_lock(mainloop_);
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

bool PulseSourceWatcher::isReady() const
{
    QMutexLocker lock(&mutex_);
    return listed_;
}

QList<AudioInputDevice> PulseSourceWatcher::sources() const
{
    QMutexLocker lock(&mutex_);
    QList<AudioInputDevice> list;
    for (const auto& [index, device] : sources_)
        list.append(device);
    return list;
}

std::optional<AudioInputDevice> PulseSourceWatcher::defaultSource() const
{
    QMutexLocker lock(&mutex_);
    for (const auto& [index, device] : sources_) {
        if (device.deviceID == defaultName_)
            return device;
    }
    return std::nullopt;
}

void PulseSourceWatcher::announce()
{
    QMetaObject::invokeMethod(this, &PulseSourceWatcher::sourcesChanged, Qt::QueuedConnection);
}

// The callbacks below run on the sound server thread, with its lock held.

void PulseSourceWatcher::contextState(pa_context* context, void* self)
{
    auto* watcher = static_cast<PulseSourceWatcher*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        pa_context_set_subscribe_callback(
            context,
            [](pa_context* c, pa_subscription_event_type_t event, uint32_t index, void* s) {
                subscription(c, int(event), index, s);
            },
            self);
        const auto mask =
            pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation* op = pa_context_subscribe(context, mask, nullptr, nullptr))
            pa_operation_unref(op);
        if (pa_operation* op = pa_context_get_server_info(context, &serverInfo, self))
            pa_operation_unref(op);
        if (pa_operation* op = pa_context_get_source_info_list(context, &sourceInfo, self))
            pa_operation_unref(op);
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        qCInfo(lcDesktop) << "ℹ️ Lost the sound server; microphones are no longer followed";
        watcher->announce();
        break;
    default:
        break;
    }
}

void PulseSourceWatcher::subscription(pa_context* context, int event, quint32 index, void* self)
{
    auto* watcher = static_cast<PulseSourceWatcher*>(self);
    const int facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const int type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        if (pa_operation* op = pa_context_get_server_info(context, &serverInfo, self))
            pa_operation_unref(op);
        return;
    }
    if (facility != PA_SUBSCRIPTION_EVENT_SOURCE)
        return;
    if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
        {
            QMutexLocker lock(&watcher->mutex_);
            if (watcher->sources_.erase(index) == 0)
                return;
        }
        watcher->announce();
        return;
    }
    if (pa_operation* op = pa_context_get_source_info_by_index(context, index, &sourceInfo, self))
        pa_operation_unref(op);
}

void PulseSourceWatcher::sourceInfo(pa_context*, const pa_source_info* info, int eol, void* self)
{
    auto* watcher = static_cast<PulseSourceWatcher*>(self);
    if (eol) {
        bool first = false;
        {
            QMutexLocker lock(&watcher->mutex_);
            first = !watcher->listed_;
            watcher->listed_ = true;
        }
        if (first)
            watcher->announce();
        return;
    }
    if (!info || info->monitor_of_sink != PA_INVALID_INDEX)
        return;
    const AudioInputDevice device{QString::fromUtf8(info->name),
                                  QString::fromUtf8(info->description)};
    {
        QMutexLocker lock(&watcher->mutex_);
        auto it = watcher->sources_.find(info->index);
        if (it != watcher->sources_.end() && it->second == device)
            return;
        watcher->sources_[info->index] = device;
        // A single source asked for after an event: the list is ready once it was listed.
        if (!watcher->listed_)
            return;
    }
    watcher->announce();
}

void PulseSourceWatcher::serverInfo(pa_context*, const pa_server_info* info, void* self)
{
    auto* watcher = static_cast<PulseSourceWatcher*>(self);
    if (!info)
        return;
    const QString name = QString::fromUtf8(info->default_source_name);
    {
        QMutexLocker lock(&watcher->mutex_);
        if (watcher->defaultName_ == name)
            return;
        watcher->defaultName_ = name;
        if (!watcher->listed_)
            return;
    }
    watcher->announce();
}
