#include "capture/AccessibilityManager.h"

#include "capture/CaptureLog.h"
#include "capture/ClipboardArbiter.h"
#include "core/UserText.h"
#include "platform/AccessibilityBridge.h"
#include "platform/KeySynthesizer.h"
#include "platform/ModifierFlags.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"

#include <QPointer>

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

// Time an application gets to build its accessibility tree after being asked to.
constexpr int manualAccessibilityDelayMs = 100;

QString nameOr(const QString& name, const char* fallback)
{
    return name.isEmpty() ? QString::fromUtf8(fallback) : name;
}

} // namespace

AccessibilityManager::AccessibilityManager(Workspace& workspace, AccessibilityBridge& accessibility,
                                           ClipboardArbiter& clipboard, KeySynthesizer& keys,
                                           Scheduler scheduler,
                                           ClipboardTransaction::Timeouts timeouts)
    : workspace_(workspace), accessibility_(accessibility), clipboard_(clipboard), keys_(keys),
      scheduler_(scheduler ? std::move(scheduler) : qtScheduler(this)), timeouts_(timeouts)
{
}

AccessibilityManager::~AccessibilityManager() = default;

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

void AccessibilityManager::cancel()
{
    ++generation_;
    if (transaction_)
        transaction_->cancel();
}

void AccessibilityManager::captureSelectedTextBeforeShowingUI(std::function<void()> done)
{
    cancel();
    const quint64 generation = generation_;
    if (!done)
        done = [] {};
    const std::optional<SelectedTextInfo> copied = std::exchange(copiedForLength_, std::nullopt);
    qCInfo(lcCapture).noquote() << "🔍 Capturing selected text before showing UI...";
    const std::optional<RunningApplication> app = workspace_.frontmostApplication();
    if (!app) {
        qCWarning(lcCapture).noquote()
            << "❌ Could not get frontmost application to capture text from";
        lastSelectedTextInfo_.reset();
        done();
        return;
    }
    if (workspace_.isOwnApplicationFrontmost()) {
        qCInfo(lcCapture).noquote() << "ℹ️ Quillfen is frontmost, skipping text capture";
        done();
        return;
    }

    QPointer<AccessibilityManager> self(this);
    auto store = [self, generation, app = *app, done](const std::optional<QString>& text) {
        if (!self || self->generation_ != generation)
            return;
        self->lastSelectedTextInfo_ = SelectedTextInfo{text.value_or(QString()), app};
        const QString name = nameOr(app.localizedName, "unknown app");
        const QString& captured = self->lastSelectedTextInfo_->text;
        if (captured.isEmpty()) {
            qCInfo(lcCapture).noquote() << "📝 No text selected in " + name;
        } else {
            qCInfo(lcCapture).noquote() << QStringLiteral("✅ Captured %1 characters from %2")
                                               .arg(characterCount(captured))
                                               .arg(name);
            qCDebug(lcCapture).noquote()
                << "✅ Captured '" + firstCharacters(captured, 50) + "...' from " + name;
        }
        done();
    };
    selectedTextViaAccessibility(
        [self, generation, store, copied, app = *app](std::optional<QString> text) {
            if (!self || self->generation_ != generation)
                return;
            if (text) {
                store(text);
            } else if (copied && copied->sourceApp == app) {
                qCInfo(lcCapture).noquote() << "📋 The selection was copied a moment ago; not again";
                store(copied->text);
            } else {
                self->selectedTextViaClipboard(store);
            }
        });
}

void AccessibilityManager::selectedTextViaAccessibility(
    std::function<void(std::optional<QString>)> done)
{
    qCInfo(lcCapture).noquote() << "🎯 Getting selected text directly from accessibility APIs...";
    const std::optional<RunningApplication> app = workspace_.frontmostApplication();
    if (!app) {
        qCWarning(lcCapture).noquote() << "❌ Could not get the frontmost application";
        done(std::nullopt);
        return;
    }
    if (workspace_.isOwnApplicationFrontmost()) {
        qCInfo(lcCapture).noquote()
            << "ℹ️ Quillfen is the frontmost app, skipping text capture.";
        done(std::nullopt);
        return;
    }
    qCInfo(lcCapture).noquote() << "🎯 Frontmost application: " +
                                       nameOr(app->localizedName, "unknown") + " (" +
                                       nameOr(app->bundleIdentifier, "unknown") + ")";

    if (accessibility_.requestManualAccessibility(*app)) {
        qCInfo(lcCapture).noquote()
            << "ℹ️ Requested manual accessibility for " + nameOr(app->localizedName, "app");
        QPointer<AccessibilityManager> self(this);
        scheduler_(manualAccessibilityDelayMs, [self, app = *app, done] {
            if (self)
                done(self->readSelectedTextNow(app));
        });
        return;
    }
    done(readSelectedTextNow(*app));
}

