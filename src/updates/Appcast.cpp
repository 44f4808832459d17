#include "updates/Appcast.h"

#include "updates/AppVersion.h"

#include <QXmlStreamReader>

namespace {
const QString versionName = QStringLiteral("sparkle:version");
const QString shortVersionName = QStringLiteral("sparkle:shortVersionString");
const QString releaseNotesName = QStringLiteral("sparkle:releaseNotesLink");

QUrl webAddress(const QString& text)
{
    return QUrl(text.trimmed(), QUrl::StrictMode);
}

// Reads one <item> up to its end tag.
AppcastItem readItem(QXmlStreamReader& reader)
{
    AppcastItem item;
    while (reader.readNextStartElement()) {
        const QStringView name = reader.qualifiedName();
        if (name == u"enclosure") {
            const QXmlStreamAttributes attributes = reader.attributes();
            if (attributes.hasAttribute(versionName))
                item.version = attributes.value(versionName).toString().trimmed();
            if (attributes.hasAttribute(shortVersionName))
                item.shortVersionString = attributes.value(shortVersionName).toString().trimmed();
            if (attributes.hasAttribute(QStringLiteral("url")))
                item.downloadURL = webAddress(attributes.value(QStringLiteral("url")).toString());
            reader.skipCurrentElement();
        } else if (name == versionName) {
            item.version = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (name == shortVersionName) {
            item.shortVersionString =
                reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (name == releaseNotesName) {
            item.releaseNotesURL =
                webAddress(reader.readElementText(QXmlStreamReader::SkipChildElements));
        } else if (name == u"link") {
            item.link = webAddress(reader.readElementText(QXmlStreamReader::SkipChildElements));
        } else if (name == u"title") {
            item.title = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else if (name == u"pubDate") {
            item.pubDate = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
        } else {
            reader.skipCurrentElement();
        }
    }
    return item;
}
} // namespace

std::optional<Appcast> Appcast::parse(const QByteArray& document, QString* error)
{
    auto fail = [error](const QString& reason) -> std::optional<Appcast> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (document.size() > maximumSize)
        return fail(QStringLiteral("the feed is larger than %1 bytes").arg(maximumSize));

    if (document.trimmed().isEmpty())
        return fail(QStringLiteral("the feed is empty"));

    QXmlStreamReader reader(document);
    Appcast appcast;
    bool sawRoot = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            return fail(QStringLiteral("the feed declares a document type, which is not accepted"));
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (!sawRoot) {
            sawRoot = true;
            if (reader.qualifiedName() != u"rss")
                return fail(QStringLiteral("the document is not an RSS feed (its root is <%1>)")
                                .arg(reader.qualifiedName().toString().left(40)));
            continue;
        }
        if (reader.qualifiedName() == u"item") {
            AppcastItem item = readItem(reader);
            if (!reader.hasError() &&
                (!item.version.isEmpty() || !item.shortVersionString.isEmpty()))
                appcast.items.append(std::move(item));
        }
    }
    if (reader.hasError())
        return fail(QStringLiteral("the feed is not well-formed XML: %1 (line %2)")
                        .arg(reader.errorString())
                        .arg(reader.lineNumber()));
    if (!sawRoot)
        return fail(QStringLiteral("the feed is empty"));
    return appcast;
}

std::optional<AppcastItem> Appcast::newest() const
{
    std::optional<AppcastItem> best;
    for (const AppcastItem& item : items) {
        const AppVersion version(item.displayVersion());
        if (!version.isValid())
            continue;
        if (!best || AppVersion(best->displayVersion()) < version)
            best = item;
    }
    return best;
}
