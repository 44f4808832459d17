#include "platform/x11/X11Pasteboard.h"

#include "platform/x11/X11Log.h"
#include "platform/x11/X11Properties.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <xcb/xcb.h>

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

// Waits with the event loop running until done() or the deadline.
template <typename Done> bool spinUntil(Done done, int timeoutMs, int pollMs = 5)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(std::min<qint64>(pollMs, std::max<qint64>(deadline.remainingTime(), 0)),
                           &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace

// Counts the CLIPBOARD requests other clients send us. It never consumes an event: Qt answers.
class X11Pasteboard::RequestWatcher final : public QAbstractNativeEventFilter {
public:
    RequestWatcher()
    {
        if (const auto display = X11Properties::qtDisplay())
            m_clipboardAtom = X11Properties::atom(display->connection, "CLIPBOARD");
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
        if (request->selection == m_clipboardAtom) {
            ++requests;
            sinceLastRequest.start();
        }
        return false;
    }

    bool isWatching() const { return m_clipboardAtom != XCB_ATOM_NONE; }
    void reset()
    {
        requests = 0;
        sinceLastRequest.invalidate();
    }

    int requests = 0;
    QElapsedTimer sinceLastRequest;

private:
    xcb_atom_t m_clipboardAtom = XCB_ATOM_NONE;
};

X11Pasteboard::X11Pasteboard(QObject* parent)
    : QObject(parent), m_clipboard(QGuiApplication::clipboard()),
      m_watcher(std::make_unique<RequestWatcher>())
{
    connect(m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            ++m_changeCount;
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
    m_watcher->reset();
    m_clipboard->clear(QClipboard::Clipboard);
}

void X11Pasteboard::setOwnContent(QMimeData* data)
{
    // Requests for the previous content do not count for a paste of this one.
    m_watcher->reset();
    m_clipboard->setMimeData(data, QClipboard::Clipboard);
}

bool X11Pasteboard::waitForChange(quint64 since, int timeoutMs)
{
    return spinUntil([&] { return m_changeCount != since; }, timeoutMs);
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

PasteboardSnapshot X11Pasteboard::snapshot()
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

bool X11Pasteboard::waitForPasteServed(int timeoutMs)
{
    if (!m_watcher->isWatching())
        return false;
    RequestWatcher& watcher = *m_watcher;
    const bool served = spinUntil(
        [&] {
            // Someone else took the clipboard: nothing more can be fetched from us.
            if (!m_clipboard->ownsClipboard())
                return true;
            return watcher.requests > 0 && watcher.sinceLastRequest.elapsed() >= pasteQuietMs;
        },
        timeoutMs);
    const bool fetched = watcher.requests > 0;
    if (!served || !fetched)
        qCWarning(lcX11) << "⚠️ No application fetched the clipboard within" << timeoutMs
                         << "ms";
    else
        qCDebug(lcX11) << "Paste served after" << watcher.requests << "request(s)";
    // A later paste of the same content needs requests of its own.
    watcher.reset();
    return served && fetched;
}
