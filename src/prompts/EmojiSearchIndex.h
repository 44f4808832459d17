#pragma once

#include "prompts/EmojiItem.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// Every emoji the icon picker offers, with the words it is found by, built from the Unicode
// character data (ICU) rather than from a stored table: each code point up to U+1FAFF (the
// surrogates excluded) with the Emoji property that is not a format character, in code-point
// order. The list follows the Unicode version of the installed ICU.
//
// The process instance builds on a worker thread when it is first asked for (the first load of
// the Unicode property data costs a few frames) and announces ready() on the main thread; until
// then items() is empty. Main thread only, apart from buildItems().
class EmojiSearchIndex final : public QObject {
    Q_OBJECT

public:
    // An index over the given items, ready at once.
    explicit EmojiSearchIndex(QList<EmojiItem> items, QObject* parent = nullptr);
    // An index that builds from the Unicode data on a worker thread; ready() follows.
    explicit EmojiSearchIndex(QObject* parent = nullptr);

    // The emoji of the Unicode data in code-point order. Thread-safe; takes a couple of
    // milliseconds once the Unicode data is loaded.
    static QList<EmojiItem> buildItems();

    bool isReady() const { return ready_; }
    const QList<EmojiItem>& items() const { return items_; }
    // The symbol of every item, in index order.
    const QStringList& symbols() const { return symbols_; }

    // The symbols to show for a search: with the text trimmed and lower-cased, those whose
    // keywords contain it, in index order; every symbol when the text is blank or nothing
    // matches (an unmatched search never shows an empty grid).
    QStringList filteredEmojis(const QString& searchText) const;

signals:
    void ready();

private:
    void setItems(QList<EmojiItem> items);

    QList<EmojiItem> items_;
    QStringList symbols_;
    bool ready_ = false;
    QFutureWatcher<QList<EmojiItem>> builder_;
};
