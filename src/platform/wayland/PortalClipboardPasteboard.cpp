#include "platform/wayland/PortalClipboardPasteboard.h"

#include "platform/wayland/ClipboardFormats.h"
#include "platform/wayland/PipeSnapshotReader.h"
#include "platform/wayland/PipeWriter.h"
#include "platform/wayland/PortalRemoteDesktopKeySynthesizer.h"
#include "platform/wayland/PortalRequests.h"
#include "platform/wayland/WaylandLog.h"
#include "platform/wayland/WaylandPasteboard.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QPointer>

#include <fcntl.h>
#include <unistd.h>

namespace {
const QString clipboardInterface = QStringLiteral("org.freedesktop.portal.Clipboard");

QString objectPathText(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

QDBusMessage clipboardCall(const QString& method)
{
    return QDBusMessage::createMethodCall(PortalRequests::service(), PortalRequests::desktopPath(),
                                          clipboardInterface, method);
}
} // namespace

PortalClipboardPasteboard::PortalClipboardPasteboard(PortalRemoteDesktopKeySynthesizer& session,
                                                     QDBusConnection bus, QObject* parent)
    : Pasteboard(), m_session(session), m_bus(std::move(bus)),
      m_snapshotTimeoutMs(WaylandPasteboard::defaultSnapshotTimeoutMs),
      m_managerWindowMs(WaylandPasteboard::defaultManagerWindowMs)
{
    setParent(parent);
    m_session.setClipboardWanted(true);
    m_bus.connect(PortalRequests::service(), PortalRequests::desktopPath(), clipboardInterface,
                  QStringLiteral("SelectionOwnerChanged"), this,
                  SLOT(handleOwnerChanged(QDBusMessage)));
    m_bus.connect(PortalRequests::service(), PortalRequests::desktopPath(), clipboardInterface,
                  QStringLiteral("SelectionTransfer"), this, SLOT(handleTransfer(QDBusMessage)));
    connect(&m_session, &PortalRemoteDesktopKeySynthesizer::stateChanged, this,
            [this](PortalRemoteDesktopKeySynthesizer::State state) {
                // What the desktop said as the session started can be read now.
                if (state == PortalRemoteDesktopKeySynthesizer::State::ready) {
                    if (m_foreignKnown && !m_own && m_session.clipboardEnabled())
                        foreignChange(m_foreignFormats, false);
                    return;
                }
                if (state != PortalRemoteDesktopKeySynthesizer::State::unavailable)
                    return;
                // The session's clipboard went with it: what we offered is gone, and what the
                // desktop told us may be out of date by the next session.
                abortReaders();
                m_foreignKnown = false;
                m_foreignFormats.clear();
                m_foreignText.reset();
                ++m_textGeneration;
                if (m_own) {
                    m_own.reset();
                    ++m_changeCount;
                    emit changed();
                }
            });
}

PortalClipboardPasteboard::~PortalClipboardPasteboard()
{
    abortReaders();
}

bool PortalClipboardPasteboard::isAvailable() const
{
    using State = PortalRemoteDesktopKeySynthesizer::State;
    return m_session.hasClipboardPortal() &&
           !(m_session.state() == State::ready && !m_session.clipboardEnabled());
}

std::optional<QString> PortalClipboardPasteboard::text()
{
    if (m_own)
        return ClipboardFormats::textOf(*m_own);
    return m_foreignText;
}

void PortalClipboardPasteboard::setText(const QString& text)
{
    setOwnContent({{ClipboardFormats::textFormats().first(), text.toUtf8()}});
}

void PortalClipboardPasteboard::clear()
{
    setOwnContent({});
}

void PortalClipboardPasteboard::restore(const PasteboardSnapshot& snapshot)
{
    setOwnContent(snapshot.formats);
}

void PortalClipboardPasteboard::setOwnContent(const Content& formats)
{
    if (!m_session.clipboardEnabled()) {
        qCWarning(lcWayland).noquote()
            << "⚠️ The clipboard cannot be written, the desktop's session has no clipboard:"
            << m_session.statusText();
        return;
    }
    abortReaders();
    ++m_textGeneration;
    m_own = formats;
    m_ownSince.start();
    ++m_changeCount;
    QVariantMap options;
    options.insert(QStringLiteral("mime_types"), ClipboardFormats::formatsToOffer(formats));
    QDBusMessage call = clipboardCall(QStringLiteral("SetSelection"));
    call << QVariant::fromValue(QDBusObjectPath(m_session.sessionHandle())) << options;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher] {
        watcher->deleteLater();
        if (watcher->isError())
            qCWarning(lcWayland).noquote()
                << "⚠️ The desktop did not take our clipboard content:"
                << watcher->error().message();
    });
}

