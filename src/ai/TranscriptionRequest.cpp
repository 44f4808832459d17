#include "ai/TranscriptionRequest.h"

#include <QHttpMultiPart>
#include <QLocale>
#include <QUuid>

TranscriptionRequest::TranscriptionRequest(QString fileName, TranscriptionOptions options,
                                           QString boundary)
    : fileName_(std::move(fileName)), options_(std::move(options)), boundary_(boundary.toUtf8())
{
}

QString TranscriptionRequest::newBoundary()
{
    return QStringLiteral("Boundary-") +
           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString TranscriptionRequest::audioSubtype(const QString& fileName)
{
    const QString extension = fileName.section(QLatin1Char('.'), -1).toLower();
    if (extension == QLatin1String("mp3"))
        return QStringLiteral("mpeg");
    if (extension == QLatin1String("m4a"))
        return QStringLiteral("mp4");
    for (const char* same : {"wav", "ogg", "flac", "webm"}) {
        if (extension == QLatin1String(same))
            return extension;
    }
    return QStringLiteral("wav");
}

QByteArray TranscriptionRequest::temperatureText(double temperature)
{
    QByteArray text = QByteArray::number(temperature, 'g', QLocale::FloatingPointShortest);
    bool integral = true;
    for (const char c : text) {
        if (c != '-' && (c < '0' || c > '9'))
            integral = false;
    }
    if (integral)
        text += ".0";
    return text;
}

QByteArray TranscriptionRequest::contentType() const
{
    return "multipart/form-data; boundary=" + boundary_;
}

QList<TranscriptionRequest::Header> TranscriptionRequest::fileHeaders() const
{
    return {
        {"Content-Disposition", "form-data; name=\"file\"; filename=\"" + fileName_.toUtf8() + '"'},
        {"Content-Type", "audio/" + audioSubtype(fileName_).toUtf8()}};
}

QList<TranscriptionRequest::Header> TranscriptionRequest::fieldHeaders(const QByteArray& name)
{
    return {{"Content-Disposition", "form-data; name=\"" + name + '"'}};
}

QByteArray TranscriptionRequest::part(const QList<Header>& headers, const QByteArray& content)
{
    QByteArray out;
    for (const Header& header : headers)
        out += header.name + ": " + header.value + "\r\n";
    return out + "\r\n" + content + "\r\n";
}

QList<TranscriptionRequest::Field> TranscriptionRequest::fields() const
{
    QList<Field> list{{"model", options_.model.toUtf8()}};
    if (options_.language)
        list.append({"language", options_.language->toUtf8()});
    if (options_.prompt)
        list.append({"prompt", options_.prompt->toUtf8()});
    list.append({"response_format", options_.responseFormat.toUtf8()});
    if (options_.temperature)
        list.append({"temperature", temperatureText(*options_.temperature)});
    return list;
}

QByteArray TranscriptionRequest::body(const QByteArray& audio) const
{
    const QByteArray delimiter = "--" + boundary_ + "\r\n";
    QByteArray out = delimiter + part(fileHeaders(), audio);
    for (const Field& field : fields())
        out += delimiter + part(fieldHeaders(field.name), field.value);
    out += "--" + boundary_ + "--\r\n";
    return out;
}

QByteArray TranscriptionRequest::buildMultipartBody(const QByteArray& audio,
                                                    const QString& fileName,
                                                    const TranscriptionOptions& options,
                                                    const QString& boundary)
{
    return TranscriptionRequest(fileName, options, boundary).body(audio);
}

QHttpMultiPart* TranscriptionRequest::multiPart(QIODevice* audio) const
{
    // QHttpMultiPart writes each part as "--" boundary CR LF, the part's headers, CR LF, the
    // content and CR LF, and ends with "--" boundary "--" CR LF: the bytes of body().
    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    multiPart->setBoundary(boundary_);

    QHttpPart file;
    for (const Header& header : fileHeaders())
        file.setRawHeader(header.name, header.value);
    file.setBodyDevice(audio);
    audio->setParent(multiPart);
    multiPart->append(file);

    for (const Field& field : fields()) {
        QHttpPart part;
        for (const Header& header : fieldHeaders(field.name))
            part.setRawHeader(header.name, header.value);
        part.setBody(field.value);
        multiPart->append(part);
    }
    return multiPart;
}
