#include "platform/wayland/WaylandPasteboard.h"

#include "platform/wayland/ClipboardFormats.h"
#include "platform/wayland/PipeSnapshotReader.h"
#include "platform/wayland/PipeWriter.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandLog.h"

#include <QCoreApplication>

#include "wlr-data-control-unstable-v1-client-protocol.h"
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The compositor's set-up answers come within milliseconds; this bounds a compositor that hangs.
constexpr int setupTimeoutMs = 2000;

const QString& markerPrefix = ClipboardFormats::ownMarkerPrefix();

} // namespace

// One offer of clipboard content by a client, with the formats it announced.
struct WaylandPasteboard::Offer {
    explicit Offer(zwlr_data_control_offer_v1* proxy) : offer(proxy)
    {
        static const zwlr_data_control_offer_v1_listener listener = {
            [](void* data, zwlr_data_control_offer_v1*, const char* mimeType) {
                static_cast<Offer*>(data)->types.append(QString::fromUtf8(mimeType));
            },
        };
        zwlr_data_control_offer_v1_add_listener(offer, &listener, this);
    }
    ~Offer() { zwlr_data_control_offer_v1_destroy(offer); }
    Offer(const Offer&) = delete;
    Offer& operator=(const Offer&) = delete;

    zwlr_data_control_offer_v1* offer;
    QStringList types;
};

// A seat and our data device on it: the offer being announced and the one that is the selection.
struct WaylandPasteboard::Seat {
    Seat(WaylandPasteboard* pasteboard, uint32_t globalName, wl_seat* proxy)
        : owner(pasteboard), name(globalName), seat(proxy)
    {
    }
    ~Seat()
    {
        destroyDevice();
        wl_seat_destroy(seat);
    }
    Seat(const Seat&) = delete;
    Seat& operator=(const Seat&) = delete;

    void createDevice(zwlr_data_control_manager_v1* manager)
    {
        static const zwlr_data_control_device_v1_listener listener = {
            [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* id) {
                static_cast<Seat*>(data)->announced = std::make_unique<Offer>(id);
            },
            [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* id) {
                static_cast<Seat*>(data)->selectionChanged(id);
            },
            [](void* data, zwlr_data_control_device_v1*) {
                // The seat went away under the device: it is of no use any more.
                auto* self = static_cast<Seat*>(data);
                if (self == self->owner->clipboardSeat())
                    self->owner->abortReaders();
                self->destroyDevice();
            },
            [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* id) {
                // The primary selection (version 2; we bind 1): not ours to keep.
                auto* self = static_cast<Seat*>(data);
                if (id && self->announced && self->announced->offer == id)
                    self->announced.reset();
            },
        };
        device = zwlr_data_control_manager_v1_get_data_device(manager, seat);
        zwlr_data_control_device_v1_add_listener(device, &listener, this);
    }

    void destroyDevice()
    {
        selection.reset();
        announced.reset();
        if (device)
            zwlr_data_control_device_v1_destroy(device);
        device = nullptr;
    }

    void selectionChanged(zwlr_data_control_offer_v1* id)
    {
        const bool clipboard = this == owner->clipboardSeat();
        // Reads of the previous offer end before it goes.
        if (clipboard)
            owner->abortReaders();
        std::unique_ptr<Offer> next;
        if (id && announced && announced->offer == id)
            next = std::move(announced);
        else if (id)
            next = std::make_unique<Offer>(id);
        announced.reset();
        selection = std::move(next);
        if (clipboard)
            owner->selectionAnnounced(this, selection.get());
    }

    WaylandPasteboard* owner;
    uint32_t name;
    wl_seat* seat;
    zwlr_data_control_device_v1* device = nullptr;
    std::unique_ptr<Offer> announced;
    std::unique_ptr<Offer> selection;
};

