#pragma once

#include "ai/TranscriptionOptions.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QHttpMultiPart;
class QIODevice;

// The multipart/form-data body of one transcription request: the file part, then model,
// language, prompt, response_format and temperature (the optional ones only when present),
// then the closing boundary. Every line break is CR LF; the file name goes in unchanged.
class TranscriptionRequest final {
public:
    TranscriptionRequest(QString fileName, TranscriptionOptions options, QString boundary);

    // "Boundary-" followed by a fresh random UUID (36 characters).
    static QString newBoundary();
    // The MIME subtype of the file part, from the file name's last extension (lower-cased):
    // mp3 -> mpeg, m4a -> mp4, wav, ogg, flac and webm as they are, anything else wav.
    static QString audioSubtype(const QString& fileName);
    // The shortest text that reads back as the same double, always with a fractional part.
    static QByteArray temperatureText(double temperature);

    // "multipart/form-data; boundary=" + the boundary.
    QByteArray contentType() const;
    // The body with the audio in place, in one buffer.
    QByteArray body(const QByteArray& audio) const;
    static QByteArray buildMultipartBody(const QByteArray& audio, const QString& fileName,
                                         const TranscriptionOptions& options,
                                         const QString& boundary);
    // The same bytes as a multipart that reads the audio from `audio` while it is sent, so the
    // recording is never held in memory. The multipart takes ownership of the device, which
    // must be open, seekable and of known size.
    QHttpMultiPart* multiPart(QIODevice* audio) const;

    const TranscriptionOptions& options() const { return options_; }

private:
    struct Header {
        QByteArray name;
        QByteArray value;
    };
    struct Field {
        QByteArray name;
        QByteArray value;
    };

    QList<Header> fileHeaders() const;
    QList<Field> fields() const;
    static QList<Header> fieldHeaders(const QByteArray& name);
    // One part after its delimiter line: headers, an empty line, the content, CR LF.
    static QByteArray part(const QList<Header>& headers, const QByteArray& content);

    QString fileName_;
    TranscriptionOptions options_;
    QByteArray boundary_;
};
