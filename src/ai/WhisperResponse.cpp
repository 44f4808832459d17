#include "ai/WhisperResponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace {
// A JSON number that is a whole number within the range of qint64.
bool toInteger(const QJsonValue& value, qint64* out)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number ||
        std::fabs(number) > static_cast<double>(std::numeric_limits<qint64>::max() / 2))
        return false;
    *out = static_cast<qint64>(number);
    return true;
}

bool isAbsent(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull();
}

std::optional<QString> decodeSegment(const QJsonValue& value, const QString& path,
                                     WhisperSegment* segment)
{
    if (!value.isObject())
        return QStringLiteral("%1 is not an object.").arg(path);
    const QJsonObject object = value.toObject();
    const auto missing = [&](const char* key, const char* type) {
        return QStringLiteral("%1.%2 is missing or not %3.")
            .arg(path, QLatin1String(key), QLatin1String(type));
    };

    for (const auto& [key, field] :
         {std::pair{"id", &segment->id}, std::pair{"seek", &segment->seek}}) {
        if (!toInteger(object.value(QLatin1String(key)), field))
            return missing(key, "an integer");
    }
    for (const auto& [key, field] :
         {std::pair{"start", &segment->start}, std::pair{"end", &segment->end},
          std::pair{"temperature", &segment->temperature},
          std::pair{"avg_logprob", &segment->avgLogprob},
          std::pair{"compression_ratio", &segment->compressionRatio},
          std::pair{"no_speech_prob", &segment->noSpeechProb}}) {
        const QJsonValue number = object.value(QLatin1String(key));
        if (!number.isDouble())
            return missing(key, "a number");
        *field = number.toDouble();
    }
    const QJsonValue text = object.value(QLatin1String("text"));
    if (!text.isString())
        return missing("text", "a string");
    segment->text = text.toString();
    const QJsonValue tokens = object.value(QLatin1String("tokens"));
    if (!tokens.isArray())
        return missing("tokens", "an array");
    const QJsonArray array = tokens.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        qint64 token = 0;
        if (!toInteger(array.at(i), &token))
            return QStringLiteral("%1.tokens[%2] is not an integer.").arg(path).arg(i);
        segment->tokens.append(token);
    }
    return std::nullopt;
}
} // namespace

std::optional<WhisperResponse> WhisperResponse::decode(const QByteArray& body, QString* error)
{
    const auto fail = [error](const QString& reason) -> std::optional<WhisperResponse> {
        if (error)
            *error = reason;
        return std::nullopt;
    };

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("The data is not valid JSON (%1 at offset %2).")
                        .arg(parseError.errorString())
                        .arg(parseError.offset));
    if (!document.isObject())
        return fail(QStringLiteral("The data is not a JSON object."));
    const QJsonObject object = document.object();

    WhisperResponse response;
    const QJsonValue text = object.value(QLatin1String("text"));
    if (!text.isString())
        return fail(QStringLiteral("The key \"text\" is missing or not a string."));
    response.text = text.toString();

    const QJsonValue language = object.value(QLatin1String("language"));
    if (!isAbsent(language)) {
        if (!language.isString())
            return fail(QStringLiteral("\"language\" is not a string."));
        response.language = language.toString();
    }
    const QJsonValue duration = object.value(QLatin1String("duration"));
    if (!isAbsent(duration)) {
        if (!duration.isDouble())
            return fail(QStringLiteral("\"duration\" is not a number."));
        response.duration = duration.toDouble();
    }
    const QJsonValue segments = object.value(QLatin1String("segments"));
    if (!isAbsent(segments)) {
        if (!segments.isArray())
            return fail(QStringLiteral("\"segments\" is not an array."));
        const QJsonArray array = segments.toArray();
        QList<WhisperSegment> list;
        list.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            WhisperSegment segment;
            if (const std::optional<QString> reason =
                    decodeSegment(array.at(i), QStringLiteral("segments[%1]").arg(i), &segment))
                return fail(*reason);
            list.append(std::move(segment));
        }
        response.segments = std::move(list);
    }
    return response;
}

bool WhisperResponse::rejectsResponseFormat(int httpStatus, const QByteArray& body)
{
    if (httpStatus != 400)
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue error = document.object().value(QLatin1String("error"));
    const QJsonObject details = error.toObject();
    const QString param = details.value(QLatin1String("param")).toString();
    const QString message =
        error.isString() ? error.toString() : details.value(QLatin1String("message")).toString();
    const QLatin1String field("response_format");
    return param == field || message.contains(field);
}
