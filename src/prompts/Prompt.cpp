#include "prompts/Prompt.h"

namespace {

// The canonical textual form: 8-4-4-4-12 hexadecimal digits separated by hyphens, either case.
bool isCanonicalUuidText(const QString& text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') ||
                     (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace

Prompt Prompt::create(const QString& title, const QString& icon, const QString& description,
                      const QString& action, std::optional<KeyboardShortcutDescriptor> hotkey)
{
    return Prompt{QUuid::createUuid(), title, icon, description, action, std::move(hotkey)};
}

QString Prompt::idString() const
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QJsonObject Prompt::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), idString());
    object.insert(QStringLiteral("title"), title);
    object.insert(QStringLiteral("icon"), icon);
    object.insert(QStringLiteral("description"), description);
    object.insert(QStringLiteral("action"), action);
    if (hotkey)
        object.insert(QStringLiteral("hotkey"), hotkey->toJson());
    if (reviewBeforeReplacing)
        object.insert(QStringLiteral("review"), true);
    return object;
}

std::optional<Prompt> Prompt::fromJson(const QJsonValue& value, QString* error)
{
    const auto fail = [error](const QString& reason) -> std::optional<Prompt> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (!value.isObject())
        return fail(QStringLiteral("not an object"));
    const QJsonObject object = value.toObject();

    QString texts[5];
    const char* const names[5] = {"id", "title", "icon", "description", "action"};
    for (int i = 0; i < 5; ++i) {
        const QJsonValue member = object.value(QLatin1String(names[i]));
        if (!member.isString()) {
            return fail(
                member.isUndefined()
                    ? QStringLiteral("\"%1\" is missing").arg(QLatin1String(names[i]))
                    : QStringLiteral("\"%1\" is not a string").arg(QLatin1String(names[i])));
        }
        texts[i] = member.toString();
    }
    if (!isCanonicalUuidText(texts[0]))
        return fail(QStringLiteral("\"id\" is not a UUID"));

    Prompt prompt;
    prompt.id = QUuid::fromString(texts[0]);
    prompt.title = texts[1];
    prompt.icon = texts[2];
    prompt.description = texts[3];
    prompt.action = texts[4];

    const QJsonValue hotkey = object.value(QStringLiteral("hotkey"));
    if (!hotkey.isUndefined() && !hotkey.isNull()) {
        if (!hotkey.isObject())
            return fail(QStringLiteral("\"hotkey\" is not a shortcut record"));
        prompt.hotkey = KeyboardShortcutDescriptor::fromJson(hotkey.toObject());
        if (!prompt.hotkey)
            return fail(QStringLiteral("\"hotkey\" is not a shortcut record"));
    }
    const QJsonValue review = object.value(QStringLiteral("review"));
    if (!review.isUndefined() && !review.isNull() && !review.isBool())
        return fail(QStringLiteral("\"review\" is not true or false"));
    prompt.reviewBeforeReplacing = review.toBool(false);
    return prompt;
}
