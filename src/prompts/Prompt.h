#pragma once

#include "hotkeys/KeyboardShortcutDescriptor.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

// One named text transformation: what the user sees (title, icon), the instruction sent to the
// model with the selected text (description), its identifier (action) and its optional global
// shortcut. Two prompts are equal when all six fields are.
struct Prompt {
    QUuid id;
    QString title;
    QString icon;
    QString description;
    QString action;
    std::optional<KeyboardShortcutDescriptor> hotkey;
    // "Show the change before replacing": the answer is shown with its change first, and
    // replaces the selection only when the user says so.
    bool reviewBeforeReplacing = false;

    bool operator==(const Prompt&) const = default;

    // A new prompt with a fresh random id.
    static Prompt create(const QString& title, const QString& icon, const QString& description,
                         const QString& action,
                         std::optional<KeyboardShortcutDescriptor> hotkey = std::nullopt);

    // The id as stored: 36 characters, upper-case hexadecimal digits, no braces.
    QString idString() const;

    // The stored form: "id", "title", "icon", "description", "action", only when there is a
    // shortcut "hotkey", and only when set "review" (true); a file without them loads as before.
    QJsonObject toJson() const;
    // Absent when a required member is missing or not a string, "id" is not a UUID in its
    // 36-character form, or "hotkey" is neither absent, null nor a shortcut record. Unknown
    // members are ignored. When absent and `error` is given, it says which member failed.
    static std::optional<Prompt> fromJson(const QJsonValue& value, QString* error = nullptr);
};
