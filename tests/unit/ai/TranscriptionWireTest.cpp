// The transcription request's multipart body and the decoding of its answers.
#include "ai/TranscriptionRequest.h"
#include "ai/WhisperResponse.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

const QString boundary = QStringLiteral("Boundary-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
// Bytes that are no text at all, a CR LF among them.
const QByteArray audio("RIFF\x00\x01\r\n\xff\xfe", 10);

TranscriptionOptions dictationOptions()
{
    TranscriptionOptions options;
    options.model = QStringLiteral("whisper-1");
    options.language = QStringLiteral("en");
    options.responseFormat = QStringLiteral("verbose_json");
    return options;
}

TEST(TranscriptionRequestTest, DictationBodyHasFileModelLanguageAndFormatByteForByte)
{
    const QByteArray expected = "--Boundary-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0\r\n"
                                "Content-Disposition: form-data; name=\"file\"; "
                                "filename=\"dictation_1718000000123.wav\"\r\n"
                                "Content-Type: audio/wav\r\n"
                                "\r\n" +
                                audio +
                                "\r\n"
                                "--Boundary-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0\r\n"
                                "Content-Disposition: form-data; name=\"model\"\r\n"
                                "\r\n"
                                "whisper-1\r\n"
                                "--Boundary-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0\r\n"
                                "Content-Disposition: form-data; name=\"language\"\r\n"
                                "\r\n"
                                "en\r\n"
                                "--Boundary-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0\r\n"
                                "Content-Disposition: form-data; name=\"response_format\"\r\n"
                                "\r\n"
                                "verbose_json\r\n"
                                "--Boundary-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0--\r\n";
    EXPECT_EQ(
        TranscriptionRequest::buildMultipartBody(
            audio, QStringLiteral("dictation_1718000000123.wav"), dictationOptions(), boundary),
        expected);
}

TEST(TranscriptionRequestTest, OptionalFieldsComeInTheirPlaceWithoutLanguage)
{
    TranscriptionOptions options;
    options.model = QStringLiteral("m");
    options.prompt = QString(); // present but empty: sent as an empty field
    options.responseFormat = QStringLiteral("json");
    options.temperature = 0.0;
    const QByteArray body = TranscriptionRequest::buildMultipartBody(
        QByteArray("A"), QStringLiteral("clip.MP3"), options, QStringLiteral("B"));
    const QByteArray expected =
        "--B\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"clip.MP3\"\r\n"
        "Content-Type: audio/mpeg\r\n\r\n"
        "A\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nm\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\n\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\n"
        "json\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"temperature\"\r\n\r\n"
        "0.0\r\n"
        "--B--\r\n";
    EXPECT_EQ(body, expected);

    // An empty language is present too, and goes before the prompt.
    options.language = QString();
    options.prompt = QStringLiteral("Quillfen, dictation");
    const QByteArray withLanguage = TranscriptionRequest::buildMultipartBody(
        QByteArray("A"), QStringLiteral("a.wav"), options, QStringLiteral("B"));
    EXPECT_TRUE(withLanguage.contains("name=\"model\"\r\n\r\nm\r\n--B\r\nContent-Disposition: "
                                      "form-data; name=\"language\"\r\n\r\n\r\n--B\r\n"
                                      "Content-Disposition: form-data; name=\"prompt\"\r\n\r\n"
                                      "Quillfen, dictation\r\n"));
}

TEST(TranscriptionRequestTest, AudioSubtypeFollowsTheLastExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a.MP3", "mpeg"}, {"clip.m4a", "mp4"}, {"x.tar.webm", "webm"},
        {"noext", "wav"},  {"s.ogg", "ogg"},    {"s.FLAC", "flac"},
        {"s.wav", "wav"},  {"s.aiff", "wav"},   {"trailing.", "wav"},
    };
    for (const auto& [name, subtype] : cases)
        EXPECT_EQ(TranscriptionRequest::audioSubtype(QString::fromLatin1(name)),
                  QString::fromLatin1(subtype))
            << name;
}

