#include "capture/AccessibilityManager.h"

#include "capture/CaptureLog.h"
#include "core/UserText.h"
#include "platform/AccessibilityBridge.h"
#include "platform/KeySynthesizer.h"
#include "platform/ModifierFlags.h"
#include "platform/Pasteboard.h"
#include "platform/PlatformServices.h"
#include "platform/Workspace.h"

#include <QEventLoop>
#include <QTimer>

#include <utility>

using UserText::characterCount;
using UserText::firstCharacters;

namespace {

// Key names understood by simulateKeyPress and their virtual key codes (ANSI layout).
constexpr std::pair<const char*, quint16> keyCodeTable[] = {
    {"a", 0},      {"b", 11},      {"c", 8},      {"d", 2},       {"e", 14},      {"f", 3},
    {"g", 5},      {"h", 4},       {"i", 34},     {"j", 38},      {"k", 40},      {"l", 37},
    {"m", 46},     {"n", 45},      {"o", 31},     {"p", 35},      {"q", 12},      {"r", 15},
    {"s", 1},      {"t", 17},      {"u", 32},     {"v", 9},       {"w", 13},      {"x", 7},
    {"y", 16},     {"z", 6},       {"left", 123}, {"right", 124}, {"down", 125},  {"up", 126},
    {"space", 49}, {"return", 36}, {"tab", 48},   {"delete", 51}, {"escape", 53}, {"backspace", 51},
};

// How long the clipboard fallback waits for the copy to land. A GTK editor needs 7-32 ms; the
// wait ends as soon as the owner changes, so only an empty selection pays the full time.
constexpr int copyLandTimeoutMs = 500;

// Time an application gets to build its accessibility tree after being asked to.
constexpr int manualAccessibilityDelayMs = 100;

QString nameOr(const QString& name, const char* fallback)
{
    return name.isEmpty() ? QString::fromUtf8(fallback) : name;
}

// Lets the event loop run for `ms` milliseconds, so the process keeps serving the X server and
// other clients meanwhile.
void waitWithEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

AccessibilityManager& AccessibilityManager::shared()
{
    static AccessibilityManager instance = [] {
        PlatformServices& services = PlatformServices::process();
        if (!services.workspace || !services.accessibility || !services.pasteboard ||
            !services.keySynthesizer)
            qFatal("AccessibilityManager::shared() used before the platform services were set up");
        return AccessibilityManager(*services.workspace, *services.accessibility,
                                    *services.pasteboard, *services.keySynthesizer);
    }();
    return instance;
}

AccessibilityManager::AccessibilityManager(Workspace& workspace, AccessibilityBridge& accessibility,
                                           Pasteboard& pasteboard, KeySynthesizer& keys)
    : workspace_(workspace), accessibility_(accessibility), pasteboard_(pasteboard), keys_(keys)
{
}

std::optional<quint16> AccessibilityManager::keyCodeForName(const QString& keyName)
{
    const QString lowered = keyName.toLower();
    for (const auto& [name, code] : keyCodeTable) {
        if (lowered == QLatin1String(name))
            return code;
    }
    return std::nullopt;
}

bool AccessibilityManager::simulateKeyPress(const QString& keyName,
                                            std::initializer_list<quint64> flags)
{
    const std::optional<quint16> code = keyCodeForName(keyName);
    if (!code) {
        qCWarning(lcCapture).noquote() << "❌ Invalid key: " + keyName;
        return false;
    }
    quint64 mask = 0;
    for (const quint64 flag : flags)
        mask |= flag;
    return keys_.postKeyPress(*code, mask);
}

void AccessibilityManager::captureSelectedTextBeforeShowingUI()
{
    qCInfo(lcCapture).noquote() << "🔍 Capturing selected text before showing UI...";
    const std::optional<RunningApplication> app = workspace_.frontmostApplication();
    if (!app) {
        qCWarning(lcCapture).noquote()
            << "❌ Could not get frontmost application to capture text from";
        lastSelectedTextInfo_.reset();
        return;
    }
    if (workspace_.isOwnApplicationFrontmost()) {
        qCInfo(lcCapture).noquote() << "ℹ️ Quillfen is frontmost, skipping text capture";
        return;
    }

    std::optional<QString> text = selectedTextViaAccessibility();
    if (!text)
        text = selectedTextViaClipboard();
    lastSelectedTextInfo_ = SelectedTextInfo{text.value_or(QString()), *app};

    const QString name = nameOr(app->localizedName, "unknown app");
    const QString& captured = lastSelectedTextInfo_->text;
    if (captured.isEmpty()) {
        qCInfo(lcCapture).noquote() << "📝 No text selected in " + name;
    } else {
        qCInfo(lcCapture).noquote() << QStringLiteral("✅ Captured %1 characters from %2")
                                           .arg(characterCount(captured))
                                           .arg(name);
        qCDebug(lcCapture).noquote()
            << "✅ Captured '" + firstCharacters(captured, 50) + "...' from " + name;
    }
}

std::optional<QString> AccessibilityManager::selectedTextViaAccessibility()
{
    qCInfo(lcCapture).noquote() << "🎯 Getting selected text directly from accessibility APIs...";
    const std::optional<RunningApplication> app = workspace_.frontmostApplication();
    if (!app) {
        qCWarning(lcCapture).noquote() << "❌ Could not get frontmost application via NSWorkspace.";
        return std::nullopt;
    }
    if (workspace_.isOwnApplicationFrontmost()) {
        qCInfo(lcCapture).noquote()
            << "ℹ️ Quillfen is the frontmost app, skipping text capture.";
        return std::nullopt;
    }
    qCInfo(lcCapture).noquote() << "🎯 Frontmost application: " +
                                       nameOr(app->localizedName, "unknown") + " (" +
                                       nameOr(app->bundleIdentifier, "unknown") + ")";

    const QString appName = nameOr(app->localizedName, "app");
    if (accessibility_.requestManualAccessibility(*app)) {
        qCInfo(lcCapture).noquote() << "ℹ️ Requested manual accessibility for " + appName;
        waitWithEventLoop(manualAccessibilityDelayMs);
    }

    const std::unique_ptr<AccessibleElement> element = accessibility_.focusedElement(*app);
    if (!element) {
        qCWarning(lcCapture).noquote() << "❌ Could not get focused UI element from " + appName;
        return std::nullopt;
    }
    qCInfo(lcCapture).noquote() << "🎯 Focused element role: " +
                                       element->role().value_or(QStringLiteral("unknown"));

    if (const std::optional<QString> selected = element->selectedText();
        selected && !selected->isEmpty()) {
        qCInfo(lcCapture).noquote()
            << QStringLiteral("✅ Found selected text via accessibility (%1 characters)")
                   .arg(characterCount(*selected));
        qCDebug(lcCapture).noquote() << "📝 Selected text: '" + firstCharacters(*selected, 50) + "'";
        return selected;
    }

    if (const std::optional<TextRange> range = element->selectedTextRange()) {
        qCInfo(lcCapture).noquote() << QStringLiteral("🎯 Found selected text range: %1-%2")
                                           .arg(range->location)
                                           .arg(range->location + range->length);
        if (range->length >= 1) {
            const std::optional<QString> value = element->value();
            if (value && range->location >= 0 && range->location + range->length <= value->size()) {
                const QString substring = value->mid(range->location, range->length);
                if (!substring.isEmpty()) {
                    qCInfo(lcCapture).noquote()
                        << QStringLiteral("✅ Found selected text from range (%1 characters)")
                               .arg(characterCount(substring));
                    qCDebug(lcCapture).noquote()
                        << "📝 Selected text from range: '" + firstCharacters(substring, 50) + "'";
                    return substring;
                }
            }
        }
    }

    qCInfo(lcCapture).noquote() << "ℹ️ Could not get selected text via direct accessibility "
                                   "attributes. Will fall back to clipboard method if available.";
    return std::nullopt;
}

std::optional<QString> AccessibilityManager::selectedTextViaClipboard()
{
    qCInfo(lcCapture).noquote() << "Fallback to get selected text via clipboard";

    // Everything the user had on the clipboard, in every format, to be put back afterwards.
    const PasteboardSnapshot saved = pasteboard_.snapshot();
    const quint64 countBeforeCopy = pasteboard_.changeCount();

    std::optional<QString> result;
    if (!simulateKeyPress(QStringLiteral("c"), {ModifierFlags::command})) {
        qCWarning(lcCapture).noquote() << "❌ Failed to copy selected text";
    } else if (!pasteboard_.waitForChange(countBeforeCopy, copyLandTimeoutMs)) {
        // The application copied nothing: there is no selection. Reading the clipboard now
        // would return the user's previous content as if it were the selection.
        qCInfo(lcCapture).noquote()
            << "ℹ️ Clipboard did not change after copy, nothing selected";
    } else if (std::optional<QString> text = pasteboard_.text(); !text) {
        qCWarning(lcCapture).noquote() << "❌ No text found in clipboard after copy";
    } else {
        qCInfo(lcCapture).noquote()
            << QStringLiteral("✅ Got selected text (%1 characters)").arg(characterCount(*text));
        qCDebug(lcCapture).noquote() << "✅ Got selected text: '" + *text + "'";
        result = std::move(text);
    }

    // Put the user's clipboard back. When nothing changed it still holds the user's content,
    // served by its own owner, and is left alone.
    if (pasteboard_.changeCount() != countBeforeCopy)
        pasteboard_.restore(saved);
    return result;
}

qsizetype AccessibilityManager::selectionLength()
{
    const std::optional<RunningApplication> app = workspace_.frontmostApplication();
    if (!app) {
        qCDebug(lcCapture).noquote() << "[DEBUG] No frontmost app";
        return 0;
    }
    if (workspace_.isOwnApplicationFrontmost()) {
        qCDebug(lcCapture).noquote() << "[DEBUG] Quillfen is frontmost app";
        return 0;
    }

    if (const std::unique_ptr<AccessibleElement> element = accessibility_.focusedElement(*app);
        !element) {
        qCDebug(lcCapture).noquote() << "[DEBUG] Could not get focused element, falling back to "
                                        "clipboard-based selection length";
    } else if (const std::optional<TextRange> range = element->selectedTextRange(); !range) {
        qCDebug(lcCapture).noquote() << "[DEBUG] Could not get AXSelectedTextRangeAttribute";
    } else {
        qCDebug(lcCapture).noquote()
            << QStringLiteral("[DEBUG] Accessibility selected range length: %1").arg(range->length);
        if (range->length > 0)
            return range->length;
    }

    const std::optional<QString> text = selectedTextViaClipboard();
    if (text && !text->trimmed().isEmpty()) {
        const qsizetype count = characterCount(*text);
        qCDebug(lcCapture).noquote()
            << QStringLiteral("[DEBUG] Clipboard-based selection length: %1").arg(count);
        return count;
    }
    qCDebug(lcCapture).noquote() << "[DEBUG] Clipboard-based selection is empty or whitespace";
    return 0;
}
