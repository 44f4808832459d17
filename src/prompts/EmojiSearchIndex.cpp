#include "prompts/EmojiSearchIndex.h"

#include <QPromise>
#include <QThreadPool>

#include <unicode/uchar.h>

#include <memory>

namespace {

// The last block whose emoji are offered (Symbols and Pictographs Extended-A).
constexpr UChar32 lastCodePoint = 0x1FAFF;
constexpr UChar32 firstSurrogate = 0xD800;
constexpr UChar32 lastSurrogate = 0xDFFF;

// The Unicode name of a code point in lower case with "_" read as a space; empty when it has
// none. Names are ASCII (capital letters, digits, space and hyphen).
QString keywordsFor(UChar32 codePoint)
{
    char name[256];
    UErrorCode error = U_ZERO_ERROR;
    const int32_t length =
        u_charName(codePoint, U_UNICODE_CHAR_NAME, name, static_cast<int32_t>(sizeof name), &error);
    if (U_FAILURE(error) || length <= 0)
        return {};
    QString keywords(length, Qt::Uninitialized);
    QChar* out = keywords.data();
    for (int32_t i = 0; i < length; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (c == '_')
            c = ' ';
        out[i] = QLatin1Char(c);
    }
    return keywords;
}

} // namespace

EmojiSearchIndex::EmojiSearchIndex(QList<EmojiItem> items, QObject* parent) : QObject(parent)
{
    setItems(std::move(items));
}

EmojiSearchIndex::EmojiSearchIndex(QObject* parent) : QObject(parent)
{
    auto promise = std::make_shared<QPromise<QList<EmojiItem>>>();
    connect(&builder_, &QFutureWatcherBase::finished, this, [this] {
        if (builder_.future().resultCount() > 0)
            setItems(builder_.future().takeResult());
    });
    builder_.setFuture(promise->future());
    QThreadPool::globalInstance()->start([promise] {
        promise->start();
        promise->addResult(buildItems());
        promise->finish();
    });
}

QList<EmojiItem> EmojiSearchIndex::buildItems()
{
    QList<EmojiItem> items;
    items.reserve(1536);
    for (UChar32 codePoint = 0; codePoint <= lastCodePoint; ++codePoint) {
        if (codePoint == firstSurrogate) {
            codePoint = lastSurrogate;
            continue;
        }
        if (!u_hasBinaryProperty(codePoint, UCHAR_EMOJI) || u_charType(codePoint) == U_FORMAT_CHAR)
            continue;
        items.append({QString::fromUcs4(reinterpret_cast<const char32_t*>(&codePoint), 1),
                      keywordsFor(codePoint)});
    }
    return items;
}

QStringList EmojiSearchIndex::filteredEmojis(const QString& searchText) const
{
    const QString query = searchText.trimmed().toLower();
    if (query.isEmpty())
        return symbols_;
    QStringList matches;
    for (const EmojiItem& item : items_) {
        if (item.keywords.contains(query))
            matches.append(item.symbol);
    }
    if (matches.isEmpty())
        return symbols_;
    return matches;
}

void EmojiSearchIndex::setItems(QList<EmojiItem> items)
{
    items_ = std::move(items);
    symbols_.clear();
    symbols_.reserve(items_.size());
    for (const EmojiItem& item : items_)
        symbols_.append(item.symbol);
    ready_ = true;
    emit ready();
}
