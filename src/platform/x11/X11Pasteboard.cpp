#include "platform/x11/X11Pasteboard.h"

#include "platform/x11/X11Log.h"
#include "platform/x11/X11Properties.h"
#include "platform/x11/X11SelectionReader.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace {

bool isMetaTarget(const QString& format)
{
    static const QStringList meta = {
        QStringLiteral("TARGETS"),         QStringLiteral("TIMESTAMP"),
        QStringLiteral("MULTIPLE"),        QStringLiteral("SAVE_TARGETS"),
        QStringLiteral("DELETE"),          QStringLiteral("INSERT_SELECTION"),
        QStringLiteral("INSERT_PROPERTY"), QStringLiteral("LENGTH"),
        QStringLiteral("HOST_NAME"),       QStringLiteral("USER"),
        QStringLiteral("CLIENT_WINDOW"),   QStringLiteral("TARGET_SIZES"),
        QStringLiteral("PIXMAP"),          QStringLiteral("BITMAP"),
        QStringLiteral("DRAWABLE"),        QStringLiteral("COLORMAP"),
        QStringLiteral("image/ppm"), // Qt's name for PIXMAP: a server-side image, not bytes
    };
    return format.isEmpty() || meta.contains(format);
}

bool isImage(const QString& format)
{
    return format.startsWith(QLatin1String("image/")) ||
           format == QLatin1String("application/x-qt-image");
}

} // namespace

// Reports the CLIPBOARD requests other clients send us. It never consumes an event: Qt answers,
// and the report is queued so that it arrives after the answer.
class X11Pasteboard::RequestWatcher final : public QAbstractNativeEventFilter {
public:
    explicit RequestWatcher(X11Pasteboard* owner) : m_owner(owner)
    {
        if (const auto display = X11Properties::qtDisplay()) {
            m_connection = display->connection;
            m_clipboardAtom = X11Properties::atom(m_connection, "CLIPBOARD");
        }
        if (m_clipboardAtom != XCB_ATOM_NONE)
            QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~RequestWatcher() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            return false;
        const auto* request = static_cast<xcb_selection_request_event_t*>(message);
        if (request->selection != m_clipboardAtom)
            return false;
        const bool text = isTextTarget(targetName(request->target));
        const bool focused = fromFocusedClient(request->requestor);
        QMetaObject::invokeMethod(
            m_owner, [owner = m_owner, text, focused] { emit owner->dataRequested(text, focused); },
            Qt::QueuedConnection);
        return false;
    }

    // Whether the requesting window belongs to the client that has the keyboard focus. Every
    // resource of a client carries the client's base in the bits above the server's resource
    // mask. Without a focus window to compare with, every request counts.
    bool fromFocusedClient(xcb_window_t requestor) const
    {
        std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr),
            &std::free);
        if (!focus || focus->focus == XCB_WINDOW_NONE ||
            focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
            return true;
        const uint32_t mask = xcb_get_setup(m_connection)->resource_id_mask;
        return (requestor & ~mask) == (focus->focus & ~mask);
    }

private:
    QString targetName(xcb_atom_t target)
    {
        auto found = m_names.constFind(target);
        if (found != m_names.constEnd())
            return *found;
        return *m_names.insert(target, X11Properties::atomName(m_connection, target));
    }

    X11Pasteboard* m_owner;
    xcb_connection_t* m_connection = nullptr;
    xcb_atom_t m_clipboardAtom = XCB_ATOM_NONE;
    QHash<xcb_atom_t, QString> m_names;
};

X11Pasteboard::X11Pasteboard(QObject* parent)
    : m_clipboard(QGuiApplication::clipboard()), m_watcher(std::make_unique<RequestWatcher>(this))
{
    setParent(parent);
    // Our own writes are counted where they happen; this counts everybody else's.
    connect(m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard || m_writing || m_clipboard->ownsClipboard())
            return;
        ++m_changeCount;
        // What is being read may now come from two owners.
        if (m_reader)
            m_reader->abort();
        emit changed();
    });
}

X11Pasteboard::~X11Pasteboard() = default;

