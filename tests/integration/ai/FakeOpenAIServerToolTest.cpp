#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct Answer {
    int status;
    QJsonObject json;
};

Answer post(QNetworkAccessManager& network, quint16 port, const QString& userText)
{
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(port)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QJsonObject body{
        {QStringLiteral("model"), QStringLiteral("m")},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                {QStringLiteral("content"), QStringLiteral("p")}},
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                {QStringLiteral("content"), userText}}}}};
    QNetworkReply* reply = network.post(request, QJsonDocument(body).toJson());
    EXPECT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000));
    const Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                        QJsonDocument::fromJson(reply->readAll()).object()};
    reply->deleteLater();
    return answer;
}

QString content(const Answer& answer)
{
    return answer.json.value("choices")[0]["message"]["content"].toString();
}

class FakeOpenAIServerToolTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            server.waitForFinished(5000);
        }
    }

    quint16 start(const QStringList& arguments)
    {
        server.start(QStringLiteral(QUILLFEN_FAKE_OPENAI_SERVER), arguments);
        EXPECT_TRUE(server.waitForStarted(5000));
        EXPECT_TRUE(QTest::qWaitFor([this] { return server.canReadLine(); }, 10000));
        return static_cast<quint16>(server.readLine().trimmed().toUInt());
    }

    QTemporaryDir dir;
    QProcess server;
    QNetworkAccessManager network;
};

TEST_F(FakeOpenAIServerToolTest, AnswersFromTheScriptThenByRuleAndLogsEveryRequest)
{
    const QString script = dir.filePath(QStringLiteral("script.json"));
    QFile scriptFile(script);
    ASSERT_TRUE(scriptFile.open(QIODevice::WriteOnly));
    scriptFile.write(R"([{"status": 401, "error": "Incorrect API key"}])");
    scriptFile.close();
    const QString log = dir.filePath(QStringLiteral("requests.jsonl"));

    const quint16 port = start({QStringLiteral("--log"), log, QStringLiteral("--script"), script,
                                QStringLiteral("--answer"), QStringLiteral("Fixed text.")});
    ASSERT_NE(port, 0);

    const Answer scripted = post(network, port, QStringLiteral("first"));
    EXPECT_EQ(scripted.status, 401);
    EXPECT_EQ(scripted.json.value("error")["message"].toString(), "Incorrect API key");
    const Answer ruled = post(network, port, QStringLiteral("second"));
    EXPECT_EQ(ruled.status, 200);
    EXPECT_EQ(content(ruled), "Fixed text.");

    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = logFile.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject entry = QJsonDocument::fromJson(lines[1]).object();
    EXPECT_EQ(entry.value("method").toString(), "POST");
    EXPECT_EQ(entry.value("path").toString(), "/v1/chat/completions");
    EXPECT_EQ(entry.value("headers")["content-type"].toString(), "application/json");
    EXPECT_EQ(entry.value("json")["messages"][1]["content"].toString(), "second");
}

TEST_F(FakeOpenAIServerToolTest, EchoesTheUserText)
{
    const quint16 port = start({QStringLiteral("--echo")});
    EXPECT_EQ(content(post(network, port, QStringLiteral("say it back"))), "say it back");
}

} // namespace