// Content we put on the clipboard, served on request.
struct WaylandPasteboard::Source {
    Source(WaylandPasteboard* pasteboard, zwlr_data_control_source_v1* proxy, QString id,
           QList<std::pair<QString, QByteArray>> content)
        : owner(pasteboard), source(proxy), marker(std::move(id)), formats(std::move(content))
    {
        static const zwlr_data_control_source_v1_listener listener = {
            [](void* data, zwlr_data_control_source_v1*, const char* mimeType, int32_t fd) {
                auto* self = static_cast<Source*>(data);
                self->owner->sourceSend(self, mimeType, fd);
            },
            [](void* data, zwlr_data_control_source_v1*) {
                auto* self = static_cast<Source*>(data);
                self->owner->sourceCancelled(self);
            },
        };
        zwlr_data_control_source_v1_add_listener(source, &listener, this);
        since.start();
    }
    ~Source() { zwlr_data_control_source_v1_destroy(source); }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // The bytes for a requested format: text under any of its names, the marker empty.
    std::optional<QByteArray> bytesFor(const QString& type) const
    {
        if (type == marker)
            return QByteArray();
        return ClipboardFormats::bytesFor(formats, type);
    }

    WaylandPasteboard* owner;
    zwlr_data_control_source_v1* source;
    QString marker;
    QList<std::pair<QString, QByteArray>> formats;
    QElapsedTimer since; // since the source was set as the selection
};

WaylandPasteboard::WaylandPasteboard(QObject* parent) : WaylandPasteboard(QString(), parent) {}

WaylandPasteboard::WaylandPasteboard(const QString& socketName, QObject* parent)
{
    setParent(parent);
    m_connection = new WaylandConnection(socketName, this);
    m_ownsConnection = true;
    connectToCompositor();
}

WaylandPasteboard::WaylandPasteboard(WaylandConnection& connection, QObject* parent)
{
    setParent(parent);
    m_connection = &connection;
    connectToCompositor();
}

WaylandPasteboard::~WaylandPasteboard()
{
    disconnectFromCompositor();
}

void WaylandPasteboard::connectToCompositor()
{
    // Unique per object, so that two of them in one process (tests) are two clients.
    static int instances = 0;
    m_marker = markerPrefix + QString::number(QCoreApplication::applicationPid()) +
               QLatin1Char('.') + QString::number(++instances) + QLatin1Char('.');
    if (!m_connection->isConnected())
        return;
    connect(m_connection, &WaylandConnection::lost, this, [this] { abortReaders(); });

    static const wl_registry_listener listener = {
        [](void* data, wl_registry* registry, uint32_t name, const char* interface,
           uint32_t version) {
            auto* self = static_cast<WaylandPasteboard*>(data);
            if (std::strcmp(interface, wl_seat_interface.name) == 0) {
                self->addSeat(registry, name, version);
            } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 &&
                       !self->m_manager) {
                self->m_manager = static_cast<zwlr_data_control_manager_v1*>(
                    wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
                for (Seat* seat : std::as_const(self->m_seats))
                    seat->createDevice(self->m_manager);
            }
        },
        [](void* data, wl_registry*, uint32_t name) {
            static_cast<WaylandPasteboard*>(data)->removeGlobal(name);
        },
    };
    m_settingUp = true;
    m_registry = wl_display_get_registry(m_connection->display());
    wl_registry_add_listener(m_registry, &listener, this);
    // The globals, then the devices' first announcement of the current selection.
    if (m_connection->roundtrip(setupTimeoutMs) && m_manager)
        m_connection->roundtrip(setupTimeoutMs);
    m_settingUp = false;
    if (!m_manager)
        qCInfo(lcWayland).noquote()
            << "ℹ️ The compositor offers no data-control protocol: no clipboard access";
    else if (!clipboardSeat())
        qCInfo(lcWayland).noquote() << "ℹ️ The compositor has no seat: no clipboard access";
}

void WaylandPasteboard::disconnectFromCompositor()
{
    for (PipeSnapshotReader* reader : std::exchange(m_readers, {}))
        delete reader;
    m_source.reset();
    qDeleteAll(std::exchange(m_oldSources, {}));
    qDeleteAll(std::exchange(m_seats, {}));
    if (m_manager)
        zwlr_data_control_manager_v1_destroy(m_manager);
    m_manager = nullptr;
    if (m_registry)
        wl_registry_destroy(m_registry);
    m_registry = nullptr;
    if (m_connection)
        m_connection->flush();
    if (m_ownsConnection)
        delete m_connection; // after every proxy made on it
    m_connection = nullptr;
}

void WaylandPasteboard::addSeat(wl_registry* registry, uint32_t name, uint32_t)
{
    auto* seat = new Seat(
        this, name, static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1)));
    m_seats.append(seat);
    if (m_manager) {
        seat->createDevice(m_manager);
        m_connection->flush();
    }
}