TEST(TranscriptionRequestTest, TemperatureIsTheShortestTextWithAFraction)
{
    EXPECT_EQ(TranscriptionRequest::temperatureText(0), "0.0");
    EXPECT_EQ(TranscriptionRequest::temperatureText(1), "1.0");
    EXPECT_EQ(TranscriptionRequest::temperatureText(0.2), "0.2");
    EXPECT_EQ(TranscriptionRequest::temperatureText(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(TranscriptionRequest::temperatureText(-2), "-2.0");
}

TEST(TranscriptionRequestTest, BoundaryIsAFreshUuid)
{
    const QString first = TranscriptionRequest::newBoundary();
    static const QRegularExpression shape(
        QStringLiteral("^Boundary-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(shape.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, TranscriptionRequest::newBoundary());
}

const QByteArray segment = R"({"id": 0, "seek": 0, "start": 0.0, "end": 2.5, "text": " Hello",
    "tokens": [50364, 2425], "temperature": 0.0, "avg_logprob": -0.3,
    "compression_ratio": 0.8, "no_speech_prob": 0.01})";

TEST(WhisperResponseTest, DecodesDetailedAndPlainAnswers)
{
    QString error;
    const auto verbose = WhisperResponse::decode(
        R"({"task": "transcribe", "language": "english", "duration": 2.5, "text": " Hello",
            "segments": [)" +
            segment + "]}",
        &error);
    ASSERT_TRUE(verbose) << error.toStdString();
    EXPECT_EQ(verbose->text, QStringLiteral(" Hello"));
    EXPECT_EQ(verbose->language, QStringLiteral("english"));
    EXPECT_EQ(verbose->duration, 2.5);
    ASSERT_TRUE(verbose->segments);
    ASSERT_EQ(verbose->segments->size(), 1);
    EXPECT_EQ(verbose->segments->first().tokens, (QList<qint64>{50364, 2425}));
    EXPECT_DOUBLE_EQ(verbose->segments->first().noSpeechProb, 0.01);

    // The plain format: only the text, handed on exactly (leading space, empty, punctuation).
    for (const char* text : {" leading space", "", "."}) {
        const auto plain =
            WhisperResponse::decode(QByteArray(R"({"text": ")") + text + R"("})", &error);
        ASSERT_TRUE(plain) << error.toStdString();
        EXPECT_EQ(plain->text, QString::fromUtf8(text));
        EXPECT_EQ(plain->language, std::nullopt);
        EXPECT_EQ(plain->duration, std::nullopt);
    }
    // null counts as absent.
    EXPECT_TRUE(
        WhisperResponse::decode(R"({"text": "x", "language": null, "segments": null})", &error));
}

TEST(WhisperResponseTest, RefusesAnswersThatDoNotHoldWhatTheyMust)
{
    QByteArray noSpeechMissing = segment;
    noSpeechMissing.replace(", \"no_speech_prob\": 0.01", "");
    QByteArray fractionalToken = segment;
    fractionalToken.replace("2425]", "2425.5]");
    QByteArray textless = segment;
    textless.replace("\"text\": \" Hello\",", "");
    const std::pair<QByteArray, const char*> cases[] = {
        {R"({"text": "a", "segments": [)" + noSpeechMissing + "]}", "no_speech_prob"},
        {R"({"text": "a", "segments": [)" + fractionalToken + "]}", "tokens[1]"},
        {R"({"text": "a", "segments": [)" + textless + "]}", "segments[0].text"},
        {R"({"text": "a", "segments": [1]})", "segments[0] is not an object"},
        {R"({"text": "a", "segments": {}})", "segments"},
        {R"({"text": 5})", "\"text\""},
        {R"({"transcript": "a"})", "\"text\""},
        {R"({"text": "a", "duration": "2s"})", "duration"},
        {R"({"text": "a", "language": 1})", "language"},
        {"[]", "not a JSON object"},
        {"not json", "not valid JSON"},
    };
    for (const auto& [body, fragment] : cases) {
        QString error;
        EXPECT_FALSE(WhisperResponse::decode(body, &error)) << body.toStdString();
        EXPECT_TRUE(error.contains(QString::fromLatin1(fragment)))
            << body.toStdString() << " -> " << error.toStdString();
    }
}

TEST(WhisperResponseTest, RecognisesTheRefusalOfTheResponseFormat)
{
    const QByteArray refusal = R"({"error": {"message": "response_format 'verbose_json' is not
        compatible with model 'newer-transcribe'. Use 'json' or 'text' instead.",
        "type": "invalid_request_error", "param": "response_format", "code": "unsupported_value"}})";
    EXPECT_TRUE(WhisperResponse::rejectsResponseFormat(400, refusal));
    EXPECT_FALSE(WhisperResponse::rejectsResponseFormat(500, refusal));
    EXPECT_TRUE(WhisperResponse::rejectsResponseFormat(
        400, R"({"error": {"message": "x", "param": "response_format"}})"));
    EXPECT_TRUE(WhisperResponse::rejectsResponseFormat(
        400, R"({"error": "Unsupported response_format verbose_json"})"));
    EXPECT_FALSE(WhisperResponse::rejectsResponseFormat(
        400, R"({"error": {"message": "Invalid file format.", "param": "file"}})"));
    EXPECT_FALSE(WhisperResponse::rejectsResponseFormat(400, "response_format"));
}

} // namespace
