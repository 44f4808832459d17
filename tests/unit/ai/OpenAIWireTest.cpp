#include "ai/OpenAIRequest.h"
#include "ai/OpenAIResponse.h"
#include "ai/OpenAITransport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

TEST(OpenAIRequestTest, WritesTheFieldsInOrderPrettyPrinted)
{
    const QByteArray body =
        *OpenAIRequest::chat(QStringLiteral("gpt-test"), QStringLiteral("Fix it."),
                             QStringLiteral("teh text"), false)
             .encode();
    EXPECT_EQ(body, QByteArray(R"({
    "model": "gpt-test",
    "messages": [
        {
            "role": "system",
            "content": "Fix it."
        },
        {
            "role": "user",
            "content": "teh text"
        }
    ],
    "temperature": 0.1,
    "max_tokens": 1000
}
)"));
}

TEST(OpenAIRequestTest, AcceptedFormHasMaxCompletionTokensAndNoTemperature)
{
    const QJsonObject json =
        QJsonDocument::fromJson(*OpenAIRequest::chat(QStringLiteral("m"), QStringLiteral("p"),
                                                     QStringLiteral("t"), true)
                                     .encode())
            .object();
    EXPECT_EQ(json.keys(), (QStringList{"max_completion_tokens", "messages", "model"}));
    EXPECT_EQ(json.value("max_completion_tokens").toInt(), 1000);
}

// The answer may be longer than the text (a translation, a list, a rewrite): the limit grows
// with the text, from 1000 tokens for short ones up to 16000.
TEST(OpenAIRequestTest, SizesTheAnswerLimitFromTheText)
{
    struct Row {
        const char* name;
        QString text;
        int limit;
    };
    const Row rows[] = {
        {"empty", QString(), 1000},
        {"a line", QStringLiteral("teh text"), 1000},
        {"still under the floor", QString(500, u'a'), 1000},
        {"1000 ASCII characters", QString(1000, u'a'), 1500},
        {"4000 ASCII characters", QString(4000, u'a'), 4500},
        {"1000 CJK characters (3 bytes each)", QString(1000, QChar(0x65E5)), 3500},
        {"a whole document", QString(100000, u'a'), 16000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OpenAIRequest::answerTokenLimit(row.text), row.limit);
        for (const bool acceptedForm : {false, true}) {
            const QJsonObject json =
                QJsonDocument::fromJson(*OpenAIRequest::chat(QStringLiteral("m"),
                                                             QStringLiteral("p"), row.text,
                                                             acceptedForm)
                                             .encode())
                    .object();
            EXPECT_EQ(json.value(acceptedForm ? "max_completion_tokens" : "max_tokens").toInt(),
                      row.limit);
        }
    }
}

