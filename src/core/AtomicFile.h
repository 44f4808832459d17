#pragma once

#include <QByteArray>
#include <QString>

// Whole-file writes of the user's own files (preferences, prompts, the autostart entry): the new
// content goes to a file beside the old one and is renamed over it only once every byte has been
// written, so a full disk or a crash leaves the previous file whole.
class AtomicFile final {
public:
    AtomicFile() = delete;

    // Writes `data` as the whole content of `path`, creating its folder. Empty on success;
    // otherwise why it failed, and the file at `path` is as it was.
    static QString write(const QString& path, const QByteArray& data);

    // A name that is free for keeping an unreadable file: "<path>.broken-<yyyyMMdd-HHmmss>",
    // with "-2", "-3"... added when that is taken.
    static QString brokenCopyPath(const QString& path);
};
