// The fake OpenAI-compatible server as a process of its own, for tests that run the real
// application. Prints the port it listens on (127.0.0.1) as the first line of stdout.
//
//   fake_openai_server [--port N] [--log FILE] [--script FILE]
//                      [--answer TEXT | --echo | --error MESSAGE [--status N]] [--delay-ms N]
//
// Chat requests are answered first from the script (a JSON array of entries as read by
// ScriptedResponse::fromJson, used in order), then by the rule: a fixed answer (default "OK"),
// the user's own text back (--echo) or an API error. Every request is appended to the log file
// as one JSON line (method, path, headers, body, json).
#include "support/FakeOpenAIServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {
QString userText(const RecordedRequest& request)
{
    const QJsonArray messages = request.json().value(QStringLiteral("messages")).toArray();
    for (const QJsonValue& message : messages) {
        if (message.toObject().value(QStringLiteral("role")).toString() == QLatin1String("user"))
            return message.toObject().value(QStringLiteral("content")).toString();
    }
    return {};
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port (0: any)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption logOption(QStringLiteral("log"),
                                       QStringLiteral("Append each request as a JSON line."),
                                       QStringLiteral("file"));
    const QCommandLineOption scriptOption(QStringLiteral("script"),
                                          QStringLiteral("JSON array of scripted answers."),
                                          QStringLiteral("file"));
    const QCommandLineOption answerOption(QStringLiteral("answer"), QStringLiteral("Fixed answer."),
                                          QStringLiteral("text"), QStringLiteral("OK"));
    const QCommandLineOption echoOption(QStringLiteral("echo"),
                                        QStringLiteral("Answer with the user's text."));
    const QCommandLineOption errorOption(QStringLiteral("error"),
                                         QStringLiteral("Answer with this API error."),
                                         QStringLiteral("message"));
    const QCommandLineOption statusOption(QStringLiteral("status"),
                                          QStringLiteral("Status of the error answer."),
                                          QStringLiteral("code"), QStringLiteral("500"));
    const QCommandLineOption delayOption(QStringLiteral("delay-ms"),
                                         QStringLiteral("Delay before each rule answer."),
                                         QStringLiteral("ms"), QStringLiteral("0"));
    parser.addOptions({portOption, logOption, scriptOption, answerOption, echoOption, errorOption,
                       statusOption, delayOption});
    parser.process(app);

    FakeOpenAIServer server;
    if (parser.isSet(logOption))
        server.setRequestLogPath(parser.value(logOption));
    if (parser.isSet(scriptOption)) {
        QFile script(parser.value(scriptOption));
        if (!script.open(QIODevice::ReadOnly)) {
            fprintf(stderr, "cannot read the script file\n");
            return 2;
        }
        const QJsonDocument document = QJsonDocument::fromJson(script.readAll());
        if (!document.isArray()) {
            fprintf(stderr, "the script must be a JSON array\n");
            return 2;
        }
        for (const QJsonValue& entry : document.array())
            server.enqueue(ScriptedResponse::fromJson(entry.toObject()));
    }

    const bool echo = parser.isSet(echoOption);
    const bool error = parser.isSet(errorOption);
    const QString answer = parser.value(answerOption);
    const QString errorMessage = parser.value(errorOption);
    const int status = parser.value(statusOption).toInt();
    const int delayMs = parser.value(delayOption).toInt();
    server.setResponder([=](const RecordedRequest& request) {
        ScriptedResponse response = error  ? ScriptedResponse::apiError(status, errorMessage)
                                    : echo ? ScriptedResponse::chatAnswer(userText(request))
                                           : ScriptedResponse::chatAnswer(answer);
        response.delayMs = delayMs;
        return response;
    });

    if (!server.listen(static_cast<quint16>(parser.value(portOption).toUInt()))) {
        fprintf(stderr, "cannot listen\n");
        return 1;
    }
    printf("%u\n", server.port());
    fflush(stdout);
    return app.exec();
}
