#include "ai/OpenAIResponse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {
std::optional<QJsonObject> errorObject(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue error = document.object().value(QLatin1String("error"));
    if (!error.isObject())
        return std::nullopt;
    return error.toObject();
}
} // namespace

std::optional<OpenAIResponse> OpenAIResponse::decode(const QByteArray& body, QString* error)
{
    const auto fail = [error](const QString& reason) -> std::optional<OpenAIResponse> {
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

    const QJsonValue choices = document.object().value(QLatin1String("choices"));
    if (choices.isUndefined())
        return fail(QStringLiteral("The key \"choices\" is missing."));
    if (!choices.isArray())
        return fail(QStringLiteral("\"choices\" is not an array."));

    OpenAIResponse response;
    const QJsonArray array = choices.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString path = QStringLiteral("choices[%1]").arg(i);
        if (!array.at(i).isObject())
            return fail(QStringLiteral("%1 is not an object.").arg(path));
        const QJsonValue message = array.at(i).toObject().value(QLatin1String("message"));
        if (!message.isObject())
            return fail(QStringLiteral("%1.message is missing or not an object.").arg(path));
        Choice choice;
        for (const auto& [key, field] :
             {std::pair{QLatin1String("role"), &choice.message.role},
              std::pair{QLatin1String("content"), &choice.message.content}}) {
            const QJsonValue value = message.toObject().value(key);
            if (!value.isString())
                return fail(
                    QStringLiteral("%1.message.%2 is missing or not a string.").arg(path, key));
            *field = value.toString();
        }
        const QJsonValue finishReason =
            array.at(i).toObject().value(QLatin1String("finish_reason"));
        if (finishReason.isString() && !finishReason.toString().isEmpty())
            choice.finishReason = finishReason.toString();
        response.choices.append(choice);
    }
    return response;
}

bool Choice::finished() const
{
    return !finishReason || *finishReason == QLatin1String("stop");
}

std::optional<QString> OpenAIResponse::apiErrorMessage(const QByteArray& body)
{
    const std::optional<QJsonObject> error = errorObject(body);
    if (!error)
        return std::nullopt;
    const QJsonValue message = error->value(QLatin1String("message"));
    if (!message.isString())
        return std::nullopt;
    return message.toString();
}

bool OpenAIResponse::rejectsLegacyParameters(int httpStatus, const QByteArray& body)
{
    if (httpStatus != 400)
        return false;
    const std::optional<QJsonObject> error = errorObject(body);
    if (!error)
        return false;
    const QString code = error->value(QLatin1String("code")).toString();
    if (code != QLatin1String("unsupported_parameter") &&
        code != QLatin1String("unsupported_value"))
        return false;
    const QString param = error->value(QLatin1String("param")).toString();
    const QString message = error->value(QLatin1String("message")).toString();
    for (const QLatin1String field : {QLatin1String("max_tokens"), QLatin1String("temperature")}) {
        if (param == field || message.contains(field))
            return true;
    }
    return false;
}
