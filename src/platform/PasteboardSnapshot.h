#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// Every format the clipboard held at one moment, in the order the owner offered them.
struct PasteboardSnapshot {
    QList<std::pair<QString, QByteArray>> formats; // MIME type -> bytes

    bool isEmpty() const { return formats.isEmpty(); }
    bool operator==(const PasteboardSnapshot&) const = default;
};
