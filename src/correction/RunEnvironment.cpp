#include "correction/RunEnvironment.h"

#include "ai/ChatCompletionService.h"
#include "core/UserText.h"
#include "platform/AccessibilityBridge.h"
#include "platform/Workspace.h"

RunEnvironment::AppContext RunEnvironment::currentAppContext() const
{
    const std::optional<RunningApplication> app = workspace.frontmostApplication();
    if (!app)
        return {QStringLiteral("unknown"), std::nullopt};
    const QString bundleIdentifier =
        app->bundleIdentifier.isEmpty() ? QStringLiteral("unknown") : app->bundleIdentifier;

    const std::unique_ptr<AccessibleElement> element = accessibility.focusedElement(*app);
    if (!element)
        return {bundleIdentifier, std::nullopt};
    const QString role = element->role().value_or(QStringLiteral("unknown"));
    const QString title = element->title().value_or(QString());
    return {bundleIdentifier, role + u':' + UserText::firstCharacters(title, 20)};
}

QString RunEnvironment::failureReason() const
{
    const std::optional<QString> error = chat.errorMessage();
    if (error && !error->trimmed().isEmpty())
        return *error;
    return QStringLiteral("Please check your API key");
}

bool RunEnvironment::lastRequestNeededAPIKey() const
{
    return chat.errorMessage() == QLatin1String(ChatCompletionService::missingKeyError);
}

std::optional<bool> RunEnvironment::selectionStillHolds(const RunningApplication& application,
                                                        const QString& expected) const
{
    const std::unique_ptr<AccessibleElement> element = accessibility.focusedElement(application);
    if (!element)
        return std::nullopt;
    const std::optional<QString> selected = element->selectedText();
    if (!selected)
        return std::nullopt;
    return selected->trimmed() == expected.trimmed();
}

std::optional<bool> RunEnvironment::hasSelection(const RunningApplication& application) const
{
    const std::unique_ptr<AccessibleElement> element = accessibility.focusedElement(application);
    if (!element)
        return std::nullopt;
    const std::optional<QString> selected = element->selectedText();
    if (!selected)
        return std::nullopt;
    return !selected->isEmpty();
}

std::optional<QString> RunEnvironment::lineBeforeCaret(const RunningApplication& application) const
{
    const std::unique_ptr<AccessibleElement> element = accessibility.focusedElement(application);
    if (!element)
        return std::nullopt;
    // With a selection, Shift+Home selects from the selection's anchor, which the text interface
    // does not tell.
    const std::optional<QString> selected = element->selectedText();
    if (!selected || !selected->isEmpty())
        return std::nullopt;
    return element->lineBeforeCaret();
}

QString RunEnvironment::accessibilityRequiredMessage()
{
    return QStringLiteral("Quillfen needs an X11 session with the XTEST extension and the "
                          "accessibility bus (at-spi2-core) running");
}
