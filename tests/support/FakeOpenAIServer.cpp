#include "support/FakeOpenAIServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QJsonObject RecordedRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

QList<FormPart> RecordedRequest::formParts() const
{
    const QByteArray type = header("Content-Type");
    const qsizetype at = type.indexOf("boundary=");
    if (!type.startsWith("multipart/form-data") || at < 0)
        return {};
    QByteArray boundary = type.mid(at + 9).trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;

    QList<FormPart> parts;
    qsizetype position = body.indexOf(delimiter);
    while (position >= 0) {
        position += delimiter.size();
        if (body.mid(position, 2) == "--")
            break;     // the closing delimiter
        position += 2; // CR LF after the delimiter
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", position);
        const qsizetype next = body.indexOf("\r\n" + delimiter, headersEnd);
        if (headersEnd < 0 || next < 0)
            return {};
        FormPart part;
        for (const QByteArray& line : body.mid(position, headersEnd - position).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.toLower().startsWith("content-type:"))
                part.contentType = trimmed.mid(13).trimmed();
            if (!trimmed.toLower().startsWith("content-disposition:"))
                continue;
            for (const QByteArray& attribute : trimmed.split(';')) {
                const QByteArray pair = attribute.trimmed();
                const auto value = [&pair](int skip) {
                    QByteArray v = pair.mid(skip);
                    return v.startsWith('"') ? v.mid(1, v.size() - 2) : v;
                };
                if (pair.startsWith("name="))
                    part.name = value(5);
                else if (pair.startsWith("filename="))
                    part.fileName = value(9);
            }
        }
        part.data = body.mid(headersEnd + 4, next - headersEnd - 4);
        parts.append(part);
        position = next + 2;
    }
    return parts;
}

std::optional<FormPart> RecordedRequest::formPart(const QByteArray& name) const
{
    for (const FormPart& part : formParts()) {
        if (part.name == name)
            return part;
    }
    return std::nullopt;
}

QJsonObject RecordedRequest::toLogEntry() const
{
    QJsonObject headerObject;
    for (const auto& [key, value] : headers)
        headerObject.insert(QString::fromLatin1(key).toLower(), QString::fromUtf8(value));
    QJsonObject entry{{QStringLiteral("method"), QString::fromLatin1(method)},
                      {QStringLiteral("path"), QString::fromUtf8(path)},
                      {QStringLiteral("headers"), headerObject},
                      {QStringLiteral("body"), QString::fromUtf8(body)}};
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isNull())
        entry.insert(QStringLiteral("json"), document.isObject() ? QJsonValue(document.object())
                                                                 : QJsonValue(document.array()));
    return entry;
}