int PortalClipboardPasteboard::msUntilFetchesCountAsPaste() const
{
    if (!m_own)
        return 0;
    return int(std::max<qint64>(0, m_managerWindowMs - m_ownSince.elapsed()));
}

void PortalClipboardPasteboard::handleOwnerChanged(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || objectPathText(arguments.at(0)) != m_session.sessionHandle() ||
        m_session.sessionHandle().isEmpty())
        return;
    const QVariantMap options = qdbus_cast<QVariantMap>(arguments.at(1));
    // Our own content announced back to us is no change.
    if (options.value(QStringLiteral("session_is_owner")).toBool())
        return;
    const QStringList formats = options.value(QStringLiteral("mime_types")).toStringList();
    // Nobody owns the clipboard after our clear(): that is ours too.
    if (m_own && m_own->isEmpty() && formats.isEmpty())
        return;
    m_own.reset();
    foreignChange(formats, true);
}

void PortalClipboardPasteboard::foreignChange(const QStringList& formats, bool count)
{
    abortReaders();
    const quint64 generation = ++m_textGeneration;
    m_foreignKnown = true;
    m_foreignFormats = formats;
    m_foreignText.reset();
    if (count)
        ++m_changeCount;
    const QStringList wanted = ClipboardFormats::formatsToSnapshot(formats);
    // Told as the session starts, before it can read: the text is read once it runs.
    if (wanted.isEmpty() || !ClipboardFormats::isTextFormat(wanted.first()) ||
        !m_session.clipboardEnabled()) {
        if (count)
            emit changed();
        return;
    }
    // The text is read now, so that text() has it when changed() is seen.
    startReader({wanted.first()},
                [this, generation, count](std::optional<PasteboardSnapshot> snapshot) {
                    if (generation != m_textGeneration)
                        return; // newer content has come (and reports itself)
                    if (snapshot)
                        m_foreignText = ClipboardFormats::textOf(snapshot->formats);
                    if (count)
                        emit changed();
                });
}

void PortalClipboardPasteboard::takeSnapshot(SnapshotDone done)
{
    if (!isAvailable()) {
        done(std::nullopt);
        return;
    }
    if (m_session.clipboardEnabled()) {
        snapshotNow(done);
        return;
    }
    // The session is made (and the desktop's dialog answered) first.
    QPointer<PortalClipboardPasteboard> self(this);
    m_session.whenReadyToType([self, done = std::move(done)] {
        if (!self)
            return;
        if (!self->m_session.clipboardEnabled()) {
            qCWarning(lcWayland).noquote() << "⚠️ No clipboard from the desktop's session:"
                                           << self->m_session.statusText();
            done(std::nullopt);
            return;
        }
        self->snapshotNow(done);
    });
}

void PortalClipboardPasteboard::snapshotNow(const SnapshotDone& done)
{
    if (m_own) {
        done(PasteboardSnapshot{*m_own});
        return;
    }
    QStringList formats;
    if (m_foreignKnown) {
        formats = ClipboardFormats::formatsToSnapshot(m_foreignFormats);
        if (formats.isEmpty()) {
            done(PasteboardSnapshot{});
            return;
        }
    } else {
        // The desktop has not said what the clipboard holds: its text, if it has one.
        qCInfo(lcWayland)
            << "ℹ️ The desktop did not say what the clipboard holds: saving its text";
        formats = {ClipboardFormats::textFormats().first()};
    }
    startReader(formats, done);
}

