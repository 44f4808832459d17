#pragma once

#include "core/Clock.h"

#include <QString>
#include <QStringList>

// The folder of dictation recordings ($XDG_DATA_HOME/quillfen/recordings, readable by the user
// only). A recording lives there while it is made and transcribed and is removed once its
// transcript arrived; the recordings whose transcription failed stay, the newest keptLimit of
// them, so the user can try them again.
class RecordingStore final {
public:
    static constexpr int keptLimit = 5;

    static QString defaultDirectory();

    RecordingStore(QString directory, Clock clock);

    QString directory() const { return directory_; }
    // Creates the folder (and its parents) if needed and makes it private to the user.
    bool prepareDirectory(QString* error) const;
    // A file name in the folder that is not taken: "dictation_" + the time in milliseconds since
    // 1970 + ".wav", with "-2", "-3" ... added when that name exists.
    QString newRecordingPath() const;

    // The recordings in the folder, newest first.
    QStringList recordings() const;
    // Removes all but the newest keptLimit recordings, never `inUse`.
    void prune(const QString& inUse = {}) const;
    // Removes one recording; false (and a log line) when it could not be removed.
    bool remove(const QString& path) const;

private:
    QString directory_;
    Clock clock_;
};
