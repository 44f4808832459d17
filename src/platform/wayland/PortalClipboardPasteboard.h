#pragma once

#include "platform/Pasteboard.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QList>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

class PipeSnapshotReader;
class PortalRemoteDesktopKeySynthesizer;
class QDBusMessage;

// The clipboard through the desktop portal's Clipboard interface
// (org.freedesktop.portal.Clipboard), which lives inside the remote desktop session of the keys
// (GNOME 45 and later, KDE 6.4): the one clipboard a background client has on GNOME. The session
// asks for it before it starts (PortalRemoteDesktopKeySynthesizer::setClipboardWanted);
// isAvailable() is true while the portal has the interface and no started session was refused it.
//
// Nothing can be read or written before the session runs: a snapshot starts it (and so waits for
// the desktop's dialog, within the keys' bound). The desktop tells the session of each new owner
// of the clipboard and its formats (SelectionOwnerChanged), the current one as the session
// starts; another client's content is read format by format through pipes the portal hands over
// (SelectionRead), with the same budget, bound and choice of formats as the data-control
// clipboard. Should the desktop not have said what the clipboard holds, a snapshot reads the text
// alone, and is absent when there is none to read (so nothing is put back that was not there).
//
// Our content is offered by its formats (SetSelection); a paste arrives as SelectionTransfer,
// answered by writing into the pipe of SelectionWrite and SelectionWriteDone. The portal does not
// say who fetched either: the rule by time of the data-control clipboard applies (a fetch within
// managerWindow() of our write is a clipboard manager's), see WaylandPasteboard.
class PortalClipboardPasteboard final : public Pasteboard {
    Q_OBJECT

public:
    // `session` must outlive this object.
    explicit PortalClipboardPasteboard(PortalRemoteDesktopKeySynthesizer& session,
                                       QDBusConnection bus = QDBusConnection::sessionBus(),
                                       QObject* parent = nullptr);
    ~PortalClipboardPasteboard() override;

    bool isAvailable() const override;
    std::optional<QString> text() override;
    void setText(const QString& text) override;
    void clear() override;
    quint64 changeCount() override { return m_changeCount; }
    void takeSnapshot(std::function<void(std::optional<PasteboardSnapshot>)> done) override;
    void restore(const PasteboardSnapshot& snapshot) override;
    int msUntilFetchesCountAsPaste() const override;

    void setSnapshotTimeout(int milliseconds) { m_snapshotTimeoutMs = milliseconds; }
    int managerWindow() const { return m_managerWindowMs; }
    void setManagerWindow(int milliseconds) { m_managerWindowMs = milliseconds; }

private slots:
    void handleOwnerChanged(const QDBusMessage& message);
    void handleTransfer(const QDBusMessage& message);

private:
    using Content = QList<std::pair<QString, QByteArray>>;
    using SnapshotDone = std::function<void(std::optional<PasteboardSnapshot>)>;

    void snapshotNow(const SnapshotDone& done);
    void setOwnContent(const Content& formats);
    // Another client's content: counted when `count`, changed() once its text is read.
    void foreignChange(const QStringList& formats, bool count);
    PipeSnapshotReader* startReader(const QStringList& formats, SnapshotDone done);
    void abortReaders();
    void writeDone(uint serial, bool success);

    PortalRemoteDesktopKeySynthesizer& m_session;
    QDBusConnection m_bus;
    quint64 m_changeCount = 0;

    // Our content while it is the clipboard's, and since when.
    std::optional<Content> m_own;
    QElapsedTimer m_ownSince;
    // Another client's: whether the desktop said what it is, its formats, its text (read when
    // it came).
    bool m_foreignKnown = false;
    QStringList m_foreignFormats;
    std::optional<QString> m_foreignText;
    quint64 m_textGeneration = 0;
    QList<PipeSnapshotReader*> m_readers;

    int m_snapshotTimeoutMs;
    int m_managerWindowMs;
};