ScriptedResponse ScriptedResponse::chatAnswer(const QString& content)
{
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                              {QStringLiteral("content"), content}};
    const QJsonObject choice{{QStringLiteral("index"), 0},
                             {QStringLiteral("message"), message},
                             {QStringLiteral("finish_reason"), QStringLiteral("stop")}};
    const QJsonObject body{{QStringLiteral("id"), QStringLiteral("chatcmpl-fake")},
                           {QStringLiteral("object"), QStringLiteral("chat.completion")},
                           {QStringLiteral("choices"), QJsonArray{choice}}};
    return raw(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

ScriptedResponse ScriptedResponse::transcription(const QString& text, double duration)
{
    const QJsonObject segment{{QStringLiteral("id"), 0},
                              {QStringLiteral("seek"), 0},
                              {QStringLiteral("start"), 0.0},
                              {QStringLiteral("end"), duration},
                              {QStringLiteral("text"), text},
                              {QStringLiteral("tokens"), QJsonArray{50364, 2425, 50414}},
                              {QStringLiteral("temperature"), 0.0},
                              {QStringLiteral("avg_logprob"), -0.25},
                              {QStringLiteral("compression_ratio"), 0.9},
                              {QStringLiteral("no_speech_prob"), 0.01}};
    const QJsonObject body{{QStringLiteral("task"), QStringLiteral("transcribe")},
                           {QStringLiteral("language"), QStringLiteral("english")},
                           {QStringLiteral("duration"), duration},
                           {QStringLiteral("text"), text},
                           {QStringLiteral("segments"), QJsonArray{segment}}};
    return raw(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

ScriptedResponse ScriptedResponse::plainTranscription(const QString& text)
{
    return raw(
        200,
        QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}).toJson(QJsonDocument::Compact));
}

ScriptedResponse ScriptedResponse::apiError(int status, const QString& message, const QString& code,
                                            const QString& param)
{
    QJsonObject error{{QStringLiteral("message"), message},
                      {QStringLiteral("type"), QStringLiteral("invalid_request_error")}};
    error.insert(QStringLiteral("code"), code.isEmpty() ? QJsonValue() : QJsonValue(code));
    error.insert(QStringLiteral("param"), param.isEmpty() ? QJsonValue() : QJsonValue(param));
    return raw(status, QJsonDocument(QJsonObject{{QStringLiteral("error"), error}})
                           .toJson(QJsonDocument::Compact));
}

ScriptedResponse ScriptedResponse::raw(int status, const QByteArray& body,
                                       const QByteArray& contentType)
{
    ScriptedResponse response;
    response.status = status;
    response.body = body;
    if (!contentType.isEmpty())
        response.headers.append({"Content-Type", contentType});
    return response;
}

ScriptedResponse ScriptedResponse::redirect(int status, const QByteArray& location)
{
    ScriptedResponse response = raw(status, QByteArray(), QByteArray());
    response.headers.append({"Location", location});
    return response;
}

ScriptedResponse ScriptedResponse::fromJson(const QJsonObject& entry)
{
    const int status = entry.value(QStringLiteral("status")).toInt(200);
    ScriptedResponse response;
    if (entry.contains(QStringLiteral("answer"))) {
        response = chatAnswer(entry.value(QStringLiteral("answer")).toString());
        response.status = status;
    } else if (entry.contains(QStringLiteral("transcript"))) {
        response = transcription(entry.value(QStringLiteral("transcript")).toString());
        response.status = status;
    } else if (entry.contains(QStringLiteral("error"))) {
        response = apiError(entry.value(QStringLiteral("status")).toInt(500),
                            entry.value(QStringLiteral("error")).toString(),
                            entry.value(QStringLiteral("code")).toString(),
                            entry.value(QStringLiteral("param")).toString());
    } else {
        response = raw(status, entry.value(QStringLiteral("body")).toString().toUtf8());
    }
    const QJsonObject headers = entry.value(QStringLiteral("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        response.headers.removeIf([&](const auto& header) {
            return header.first.compare(it.key().toLatin1(), Qt::CaseInsensitive) == 0;
        });
        response.headers.append({it.key().toLatin1(), it.value().toString().toUtf8()});
    }
    response.delayMs = entry.value(QStringLiteral("delay_ms")).toInt(0);
    const QString drop = entry.value(QStringLiteral("drop")).toString();
    if (drop == QLatin1String("before"))
        response.delivery = Delivery::DropBefore;
    else if (drop == QLatin1String("mid-body"))
        response.delivery = Delivery::DropMidBody;
    else if (entry.contains(QStringLiteral("chunked"))) {
        response.delivery = Delivery::Chunked;
        response.chunkSize = qMax(1, entry.value(QStringLiteral("chunked")).toInt(16));
        response.chunkIntervalMs = entry.value(QStringLiteral("chunk_interval_ms")).toInt(0);
    }
    return response;
}

FakeOpenAIServer::FakeOpenAIServer(QObject* parent) : QObject(parent), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &FakeOpenAIServer::accept);
}

FakeOpenAIServer::~FakeOpenAIServer() = default;

bool FakeOpenAIServer::listen(quint16 port)
{
    return server_->listen(QHostAddress::LocalHost, port);
}

quint16 FakeOpenAIServer::port() const
{
    return server_->serverPort();
}

QString FakeOpenAIServer::apiRoot() const
{
    return QStringLiteral("http://127.0.0.1:%1/v1").arg(port());
}

void FakeOpenAIServer::enqueue(const ScriptedResponse& response)
{
    queue_.push_back(response);
}

void FakeOpenAIServer::clearQueue()
{
    queue_.clear();
}

void FakeOpenAIServer::setResponder(Responder responder)
{
    responder_ = std::move(responder);
}

void FakeOpenAIServer::setRequestLogPath(const QString& path)
{
    logPath_ = path;
}

QList<RecordedRequest> FakeOpenAIServer::requests() const
{
    return requests_;
}

int FakeOpenAIServer::requestCount() const
{
    return requests_.size();
}

qint64 FakeOpenAIServer::bodyBytesWritten() const
{
    return bodyBytesWritten_;
}

int FakeOpenAIServer::openConnectionCount() const
{
    return connections_.size();
}

bool FakeOpenAIServer::waitForRequests(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return requests_.size() >= count; }, timeoutMs);
}

