#include "platform/wayland/ClipboardFormats.h"

#include <algorithm>

namespace {

bool isMetaTarget(const QString& format)
{
    // What X11 clients offer through Xwayland besides their data.
    static const QStringList meta = {
        QStringLiteral("TARGETS"),         QStringLiteral("TIMESTAMP"),
        QStringLiteral("MULTIPLE"),        QStringLiteral("SAVE_TARGETS"),
        QStringLiteral("DELETE"),          QStringLiteral("INSERT_SELECTION"),
        QStringLiteral("INSERT_PROPERTY"), QStringLiteral("LENGTH"),
        QStringLiteral("PIXMAP"),          QStringLiteral("BITMAP"),
        QStringLiteral("image/ppm"),
    };
    return format.isEmpty() || meta.contains(format);
}

bool isImage(const QString& format)
{
    return format.startsWith(QLatin1String("image/")) ||
           format == QLatin1String("application/x-qt-image");
}

} // namespace

const QString& ClipboardFormats::ownMarkerPrefix()
{
    static const QString prefix = QStringLiteral("application/x-quillfen-source;id=");
    return prefix;
}

QString ClipboardFormats::decodeText(const QString& format, const QByteArray& bytes)
{
    if (format.compare(QLatin1String("STRING"), Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(bytes);
    return QString::fromUtf8(bytes);
}

const QStringList& ClipboardFormats::textFormats()
{
    static const QStringList names = {
        QStringLiteral("text/plain;charset=utf-8"),
        QStringLiteral("UTF8_STRING"),
        QStringLiteral("text/plain"),
        QStringLiteral("STRING"),
        QStringLiteral("TEXT"),
    };
    return names;
}

bool ClipboardFormats::isTextFormat(const QString& format)
{
    return textFormats().contains(format, Qt::CaseInsensitive);
}

QStringList ClipboardFormats::formatsToSnapshot(const QStringList& offered)
{
    QStringList result;
    QStringList images;
    for (const QString& format : offered) {
        if (isMetaTarget(format) || format.startsWith(ownMarkerPrefix()) || isTextFormat(format) ||
            result.contains(format) || images.contains(format))
            continue;
        (isImage(format) ? images : result).append(format);
    }
    // One of the text names: they all carry the same text.
    for (const QString& name : textFormats()) {
        const auto found = std::find_if(offered.begin(), offered.end(), [&](const QString& f) {
            return f.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (found != offered.end()) {
            result.prepend(*found);
            break;
        }
    }
    // An image owner usually offers one picture in many encodings, each converted on request:
    // one is enough, a lossless one when offered.
    if (!images.isEmpty()) {
        const QString png = QStringLiteral("image/png");
        const QString qtImage = QStringLiteral("application/x-qt-image");
        if (images.contains(png))
            result.append(png);
        else
            result.append(images.first() != qtImage || images.size() == 1 ? images.first()
                                                                          : images.at(1));
    }
    return result;
}

QStringList ClipboardFormats::formatsToOffer(const QList<std::pair<QString, QByteArray>>& formats)
{
    QStringList offered;
    bool text = false;
    for (const auto& [format, bytes] : formats) {
        if (offered.contains(format))
            continue;
        offered.append(format);
        text = text || isTextFormat(format);
    }
    if (text) {
        for (const QString& name : textFormats()) {
            if (!offered.contains(name, Qt::CaseInsensitive))
                offered.append(name);
        }
    }
    return offered;
}

std::optional<QByteArray>
ClipboardFormats::bytesFor(const QList<std::pair<QString, QByteArray>>& formats,
                           const QString& requested)
{
    for (const auto& [format, bytes] : formats) {
        if (format == requested)
            return bytes;
    }
    if (isTextFormat(requested)) {
        for (const auto& [format, bytes] : formats) {
            if (isTextFormat(format))
                return bytes;
        }
    }
    return std::nullopt;
}

std::optional<QString>
ClipboardFormats::textOf(const QList<std::pair<QString, QByteArray>>& formats)
{
    for (const auto& [format, bytes] : formats) {
        if (isTextFormat(format))
            return decodeText(format, bytes);
    }
    return std::nullopt;
}