std::optional<QString> X11Pasteboard::text()
{
    const QMimeData* data = m_clipboard->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

void X11Pasteboard::setText(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    setOwnContent(data);
}

void X11Pasteboard::clear()
{
    m_writing = true;
    m_clipboard->clear(QClipboard::Clipboard);
    m_writing = false;
    ++m_changeCount;
}

void X11Pasteboard::setOwnContent(QMimeData* data)
{
    m_writing = true;
    m_clipboard->setMimeData(data, QClipboard::Clipboard);
    m_writing = false;
    ++m_changeCount;
}

bool X11Pasteboard::isTextTarget(const QString& target)
{
    static const QStringList text = {
        QStringLiteral("UTF8_STRING"), QStringLiteral("STRING"),
        QStringLiteral("TEXT"),        QStringLiteral("COMPOUND_TEXT"),
        QStringLiteral("text/plain"),  QStringLiteral("text/plain;charset=utf-8"),
    };
    return text.contains(target, Qt::CaseInsensitive);
}

QStringList X11Pasteboard::formatsToSnapshot(const QStringList& offered)
{
    QStringList result;
    QStringList images;
    for (const QString& format : offered) {
        if (isMetaTarget(format) || result.contains(format) || images.contains(format))
            continue;
        (isImage(format) ? images : result).append(format);
    }
    // An image owner usually offers one picture in many encodings, each converted on request:
    // one of them is enough, a lossless one when offered.
    if (!images.isEmpty()) {
        const QString png = QStringLiteral("image/png");
        const QString qtImage = QStringLiteral("application/x-qt-image"); // Qt's alias, last
        if (images.contains(png))
            result.append(png);
        else
            result.append(images.first() != qtImage || images.size() == 1 ? images.first()
                                                                          : images.at(1));
    }
    return result;
}

QString X11Pasteboard::formatForTarget(const QString& target)
{
    if (target == QLatin1String("UTF8_STRING") || target == QLatin1String("STRING") ||
        target == QLatin1String("TEXT"))
        return QStringLiteral("text/plain");
    if (target == QLatin1String("PIXMAP"))
        return QStringLiteral("image/ppm");
    return target;
}

QStringList X11Pasteboard::targetsForFormat(const QString& format, const QStringList& offered)
{
    QStringList candidates{format};
    if (format == QLatin1String("text/plain"))
        candidates = {QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain"),
                      QStringLiteral("STRING"), QStringLiteral("TEXT")};
    QStringList targets;
    for (const QString& target : candidates) {
        if (offered.contains(target))
            targets.append(target);
    }
    return targets;
}

PasteboardSnapshot X11Pasteboard::snapshotOfOwnContent() const
{
    PasteboardSnapshot snapshot;
    const QMimeData* data = m_clipboard->mimeData(QClipboard::Clipboard);
    if (!data)
        return snapshot;
    qsizetype total = 0;
    for (const QString& format : formatsToSnapshot(data->formats())) {
        const QByteArray bytes = data->data(format);
        if (bytes.isEmpty())
            continue;
        if (total + bytes.size() > m_snapshotLimit) {
            qCWarning(lcX11) << "⚠️ Clipboard format" << format << "left out of the snapshot ("
                             << bytes.size() << "bytes over the limit)";
            continue;
        }
        total += bytes.size();
        snapshot.formats.append({format, bytes});
    }
    return snapshot;
}

void X11Pasteboard::takeSnapshot(SnapshotDone done)
{
    if (m_clipboard->ownsClipboard()) {
        // Our own content (the user's, put back after a run): no other client to ask.
        QMetaObject::invokeMethod(
            this, [done = std::move(done), snapshot = snapshotOfOwnContent()] { done(snapshot); },
            Qt::QueuedConnection);
        return;
    }
    if (m_reader) {
        // The read under way serves this request too unless the clipboard changed since it began.
        (m_changeCount == m_readerChangeCount ? m_readerWaiting : m_nextWaiting)
            .append(std::move(done));
        return;
    }
    m_nextWaiting.append(std::move(done));
    startReading();
}

void X11Pasteboard::startReading()
{
    m_readerWaiting = std::exchange(m_nextWaiting, {});
    const auto display = X11Properties::qtDisplay();
    if (!display) {
        for (const SnapshotDone& done : std::exchange(m_readerWaiting, {}))
            done(std::nullopt);
        return;
    }
    auto choose = [](const QStringList& offered) {
        QStringList names;
        for (const QString& target : offered)
            names.append(formatForTarget(target));
        QList<X11SelectionReader::Format> formats;
        for (const QString& name : formatsToSnapshot(names))
            formats.append({name, targetsForFormat(name, offered)});
        return formats;
    };
    m_readerChangeCount = m_changeCount;
    m_reader = new X11SelectionReader(display->connection, display->root,
                                      X11Properties::atom(display->connection, "CLIPBOARD"), choose,
                                      m_snapshotLimit, m_snapshotTimeoutMs, this);
    m_reader->start([this](std::optional<PasteboardSnapshot> snapshot) {
        std::exchange(m_reader, nullptr)->deleteLater();
        for (const SnapshotDone& done : std::exchange(m_readerWaiting, {}))
            done(snapshot);
        if (!m_reader && !m_nextWaiting.isEmpty())
            startReading();
    });
}

void X11Pasteboard::restore(const PasteboardSnapshot& snapshot)
{
    if (snapshot.isEmpty()) {
        clear();
        return;
    }
    auto* data = new QMimeData;
    for (const auto& [format, bytes] : snapshot.formats)
        data->setData(format, bytes);
    setOwnContent(data);
}