void WaylandPasteboard::removeGlobal(uint32_t name)
{
    for (Seat* seat : std::as_const(m_seats)) {
        if (seat->name != name)
            continue;
        if (seat == clipboardSeat())
            abortReaders();
        m_seats.removeOne(seat);
        delete seat;
        return;
    }
}

WaylandPasteboard::Seat* WaylandPasteboard::clipboardSeat() const
{
    for (Seat* seat : m_seats) {
        if (seat->device)
            return seat;
    }
    return nullptr;
}

bool WaylandPasteboard::isAvailable() const
{
    return m_connection && m_connection->isConnected() && m_manager && clipboardSeat();
}

int WaylandPasteboard::msUntilFetchesCountAsPaste() const
{
    if (!m_source)
        return 0;
    return int(std::max<qint64>(0, m_managerWindowMs - m_source->since.elapsed()));
}

std::optional<QString> WaylandPasteboard::text()
{
    if (!isAvailable())
        return std::nullopt;
    if (m_source)
        return ClipboardFormats::textOf(m_source->formats);
    return m_foreignText;
}

void WaylandPasteboard::setText(const QString& text)
{
    setOwnContent({{ClipboardFormats::textFormats().first(), text.toUtf8()}});
}

void WaylandPasteboard::restore(const PasteboardSnapshot& snapshot)
{
    if (snapshot.isEmpty())
        clear();
    else
        setOwnContent(snapshot.formats);
}

void WaylandPasteboard::setOwnContent(const QList<std::pair<QString, QByteArray>>& formats)
{
    if (!isAvailable())
        return;
    auto source =
        std::make_unique<Source>(this, zwlr_data_control_manager_v1_create_data_source(m_manager),
                                 m_marker + QString::number(++m_nextToken), formats);
    QStringList offered = ClipboardFormats::formatsToOffer(formats);
    offered.append(source->marker);
    for (const QString& format : std::as_const(offered))
        zwlr_data_control_source_v1_offer(source->source, format.toUtf8().constData());
    zwlr_data_control_device_v1_set_selection(clipboardSeat()->device, source->source);
    source->since.start();
    ownChange(std::move(source));
    m_connection->flush();
}

void WaylandPasteboard::clear()
{
    if (!isAvailable())
        return;
    zwlr_data_control_device_v1_set_selection(clipboardSeat()->device, nullptr);
    ownChange(nullptr);
    m_emptiedByUs = true;
    m_connection->flush();
}

void WaylandPasteboard::ownChange(std::unique_ptr<Source> source)
{
    abortReaders();
    ++m_textGeneration; // a text still being read belongs to content that is gone
    m_foreignText.reset();
    m_cancelAwaitingAnnouncement = false;
    m_emptiedByUs = false;
    // The previous content of ours is no longer the selection once the compositor has handled the
    // new one: its proxy can go now (requests already on their way get no data).
    m_source = std::move(source);
    ++m_changeCount;
}

void WaylandPasteboard::selectionAnnounced(Seat*, Offer* offer)
{
    if (m_settingUp) {
        foreignChange(false);
        return;
    }
    if (!offer && m_emptiedByUs)
        return; // the compositor confirms our clear()
    if (offer) {
        const auto marker =
            std::find_if(offer->types.cbegin(), offer->types.cend(),
                         [](const QString& t) { return t.startsWith(markerPrefix); });
        if (marker != offer->types.cend() && marker->startsWith(m_marker)) {
            // Ours: the current content (nothing changed), or one we have replaced since (its
            // successor's announcement follows).
            if (m_source && *marker == m_source->marker)
                m_cancelAwaitingAnnouncement = false;
            return;
        }
    }
    // Another client's content, or an empty clipboard another client (or the owner quitting) left.
    m_cancelAwaitingAnnouncement = false;
    m_emptiedByUs = false;
    if (m_source) {
        // Ours is being replaced; it is kept for requests already on their way until the
        // compositor cancels it.
        m_oldSources.append(m_source.release());
    }
    foreignChange(true);
}

void WaylandPasteboard::sourceCancelled(Source* source)
{
    if (m_oldSources.removeOne(source)) {
        delete source;
        return;
    }
    if (source != m_source.get())
        return;
    m_source.reset();
    // Another client took the clipboard. Its content is announced in the same go: the change is
    // counted there, or here once the compositor has nothing more to say (an empty clipboard).
    m_cancelAwaitingAnnouncement = true;
    m_connection->sync([this] {
        if (!m_cancelAwaitingAnnouncement)
            return;
        m_cancelAwaitingAnnouncement = false;
        ++m_textGeneration;
        m_foreignText.reset();
        ++m_changeCount;
        emit changed();
    });
}

