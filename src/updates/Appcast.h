#pragma once

#include "updates/AppcastItem.h"

#include <QByteArray>
#include <QList>

#include <optional>

// The update feed: an RSS 2.0 document whose items are releases.
class Appcast final {
public:
    // Larger documents are refused: a feed is a few kilobytes.
    static constexpr qsizetype maximumSize = 1024 * 1024;

    // The feed's releases that name a version, in document order; absent with a reason in
    // *error when the document is not a well-formed RSS feed, is too large or declares a
    // document type (entity declarations are never expanded).
    static std::optional<Appcast> parse(const QByteArray& document, QString* error = nullptr);

    QList<AppcastItem> items;

    // The release with the highest version, absent when there is none.
    std::optional<AppcastItem> newest() const;
};