void FakeOpenAIServer::accept()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        connections_.insert(socket, Connection{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            connections_.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeOpenAIServer::readFrom(QTcpSocket* socket)
{
    auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    it->buffer += socket->readAll();
    if (it->answered)
        return;

    const qsizetype headerEnd = it->buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = it->buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');

    RecordedRequest request;
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    const qsizetype length = request.header("Content-Length").toLongLong();
    if (it->buffer.size() < headerEnd + 4 + length)
        return;
    request.body = it->buffer.mid(headerEnd + 4, length);
    it->answered = true;

    requests_.append(request);
    if (!logPath_.isEmpty()) {
        QFile log(logPath_);
        if (log.open(QIODevice::Append | QIODevice::WriteOnly)) {
            log.write(QJsonDocument(request.toLogEntry()).toJson(QJsonDocument::Compact) + '\n');
        }
    }
    emit requestReceived(request);

    ScriptedResponse response;
    if (!queue_.empty()) {
        response = queue_.front();
        queue_.pop_front();
    } else if (responder_) {
        response = responder_(request);
    } else if (request.path.endsWith("/audio/transcriptions")) {
        response = ScriptedResponse::transcription(QStringLiteral("OK"));
    } else {
        response = ScriptedResponse::chatAnswer(QStringLiteral("OK"));
    }

    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(response.delayMs, this, [this, guard, response] {
        if (guard)
            answer(guard, response);
    });
}

void FakeOpenAIServer::answer(QTcpSocket* socket, const ScriptedResponse& response)
{
    if (response.delivery == ScriptedResponse::Delivery::DropBefore) {
        socket->disconnectFromHost();
        return;
    }
    const bool chunked = response.delivery == ScriptedResponse::Delivery::Chunked;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Fake\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head +=
            "Content-Length: " + QByteArray::number(response.body.size() + response.fillerBytes) +
            "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);

    switch (response.delivery) {
    case ScriptedResponse::Delivery::Normal:
        writeBody(socket, response.body);
        if (response.fillerBytes > 0)
            writeFiller(socket, response.fillerBytes, response.chunkSize, false);
        else
            socket->disconnectFromHost();
        break;
    case ScriptedResponse::Delivery::DropMidBody:
        writeBody(socket, response.body.left(response.body.size() / 2));
        socket->disconnectFromHost();
        break;
    case ScriptedResponse::Delivery::Chunked:
        writeChunks(socket, response.body, response.chunkSize, response.chunkIntervalMs,
                    response.fillerBytes);
        break;
    case ScriptedResponse::Delivery::DropBefore:
        break;
    }
}

void FakeOpenAIServer::writeChunks(QTcpSocket* socket, QByteArray remaining, int chunkSize,
                                   int intervalMs, qint64 fillerBytes)
{
    if (remaining.isEmpty()) {
        if (fillerBytes > 0) {
            writeFiller(socket, fillerBytes, chunkSize, true);
            return;
        }
        socket->write("0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    const QByteArray chunk = remaining.left(chunkSize);
    socket->write(QByteArray::number(chunk.size(), 16) + "\r\n");
    writeBody(socket, chunk);
    socket->write("\r\n");
    socket->flush();
    remaining.remove(0, chunk.size());
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(intervalMs, this,
                       [this, guard, remaining, chunkSize, intervalMs, fillerBytes] {
                           if (guard)
                               writeChunks(guard, remaining, chunkSize, intervalMs, fillerBytes);
                       });
}

void FakeOpenAIServer::writeFiller(QTcpSocket* socket, qint64 remaining, int chunkSize,
                                   bool chunked)
{
    // Keeps at most this much queued in the socket: the rest waits until the client reads.
    constexpr qint64 queued = 256 * 1024;
    while (remaining > 0 && socket->bytesToWrite() < queued) {
        const qint64 size = qMin<qint64>(remaining, chunked ? qMax(chunkSize, 1) : 64 * 1024);
        const QByteArray filler(size, ' ');
        if (chunked)
            socket->write(QByteArray::number(size, 16) + "\r\n");
        writeBody(socket, filler);
        if (chunked)
            socket->write("\r\n");
        remaining -= size;
    }
    if (remaining == 0) {
        if (chunked)
            socket->write("0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    QPointer<QTcpSocket> guard(socket);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(socket, &QTcpSocket::bytesWritten, this,
                          [this, guard, connection, remaining, chunkSize, chunked] {
                              disconnect(*connection);
                              if (guard)
                                  writeFiller(guard, remaining, chunkSize, chunked);
                          });
}

void FakeOpenAIServer::writeBody(QTcpSocket* socket, const QByteArray& data)
{
    socket->write(data);
    bodyBytesWritten_ += data.size();
}