void WaylandPasteboard::foreignChange(bool count)
{
    const quint64 generation = ++m_textGeneration;
    m_foreignText.reset();
    if (count)
        ++m_changeCount;
    const Seat* seat = clipboardSeat();
    const Offer* offer = seat ? seat->selection.get() : nullptr;
    QString textFormat;
    if (offer) {
        const QStringList formats = ClipboardFormats::formatsToSnapshot(offer->types);
        if (!formats.isEmpty() && ClipboardFormats::isTextFormat(formats.first()))
            textFormat = formats.first();
    }
    if (textFormat.isEmpty()) {
        if (count)
            emit changed();
        return;
    }
    // The text is read now, so that text() has it when changed() is seen.
    startReader({textFormat}, [this, generation, count,
                               textFormat](std::optional<PasteboardSnapshot> snapshot) {
        if (generation != m_textGeneration)
            return; // newer content has come (and reports itself)
        if (snapshot && !snapshot->isEmpty())
            m_foreignText =
                ClipboardFormats::decodeText(textFormat, snapshot->formats.first().second);
        if (count)
            emit changed();
    });
}

void WaylandPasteboard::sourceSend(Source* source, const char* mimeType, int fd)
{
    const QString type = QString::fromUtf8(mimeType);
    const std::optional<QByteArray> bytes = source->bytesFor(type);
    if (!bytes) {
        ::close(fd);
        return;
    }
    const bool text = ClipboardFormats::isTextFormat(type);
    // See the class comment: a request this soon after our write is a clipboard manager's.
    const bool focused = source->since.elapsed() >= m_managerWindowMs;
    new PipeWriter(
        fd, *bytes, serveTimeoutMs,
        [this, text, focused] {
            QMetaObject::invokeMethod(
                this, [this, text, focused] { emit dataRequested(text, focused); },
                Qt::QueuedConnection);
        },
        this);
}

void WaylandPasteboard::takeSnapshot(SnapshotDone done)
{
    auto deliver = [this, &done](std::optional<PasteboardSnapshot> snapshot) {
        QMetaObject::invokeMethod(
            this, [done = std::move(done), snapshot = std::move(snapshot)] { done(snapshot); },
            Qt::QueuedConnection);
    };
    if (!isAvailable()) {
        deliver(std::nullopt);
        return;
    }
    if (m_source) {
        // Our own content (the user's, put back after a run): no other client to ask.
        deliver(PasteboardSnapshot{m_source->formats});
        return;
    }
    const Offer* offer = clipboardSeat()->selection.get();
    if (!offer) {
        deliver(PasteboardSnapshot{});
        return;
    }
    startReader(ClipboardFormats::formatsToSnapshot(offer->types), std::move(done));
}

PipeSnapshotReader* WaylandPasteboard::startReader(const QStringList& formats, SnapshotDone done)
{
    zwlr_data_control_offer_v1* offer = clipboardSeat()->selection->offer;
    WaylandConnection* connection = m_connection;
    // Each format through a pipe of ours whose write end goes to the owner.
    auto open = [connection, offer](const QString& format, PipeSnapshotReader::Opened opened) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            qCWarning(lcWayland).noquote() << "⚠️ No pipe for the clipboard:"
                                           << QString::fromLocal8Bit(std::strerror(errno));
            opened(-1);
            return;
        }
        zwlr_data_control_offer_v1_receive(offer, format.toUtf8().constData(), fds[1]);
        ::close(fds[1]); // the request carries a duplicate of it
        connection->flush();
        opened(fds[0]);
    };
    auto* reader =
        new PipeSnapshotReader(open, formats, m_snapshotLimit, m_snapshotTimeoutMs, this);
    m_readers.append(reader);
    reader->start([this, reader, done = std::move(done)](std::optional<PasteboardSnapshot> s) {
        m_readers.removeOne(reader);
        reader->deleteLater();
        done(std::move(s));
    });
    return reader;
}

void WaylandPasteboard::abortReaders()
{
    for (PipeSnapshotReader* reader : std::as_const(m_readers))
        reader->abort();
}
