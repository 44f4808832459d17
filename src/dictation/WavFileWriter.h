#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Writes 16-bit PCM into a WAV file as it arrives: the header goes first with empty sizes, the
// samples follow, and finish() writes the real sizes. A file that was never finished (the
// process ended meanwhile) can be mended with repairHeader().
class WavFileWriter final {
public:
    static constexpr qint64 headerSize = 44;

    explicit WavFileWriter(int sampleRate = 16000, int channels = 1);
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Creates the file, which must not exist yet, readable and writable by the user only.
    bool open(const QString& path, QString* error);
    // Appends samples (signed 16-bit little endian, channels interleaved).
    bool write(const QByteArray& pcm, QString* error);
    // Writes the sizes into the header and closes the file.
    bool finish(QString* error);
    // Closes without finishing (the file is about to be removed).
    void discard();

    bool isOpen() const { return file_.isOpen(); }
    QString path() const { return file_.fileName(); }
    // Sample bytes written so far.
    qint64 dataBytes() const { return dataBytes_; }

    // The 44-byte header of a file holding dataBytes of samples.
    static QByteArray header(qint64 dataBytes, int sampleRate, int channels);
    // Rewrites the sizes of a WAV file of ours from its length; false when it is not one.
    static bool repairHeader(const QString& path, QString* error);

private:
    QFile file_;
    int sampleRate_;
    int channels_;
    qint64 dataBytes_ = 0;
};
