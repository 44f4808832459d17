#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

// One part of a multipart/form-data body.
struct FormPart {
    QByteArray name;
    QByteArray fileName; // empty for a plain field
    QByteArray contentType;
    QByteArray data;
};

// One HTTP request as the fake server received it.
struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QList<QPair<QByteArray, QByteArray>> headers; // in arrival order, names as sent
    QByteArray body;

    // The first header of that name (case-insensitive); empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // The body parsed as a JSON object (empty when it is not one).
    QJsonObject json() const;
    // The parts of a multipart/form-data body, in order (empty when it is not one).
    QList<FormPart> formParts() const;
    // The part of that name; none when there is no such part.
    std::optional<FormPart> formPart(const QByteArray& name) const;
    // The request as one JSON object: method, path, headers, body, and json when the body is
    // JSON.
    QJsonObject toLogEntry() const;
};

// What the fake server answers to one request.
struct ScriptedResponse {
    enum class Delivery {
        Normal,      // status, headers and body with a Content-Length
        Chunked,     // Transfer-Encoding: chunked, chunkSize bytes per chunk, chunkIntervalMs apart
        DropBefore,  // the connection is closed without an answer
        DropMidBody, // headers promise the whole body; half of it is sent, then the connection
                     // drops
    };

    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0; // before the first byte of the answer
    Delivery delivery = Delivery::Normal;
    int chunkSize = 16;
    int chunkIntervalMs = 0;
    // After the body, this many bytes of filler (spaces), written only as fast as the client
    // reads them, so a client that stops reading stops the server too. Counted in the
    // Content-Length of a normal delivery; sent in chunks of chunkSize when chunked.
    qint64 fillerBytes = 0;

    // A chat-completions answer whose only choice carries the content.
    static ScriptedResponse chatAnswer(const QString& content);
    // A detailed ("verbose_json") transcription answer with one segment.
    static ScriptedResponse transcription(const QString& text, double duration = 1.0);
    // A plain ("json") transcription answer: {"text": ...}.
    static ScriptedResponse plainTranscription(const QString& text);
    // {"error": {"message": ..., "type": ..., "code": ..., "param": ...}} with the status.
    static ScriptedResponse apiError(int status, const QString& message, const QString& code = {},
                                     const QString& param = {});
    static ScriptedResponse raw(int status, const QByteArray& body,
                                const QByteArray& contentType = "application/json");
    // A redirect to that address (the Location header as given).
    static ScriptedResponse redirect(int status, const QByteArray& location);
    // From a script entry: {"status", "answer" | "transcript" | "error" (+ "code", "param") |
    // "body", "headers": {...}, "delay_ms", "drop": "before" | "mid-body", "chunked": size,
    // "chunk_interval_ms"}.
    static ScriptedResponse fromJson(const QJsonObject& entry);
};

// A local OpenAI-compatible HTTP/1.1 server for tests: it listens on 127.0.0.1, records every
// request and answers from a queue of scripted responses, then from a responder rule, then with
// a default answer. Every answer closes its connection. It runs on the event loop of the thread
// that created it.
class FakeOpenAIServer final : public QObject {
    Q_OBJECT

public:
    using Responder = std::function<ScriptedResponse(const RecordedRequest&)>;

    explicit FakeOpenAIServer(QObject* parent = nullptr);
    ~FakeOpenAIServer() override;

    // Port 0 picks a free one.
    bool listen(quint16 port = 0);
    quint16 port() const;
    // "http://127.0.0.1:<port>/v1": the API root to put into the preferences.
    QString apiRoot() const;

    // Answers the next requests in this order.
    void enqueue(const ScriptedResponse& response);
    // Forgets the scripted responses not used yet.
    void clearQueue();
    // Answers when the queue is empty (default: "OK", as a transcription for
    // .../audio/transcriptions and as a chat answer for everything else).
    void setResponder(Responder responder);
    // Appends every request as one JSON line to this file.
    void setRequestLogPath(const QString& path);

    QList<RecordedRequest> requests() const;
    int requestCount() const;
    // Bytes of answer bodies (filler included) handed to the connections so far.
    qint64 bodyBytesWritten() const;
    // Connections open right now.
    int openConnectionCount() const;
    // Runs the event loop until that many requests have arrived in total.
    bool waitForRequests(int count, int timeoutMs = 5000);

signals:
    void requestReceived(const RecordedRequest& request);

private:
    struct Connection {
        QByteArray buffer;
        bool answered = false;
    };

    void accept();
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const ScriptedResponse& response);
    void writeChunks(QTcpSocket* socket, QByteArray remaining, int chunkSize, int intervalMs,
                     qint64 fillerBytes);
    void writeFiller(QTcpSocket* socket, qint64 remaining, int chunkSize, bool chunked);
    void writeBody(QTcpSocket* socket, const QByteArray& data);

    QTcpServer* server_;
    QHash<QTcpSocket*, Connection> connections_;
    QList<RecordedRequest> requests_;
    std::deque<ScriptedResponse> queue_;
    Responder responder_;
    QString logPath_;
    qint64 bodyBytesWritten_ = 0;
};
