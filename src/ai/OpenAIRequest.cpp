#include "ai/OpenAIRequest.h"

#include <QLocale>

namespace {
// A JSON string literal; false on an unpaired surrogate.
bool appendJsonString(QString& out, const QString& value)
{
    out += QLatin1Char('"');
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= value.size() || !value.at(i + 1).isLowSurrogate())
                return false;
            out += c;
            out += value.at(++i);
            continue;
        }
        if (c.isLowSurrogate())
            return false;
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return true;
}
} // namespace

OpenAIRequest OpenAIRequest::chat(const QString& model, const QString& systemPrompt,
                                  const QString& text, bool acceptedForm)
{
    OpenAIRequest request;
    request.model = model;
    request.messages = {{QStringLiteral("system"), systemPrompt}, {QStringLiteral("user"), text}};
    const int limit = answerTokenLimit(text);
    if (acceptedForm) {
        request.maxCompletionTokens = limit;
    } else {
        request.temperature = correctionTemperature;
        request.maxTokens = limit;
    }
    return request;
}

int OpenAIRequest::answerTokenLimit(const QString& text)
{
    // Counted in 64 bits: a text of a billion characters must not wrap around.
    const qint64 estimatedTextTokens = (qint64(text.toUtf8().size()) + 1) / 2;
    const qint64 limit = 2 * estimatedTextTokens + tokenLimitMargin;
    return int(qBound(qint64(minimumTokenLimit), limit, qint64(maximumTokenLimit)));
}

std::optional<QByteArray> OpenAIRequest::encode(QString* error) const
{
    const auto fail = [error](const QString& field) -> std::optional<QByteArray> {
        if (error)
            *error = QStringLiteral("The %1 contains an unpaired UTF-16 surrogate and cannot be "
                                    "written as UTF-8.")
                         .arg(field);
        return std::nullopt;
    };

    QString out = QStringLiteral("{\n    \"model\": ");
    if (!appendJsonString(out, model))
        return fail(QStringLiteral("model name"));
    out += QStringLiteral(",\n    \"messages\": [");
    for (qsizetype i = 0; i < messages.size(); ++i) {
        out += i == 0 ? QStringLiteral("\n") : QStringLiteral(",\n");
        out += QStringLiteral("        {\n            \"role\": ");
        if (!appendJsonString(out, messages[i].role))
            return fail(QStringLiteral("message role"));
        out += QStringLiteral(",\n            \"content\": ");
        if (!appendJsonString(out, messages[i].content))
            return fail(QStringLiteral("%1 message").arg(messages[i].role));
        out += QStringLiteral("\n        }");
    }
    out += messages.isEmpty() ? QStringLiteral("]") : QStringLiteral("\n    ]");
    if (temperature) {
        out += QStringLiteral(",\n    \"temperature\": ");
        out += QString::number(*temperature, 'g', QLocale::FloatingPointShortest);
    }
    if (maxTokens)
        out += QStringLiteral(",\n    \"max_tokens\": %1").arg(*maxTokens);
    if (maxCompletionTokens)
        out += QStringLiteral(",\n    \"max_completion_tokens\": %1").arg(*maxCompletionTokens);
    out += QStringLiteral("\n}\n");
    return out.toUtf8();
}
