#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The format rules of the Wayland clipboards (data-control and the Clipboard portal): which of a
// client's formats a snapshot keeps, the names a text is offered under, the bytes for a request.
class ClipboardFormats final {
public:
    ClipboardFormats() = delete;

    // Our own content carries a private format starting with this (see WaylandPasteboard).
    static const QString& ownMarkerPrefix();
    // A text's bytes as the name it came under says (STRING is Latin-1, the rest UTF-8).
    static QString decodeText(const QString& format, const QByteArray& bytes);

    // The names a text is offered under; a snapshot reads one of them and a restore offers all.
    static const QStringList& textFormats();
    static bool isTextFormat(const QString& format);
    // Which of the offered formats a snapshot reads, in order: our own marker and X11
    // meta-targets left out, one of the text names, images last and only one of them.
    static QStringList formatsToSnapshot(const QStringList& offered);
    // The formats content is offered under: each of its own once, and a text under every text
    // name.
    static QStringList formatsToOffer(const QList<std::pair<QString, QByteArray>>& formats);
    // The bytes content has for a requested format: text under any of its names.
    static std::optional<QByteArray> bytesFor(const QList<std::pair<QString, QByteArray>>& formats,
                                              const QString& requested);
    // The first text of content, decoded by the name it came under.
    static std::optional<QString> textOf(const QList<std::pair<QString, QByteArray>>& formats);
};