PipeSnapshotReader* PortalClipboardPasteboard::startReader(const QStringList& formats,
                                                           SnapshotDone done)
{
    QPointer<PortalClipboardPasteboard> self(this);
    const QString session = m_session.sessionHandle();
    // Each format through the pipe the portal hands over.
    auto open = [self, session](const QString& format, PipeSnapshotReader::Opened opened) {
        if (!self) {
            opened(-1);
            return;
        }
        QDBusMessage call = clipboardCall(QStringLiteral("SelectionRead"));
        call << QVariant::fromValue(QDBusObjectPath(session)) << format;
        auto* watcher = new QDBusPendingCallWatcher(self->m_bus.asyncCall(call), self);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, self,
                         [watcher, format, opened = std::move(opened)] {
                             watcher->deleteLater();
                             const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
                             if (reply.isError() || !reply.value().isValid()) {
                                 qCInfo(lcWayland).noquote()
                                     << "ℹ️ The desktop gave no pipe for clipboard format"
                                     << format << reply.error().message();
                                 opened(-1);
                                 return;
                             }
                             opened(::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0));
                         });
    };
    auto* reader = new PipeSnapshotReader(open, formats, WaylandPasteboard::defaultSnapshotLimit,
                                          m_snapshotTimeoutMs, this);
    m_readers.append(reader);
    reader->start([this, reader, done = std::move(done)](std::optional<PasteboardSnapshot> s) {
        m_readers.removeOne(reader);
        reader->deleteLater();
        done(std::move(s));
    });
    return reader;
}

void PortalClipboardPasteboard::abortReaders()
{
    for (PipeSnapshotReader* reader : std::as_const(m_readers))
        reader->abort();
}

void PortalClipboardPasteboard::handleTransfer(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 3 || m_session.sessionHandle().isEmpty() ||
        objectPathText(arguments.at(0)) != m_session.sessionHandle())
        return;
    const QString format = arguments.at(1).toString();
    const uint serial = arguments.at(2).toUInt();
    const std::optional<QByteArray> bytes =
        m_own ? ClipboardFormats::bytesFor(*m_own, format) : std::nullopt;
    if (!bytes) {
        writeDone(serial, false);
        return;
    }
    const bool text = ClipboardFormats::isTextFormat(format);
    // See WaylandPasteboard: a fetch this soon after our write is a clipboard manager's.
    const bool focused = m_ownSince.elapsed() >= m_managerWindowMs;
    QDBusMessage call = clipboardCall(QStringLiteral("SelectionWrite"));
    call << QVariant::fromValue(QDBusObjectPath(m_session.sessionHandle())) << serial;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, serial, bytes = *bytes, text, focused] {
                watcher->deleteLater();
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
                if (reply.isError() || !reply.value().isValid()) {
                    qCWarning(lcWayland).noquote()
                        << "⚠️ The desktop gave no pipe to paste into:"
                        << reply.error().message();
                    writeDone(serial, false);
                    return;
                }
                const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
                if (fd < 0) {
                    writeDone(serial, false);
                    return;
                }
                QPointer<PortalClipboardPasteboard> self(this);
                new PipeWriter(
                    fd, bytes, WaylandPasteboard::serveTimeoutMs,
                    [self, serial, text, focused] {
                        if (!self)
                            return;
                        self->writeDone(serial, true);
                        QMetaObject::invokeMethod(
                            self,
                            [self, text, focused] { emit self->dataRequested(text, focused); },
                            Qt::QueuedConnection);
                    },
                    this);
            });
}

void PortalClipboardPasteboard::writeDone(uint serial, bool success)
{
    QDBusMessage call = clipboardCall(QStringLiteral("SelectionWriteDone"));
    call << QVariant::fromValue(QDBusObjectPath(m_session.sessionHandle())) << serial << success;
    m_bus.send(call);
}