std::optional<QString> AccessibilityManager::readSelectedTextNow(const RunningApplication& app)
{
    const QString appName = nameOr(app.localizedName, "app");
    const std::unique_ptr<AccessibleElement> element = accessibility_.focusedElement(app);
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

void AccessibilityManager::selectedTextViaClipboard(
    std::function<void(std::optional<QString>)> done)
{
    qCInfo(lcCapture).noquote() << "Fallback to get selected text via clipboard";
    // Everything the user had on the clipboard, in every format, goes back afterwards; when the
    // copy changed nothing (nothing selected), the clipboard is left alone.
    transaction_ = std::make_unique<ClipboardTransaction>(clipboard_, keys_, scheduler_, timeouts_);
    ClipboardTransaction* clipboard = transaction_.get();
    clipboard->copy(KeyChord::copy(), [clipboard, done](ClipboardTransaction::CopyResult copied) {
        const std::optional<QString>& text = copied.text;
        if (copied.refused) {
            qCWarning(lcCapture).noquote() << "❌ The selection was not copied: " +
                                                  ClipboardTransaction::message(*copied.refused);
        } else if (!copied.posted) {
            qCWarning(lcCapture).noquote() << "❌ Failed to copy selected text";
        } else if (!text) {
            qCInfo(lcCapture).noquote() << "ℹ️ Nothing was copied: no text selected";
        } else {
            qCInfo(lcCapture).noquote()
                << QStringLiteral("✅ Got selected text (%1 characters)").arg(characterCount(*text));
            qCDebug(lcCapture).noquote() << "✅ Got selected text: '" + *text + "'";
        }
        clipboard->restore();
        done(text);
    });
}

void AccessibilityManager::selectionLength(std::function<void(qsizetype)> done)
{
    selectionLength(std::move(done), false);
}

void AccessibilityManager::selectionLength(std::function<void(qsizetype)> done, bool shortcutKeysUp)
{
    copiedForLength_.reset();
    const std::optional<RunningApplication> app = workspace_.frontmostApplication();
    if (!app) {
        qCDebug(lcCapture).noquote() << "[DEBUG] No frontmost app";
        done(0);
        return;
    }
    if (workspace_.isOwnApplicationFrontmost()) {
        qCDebug(lcCapture).noquote() << "[DEBUG] Quillfen is frontmost app";
        done(0);
        return;
    }

    const std::unique_ptr<AccessibleElement> element = accessibility_.focusedElement(*app);
    if (!element && !shortcutKeysUp) {
        // Asked while the shortcut's key is still down, that is while our grab holds the
        // keyboard: GTK applications take the grab for a focus loss, and their focused element
        // drops its focused state as soon as they have seen it (a race with this lookup). Looked
        // for again once the key is up and the application has the keyboard back; the copy of
        // the fallback would have to wait for that moment anyway.
        qCDebug(lcCapture).noquote()
            << "[DEBUG] No focused element while the shortcut is held; looking again after it";
        QPointer<AccessibilityManager> self(this);
        keys_.whenReadyToType([self, done = std::move(done)]() mutable {
            if (self)
                self->selectionLength(std::move(done), true);
        });
        return;
    }
    if (!element) {
        qCDebug(lcCapture).noquote() << "[DEBUG] Could not get focused element, falling back to "
                                        "clipboard-based selection length";
    } else if (const std::optional<TextRange> range = element->selectedTextRange(); !range) {
        qCDebug(lcCapture).noquote() << "[DEBUG] The focused element reports no selected range";
    } else {
        qCDebug(lcCapture).noquote()
            << QStringLiteral("[DEBUG] Accessibility selected range length: %1").arg(range->length);
        if (range->length > 0) {
            done(range->length);
            return;
        }
        // The application tells its caret and that nothing is selected: a copy would only cost
        // the wait for a clipboard change that never comes (half a second before the palette
        // shows) and a key press in the application.
        if (const std::optional<QString> selected = element->selectedText();
            selected && selected->isEmpty()) {
            done(0);
            return;
        }
    }

    QPointer<AccessibilityManager> self(this);
    selectedTextViaClipboard([self, app = *app, done](std::optional<QString> text) {
        if (text && !text->trimmed().isEmpty()) {
            if (self)
                self->copiedForLength_ = SelectedTextInfo{*text, app};
            const qsizetype count = characterCount(*text);
            qCDebug(lcCapture).noquote()
                << QStringLiteral("[DEBUG] Clipboard-based selection length: %1").arg(count);
            done(count);
            return;
        }
        qCDebug(lcCapture).noquote() << "[DEBUG] Clipboard-based selection is empty or whitespace";
        done(0);
    });
}