TEST(OpenAIRequestTest, SendsStringsExactlyAsPassed)
{
    const QString texts[] = {
        QStringLiteral("  leading and trailing  \n"),
        QStringLiteral("quote \" backslash \\ slash / tab \t cr \r"),
        QStringLiteral("control \x01\x1f and del \x7f"),
        QStringLiteral("é ü ß 日本 🙂 \u2028"),
        QString(),
    };
    for (const QString& text : texts) {
        const std::optional<QByteArray> body =
            OpenAIRequest::chat(QStringLiteral("m"), text, text, false).encode();
        ASSERT_TRUE(body);
        QJsonParseError error;
        const QJsonObject json = QJsonDocument::fromJson(*body, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << body->toStdString();
        const QJsonArray messages = json.value("messages").toArray();
        ASSERT_EQ(messages.size(), 2);
        EXPECT_EQ(messages[0].toObject().value("content").toString(), text);
        EXPECT_EQ(messages[1].toObject().value("content").toString(), text);
        EXPECT_EQ(messages[1].toObject().value("role").toString(), "user");
    }
}

TEST(OpenAIRequestTest, RefusesTextThatCannotBeWrittenAsUtf8)
{
    for (const QString& text : {QString(QChar(0xD800)), QStringLiteral("a") + QChar(0xDC00),
                                QString(QChar(0xD83D)) + QStringLiteral("x")}) {
        QString error;
        EXPECT_FALSE(OpenAIRequest::chat(QStringLiteral("m"), QStringLiteral("p"), text, false)
                         .encode(&error));
        EXPECT_TRUE(error.contains(QStringLiteral("unpaired"))) << error.toStdString();
    }
}

TEST(OpenAIResponseTest, DecodesOnlyWellFormedResponses)
{
    struct Row {
        const char* name;
        QByteArray body;
        std::optional<QString> firstContent; // none: decoding fails
        int choices = 1;
    };
    const Row rows[] = {
        {"plain", R"({"choices":[{"message":{"role":"assistant","content":"Hi"}}]})", "Hi"},
        {"whitespace kept", R"({"choices":[{"message":{"role":"assistant","content":"  x\n"}}]})",
         "  x\n"},
        {"extra keys ignored",
         R"({"id":"1","usage":{},"choices":[{"index":0,"message":{"role":"a","content":"y","refusal":null}}]})",
         "y"},
        {"no choices", R"({"choices":[]})", QString(), 0},
        {"null content", R"({"choices":[{"message":{"role":"assistant","content":null}}]})",
         std::nullopt},
        {"missing role", R"({"choices":[{"message":{"content":"x"}}]})", std::nullopt},
        {"a later choice broken",
         R"({"choices":[{"message":{"role":"a","content":"x"}},{"message":{}}]})", std::nullopt},
        {"choices missing", R"({"object":"chat.completion"})", std::nullopt},
        {"choices not an array", R"({"choices":{}})", std::nullopt},
        {"array at top", R"([1])", std::nullopt},
        {"not JSON", "<html>Bad Gateway</html>", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QString error;
        const std::optional<OpenAIResponse> response = OpenAIResponse::decode(row.body, &error);
        EXPECT_EQ(response.has_value(), row.firstContent.has_value());
        if (!response) {
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        ASSERT_EQ(response->choices.size(), row.choices);
        if (row.choices > 0) {
            EXPECT_EQ(response->choices.first().message.content, *row.firstContent);
        }
    }
}

// An answer is whole when it stopped by itself ("stop"), or when the server does not say why
// it stopped (some local servers send no finish_reason).
TEST(OpenAIResponseTest, TellsAWholeAnswerFromOneThatDidNotFinish)
{
    struct Row {
        const char* finishReason; // the JSON value, or nullptr for no key
        std::optional<QString> decoded;
        bool finished;
    };
    const Row rows[] = {
        {R"("stop")", QStringLiteral("stop"), true},
        {nullptr, std::nullopt, true},
        {"null", std::nullopt, true},
        {"7", std::nullopt, true}, // not a string: as if absent
        {R"("length")", QStringLiteral("length"), false},
        {R"("content_filter")", QStringLiteral("content_filter"), false},
        {R"("tool_calls")", QStringLiteral("tool_calls"), false},
        {R"("")", std::nullopt, true}, // empty: as if absent
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.finishReason ? row.finishReason : "absent");
        const QByteArray body =
            QByteArray(R"({"choices":[{"message":{"role":"assistant","content":"x"})") +
            (row.finishReason ? QByteArray(R"(,"finish_reason":)") + row.finishReason
                              : QByteArray()) +
            "}]}";
        QString error;
        const std::optional<OpenAIResponse> response = OpenAIResponse::decode(body, &error);
        ASSERT_TRUE(response) << error.toStdString();
        ASSERT_EQ(response->choices.size(), 1);
        EXPECT_EQ(response->choices.first().finishReason, row.decoded);
        EXPECT_EQ(response->choices.first().finished(), row.finished);
    }
}

TEST(OpenAIResponseTest, FindsTheApiErrorMessageAndTheLegacyParameterRejection)
{
    struct Row {
        int status;
        QByteArray body;
        std::optional<QString> message;
        bool rejectsLegacy;
    };
    const Row rows[] = {
        {401, R"({"error":{"message":"Bad key","code":"invalid_api_key"}})", "Bad key", false},
        {400,
         R"({"error":{"message":"Unsupported parameter: 'max_tokens' is not supported with this model. Use 'max_completion_tokens' instead.","type":"invalid_request_error","param":"max_tokens","code":"unsupported_parameter"}})",
         QStringLiteral("Unsupported parameter: 'max_tokens' is not supported with this model. Use "
                        "'max_completion_tokens' instead."),
         true},
        {400,
         R"({"error":{"message":"Unsupported value","param":"temperature","code":"unsupported_value"}})",
         "Unsupported value", true},
        {400, R"({"error":{"message":"'temperature' only supports 1","code":"unsupported_value"}})",
         "'temperature' only supports 1", true},
        // Other codes, other fields, other statuses are plain errors.
        {400, R"({"error":{"message":"max_tokens too large","code":"invalid_value"}})",
         "max_tokens too large", false},
        {400, R"({"error":{"message":"bad","param":"messages","code":"unsupported_parameter"}})",
         "bad", false},
        {500, R"({"error":{"message":"x","param":"max_tokens","code":"unsupported_parameter"}})",
         "x", false},
        {400, R"({"error":{"message":42}})", std::nullopt, false},
        {400, R"({"error":"just a string"})", std::nullopt, false},
        {400, R"({"message":"no error object"})", std::nullopt, false},
        {502, "Bad Gateway", std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body.toStdString());
        EXPECT_EQ(OpenAIResponse::apiErrorMessage(row.body), row.message);
        EXPECT_EQ(OpenAIResponse::rejectsLegacyParameters(row.status, row.body), row.rejectsLegacy);
    }
}

TEST(OpenAITransportAddressTest, PlainHttpOnlyForLoopback)
{
    using Check = OpenAITransport::AddressCheck;
    const std::pair<const char*, Check> rows[] = {
        {"https://api.openai.com/v1/chat/completions", Check::Accepted},
        {"https://192.168.1.5:8443/v1/chat/completions", Check::Accepted},
        {"http://127.0.0.1:8080/v1/chat/completions", Check::Accepted},
        {"http://127.200.3.4/v1/chat/completions", Check::Accepted},
        {"http://localhost:11434/v1/chat/completions", Check::Accepted},
        {"HTTP://LocalHost/v1/chat/completions", Check::Accepted},
        {"http://[::1]:8080/v1/chat/completions", Check::Accepted},
        {"http://api.openai.com/v1/chat/completions", Check::Insecure},
        {"http://192.168.1.5:8080/v1/chat/completions", Check::Insecure},
        {"http://localhost.example.com/v1/chat/completions", Check::Insecure},
        {"http://128.0.0.1/v1/chat/completions", Check::Insecure},
        {"http://[::2]/v1/chat/completions", Check::Insecure},
        {"/chat/completions", Check::Invalid},
        {"api.openai.com/v1/chat/completions", Check::Invalid},
        {"ftp://127.0.0.1/v1/chat/completions", Check::Invalid},
        {"https://exa mple.com/v1", Check::Invalid},
        {"http://[::1/v1", Check::Invalid},
    };
    for (const auto& [address, expected] : rows)
        EXPECT_EQ(OpenAITransport::checkAddress(QString::fromLatin1(address)), expected) << address;
}

} // namespace
