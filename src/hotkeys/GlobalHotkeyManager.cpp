#include "hotkeys/GlobalHotkeyManager.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "hotkeys/HotkeysLog.h"
#include "platform/HotkeyBackend.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {
constexpr auto linuxStyle = KeyboardShortcutDescriptor::Style::Linux;
} // namespace

const GlobalHotkeyManager::FixedShortcut GlobalHotkeyManager::fixedShortcuts[3] = {
    {correctionId, PreferenceKeys::shortcutCorrectText,
     &KeyboardShortcutDescriptor::defaultCorrection, "🚫 Alt + S hotkey unregistered"},
    {commandPaletteId, PreferenceKeys::shortcutCommandPalette,
     &KeyboardShortcutDescriptor::defaultCommandPalette, "🚫 Alt + J hotkey unregistered"},
    {dictationId, PreferenceKeys::shortcutDictation, &KeyboardShortcutDescriptor::defaultDictation,
     "🚫 Ctrl + Alt + Space hotkey unregistered"},
};

GlobalHotkeyManager::GlobalHotkeyManager(HotkeyBackend& backend, Preferences& preferences,
                                         Scheduler scheduler, QObject* parent)
    : QObject(parent), backend_(backend), preferences_(preferences),
      scheduler_(scheduler ? std::move(scheduler) : qtScheduler(this))
{
    connect(&backend_, &HotkeyBackend::pressed, this,
            [this](quint32 id) { handleHotkeyEvent(id, EventKind::Pressed); });
    connect(&backend_, &HotkeyBackend::released, this,
            [this](quint32 id) { handleHotkeyEvent(id, EventKind::Released); });
    connect(&backend_, &HotkeyBackend::registrationFailed, this,
            &GlobalHotkeyManager::refusedLater);
}

GlobalHotkeyManager::~GlobalHotkeyManager()
{
    unregisterAllHotkeys();
}

void GlobalHotkeyManager::setQueries(HotkeyQueries queries)
{
    queries_ = std::move(queries);
}

KeyboardShortcutDescriptor
GlobalHotkeyManager::storedShortcut(const Preferences& preferences, const QString& key,
                                    const KeyboardShortcutDescriptor& fallback)
{
    const std::optional<QByteArray> data = preferences.dataForKey(key);
    if (!data)
        return fallback;
    return KeyboardShortcutDescriptor::fromJsonData(*data).value_or(fallback);
}

void GlobalHotkeyManager::registerHotkeys()
{
    // A registration asked for directly makes a pending one from a reset redundant.
    cancelPendingReset();
    qCInfo(lcHotkeys) << "🔥 Attempting to register global hotkeys...";

    KeyboardShortcutDescriptor shortcuts[3];
    for (int i = 0; i < 3; ++i) {
        shortcuts[i] =
            storedShortcut(preferences_, QString::fromLatin1(fixedShortcuts[i].preferenceKey),
                           fixedShortcuts[i].fallback());
    }

    releaseEverything();

    const int handlerStatus = backend_.installEventHandler();
    if (handlerStatus != HotkeyBackend::StatusOk) {
        qCWarning(lcHotkeys).noquote()
            << "❌ Failed to install the shortcut handler: " + failureText(QString(), handlerStatus);
        return;
    }
    handlerInstalled_ = true;

    for (int i = 0; i < 3; ++i) {
        const KeyboardShortcutDescriptor& shortcut = shortcuts[i];
        const QString name = shortcut.displayString(linuxStyle);
        const int status = backend_.registerHotkey(fixedShortcuts[i].id, shortcut.keyCode,
                                                   shortcut.carbonModifiers());
        fixedFailures_[i].clear();
        fixedBoundByDesktop_[i] = status == HotkeyBackend::StatusBoundByDesktop;
        if (fixedBoundByDesktop_[i]) {
            qCInfo(lcHotkeys).noquote()
                << "ℹ️ " + name +
                       " is bound in the desktop's own configuration (quillfen --print-bindings)";
        } else if (status == HotkeyBackend::StatusOk) {
            fixedRegistered_[i] = true;
            qCInfo(lcHotkeys).noquote() << "✅ Hotkey registered:" << name;
        } else {
            fixedFailures_[i] = failureText(name, status);
            qCWarning(lcHotkeys).noquote()
                << "❌ Failed to register hotkey " + name + ": " + fixedFailures_[i];
            emit fixedShortcutFailed(fixedShortcuts[i].id, fixedFailures_[i]);
        }
    }

    registerPromptHotkeys();
}

QString GlobalHotkeyManager::failureText(const QString& shortcutName, int status)
{
    switch (status) {
    case HotkeyBackend::StatusTaken:
        return shortcutName + QStringLiteral(" is already taken by another application");
    case HotkeyBackend::StatusAlreadyRegistered:
        return shortcutName + QStringLiteral(" is already used by another Quillfen shortcut");
    case HotkeyBackend::StatusUnmappedKey:
        return shortcutName + QStringLiteral(" has no key on the current keyboard layout");
    case HotkeyBackend::StatusNotAllowed:
        return shortcutName + QStringLiteral(" was not allowed in the desktop's dialog; Quillfen "
                                             "asks again when the shortcuts are registered again "
                                             "(quillfen --reset-hotkeys)");
    case HotkeyBackend::StatusNoDisplay:
        return QStringLiteral("no connection to the display server");
    case HotkeyBackend::StatusIdInUse:
        return QStringLiteral("its registration is already in use");
    default:
        return shortcutName + QStringLiteral(" was refused by the display server");
    }
}

void GlobalHotkeyManager::registerPromptHotkeys()
{
    for (const quint32 id : std::as_const(promptHotkeyIds_))
        backend_.unregisterHotkey(id);
    promptHotkeyIds_.clear();
    promptIdsByHotkey_.clear();

    const QList<HotkeyPrompt> prompts =
        queries_.prompts ? queries_.prompts() : QList<HotkeyPrompt>();
    quint32 nextId = firstPromptId;
    for (const HotkeyPrompt& prompt : prompts) {
        if (!prompt.hotkey)
            continue;
        const QString name = prompt.hotkey->displayString(linuxStyle);
        const int status = backend_.registerHotkey(nextId, prompt.hotkey->keyCode,
                                                   prompt.hotkey->carbonModifiers());
        if (status == HotkeyBackend::StatusOk) {
            qCInfo(lcHotkeys).noquote()
                << QStringLiteral("✅ Registered prompt hotkey %1 for prompt '%2' (id: %3)")
                       .arg(name, prompt.title)
                       .arg(nextId);
            promptHotkeyIds_.append(nextId);
            promptIdsByHotkey_.insert(nextId, prompt.id);
            ++nextId; // only a successful registration consumes an id
        } else if (status == HotkeyBackend::StatusBoundByDesktop) {
            qCInfo(lcHotkeys).noquote()
                << QStringLiteral("ℹ️ %1 for prompt '%2' is bound in the desktop's own "
                                  "configuration (quillfen --print-bindings)")
                       .arg(name, prompt.title);
        } else {
            qCWarning(lcHotkeys).noquote()
                << QStringLiteral("❌ Failed to register prompt hotkey %1 for prompt '%2': %3")
                       .arg(name, prompt.title, failureText(name, status));
            emit promptShortcutFailed(prompt.title, failureText(name, status));
        }
    }
}

void GlobalHotkeyManager::refusedLater(quint32 id, int status)
{
    for (int i = 0; i < 3; ++i) {
        if (fixedShortcuts[i].id != id || !fixedRegistered_[i])
            continue;
        const QString name =
            storedShortcut(preferences_, QString::fromLatin1(fixedShortcuts[i].preferenceKey),
                           fixedShortcuts[i].fallback())
                .displayString(linuxStyle);
        fixedRegistered_[i] = false;
        if (status == HotkeyBackend::StatusBoundByDesktop) {
            fixedBoundByDesktop_[i] = true;
            qCInfo(lcHotkeys).noquote()
                << "ℹ️ " + name + " is bound in the desktop's own configuration";
            return;
        }
        fixedFailures_[i] = failureText(name, status);
        qCWarning(lcHotkeys).noquote()
            << "❌ The desktop refused hotkey " + name + ": " + fixedFailures_[i];
        emit fixedShortcutFailed(id, fixedFailures_[i]);
        return;
    }
    const auto prompt = promptIdsByHotkey_.constFind(id);
    if (prompt == promptIdsByHotkey_.constEnd())
        return;
    const QString promptId = *prompt;
    promptIdsByHotkey_.remove(id);
    promptHotkeyIds_.removeAll(id);
    const QList<HotkeyPrompt> prompts =
        queries_.prompts ? queries_.prompts() : QList<HotkeyPrompt>();
    for (const HotkeyPrompt& candidate : prompts) {
        if (candidate.id != promptId || !candidate.hotkey)
            continue;
        const QString name = candidate.hotkey->displayString(linuxStyle);
        if (status == HotkeyBackend::StatusBoundByDesktop)
            return; // the desktop's own configuration runs it
        qCWarning(lcHotkeys).noquote()
            << QStringLiteral("❌ The desktop refused prompt hotkey %1 for prompt '%2': %3")
                   .arg(name, candidate.title, failureText(name, status));
        emit promptShortcutFailed(candidate.title, failureText(name, status));
        return;
    }
}

void GlobalHotkeyManager::unregisterAllHotkeys()
{
    cancelPendingReset();
    releaseEverything();
}

void GlobalHotkeyManager::cancelPendingReset()
{
    ++resetGeneration_;
    resetPending_ = false;
}

void GlobalHotkeyManager::releaseEverything()
{
    for (int i = 0; i < 3; ++i) {
        if (!fixedRegistered_[i])
            continue;
        backend_.unregisterHotkey(fixedShortcuts[i].id);
        fixedRegistered_[i] = false;
        qCInfo(lcHotkeys).noquote() << fixedShortcuts[i].unregisteredMessage;
    }
    if (handlerInstalled_) {
        backend_.removeEventHandler();
        handlerInstalled_ = false;
    }
    for (const quint32 id : std::as_const(promptHotkeyIds_))
        backend_.unregisterHotkey(id);
    promptHotkeyIds_.clear();
    promptIdsByHotkey_.clear();
}

void GlobalHotkeyManager::resetHotkeys()
{
    qCInfo(lcHotkeys) << "🔄 Resetting global hotkeys...";
    releaseEverything();
    // A reset asked for while one is pending supersedes it: registration follows the last.
    const quint64 generation = ++resetGeneration_;
    resetPending_ = true;
    scheduler_(resetDelayMs, [self = QPointer<GlobalHotkeyManager>(this), generation] {
        if (self && self->resetGeneration_ == generation)
            self->registerHotkeys();
    });
}

void GlobalHotkeyManager::promptsDidChange()
{
    resetHotkeys();
}

bool GlobalHotkeyManager::hotkeysWorking() const
{
    for (int i = 0; i < 3; ++i) {
        if (!fixedRegistered_[i] && !fixedBoundByDesktop_[i])
            return false;
    }
    return true;
}

QString GlobalHotkeyManager::registrationFailure(quint32 id) const
{
    for (int i = 0; i < 3; ++i) {
        if (fixedShortcuts[i].id == id)
            return fixedFailures_[i];
    }
    return QString();
}

bool GlobalHotkeyManager::isBoundByDesktop(quint32 id) const
{
    for (int i = 0; i < 3; ++i) {
        if (fixedShortcuts[i].id == id)
            return fixedBoundByDesktop_[i];
    }
    return false;
}

bool GlobalHotkeyManager::isRegistered(quint32 id) const
{
    for (int i = 0; i < 3; ++i) {
        if (fixedShortcuts[i].id == id)
            return fixedRegistered_[i];
    }
    return promptIdsByHotkey_.contains(id);
}

void GlobalHotkeyManager::defer(std::function<void()> action)
{
    // The action runs after the event has been handled, on the main thread.
    QTimer::singleShot(0, this, std::move(action));
}

bool GlobalHotkeyManager::refusedWhileBusy() const
{
    return queries_.refuseWhileBusy && queries_.refuseWhileBusy();
}

bool GlobalHotkeyManager::isHandled(const QMetaMethod& signal, const char* what) const
{
    if (isSignalConnected(signal))
        return true;
    qCWarning(lcHotkeys).noquote() << "⚠️ Nothing handles" << what << "yet";
    return false;
}

void GlobalHotkeyManager::handleHotkeyEvent(quint32 id, EventKind kind)
{
    // Without an installed handler no event is ours to act on.
    if (!handlerInstalled_)
        return;

    if (id == dictationId) {
        if (kind == EventKind::Pressed && !dictationActive_) {
            qCDebug(lcHotkeys) << "[DEBUG] Ctrl + Alt + Space pressed - should start dictation";
            dictationActive_ = true;
            defer([this] {
                qCDebug(lcHotkeys) << "[DEBUG] Starting dictation";
                if (isHandled(
                        QMetaMethod::fromSignal(&GlobalHotkeyManager::dictationStartRequested),
                        "the start of dictation"))
                    emit dictationStartRequested();
            });
        } else if (kind == EventKind::Released && dictationActive_) {
            qCDebug(lcHotkeys) << "[DEBUG] Ctrl + Alt + Space released - should stop dictation";
            dictationActive_ = false;
            defer([this] {
                qCDebug(lcHotkeys) << "[DEBUG] Stopping dictation";
                if (isHandled(QMetaMethod::fromSignal(&GlobalHotkeyManager::dictationStopRequested),
                              "the end of dictation"))
                    emit dictationStopRequested();
            });
        }
        // Repeated presses while held and releases without an accepted press do nothing.
        return;
    }

    if (kind == EventKind::Pressed && id == commandPaletteId) {
        qCInfo(lcHotkeys) << "🔥 Alt + J pressed - showing command palette";
        defer([this] {
            // The palette's capture would replace the selection the running run works on, and
            // its copy would type into the run's window.
            if (refusedWhileBusy())
                return;
            auto show = [this] {
                if (isHandled(
                        QMetaMethod::fromSignal(&GlobalHotkeyManager::commandPaletteRequested),
                        "the command palette"))
                    emit commandPaletteRequested();
            };
            if (!queries_.selectionLength || !queries_.captureSelectedTextBeforeShowingUI) {
                show();
                return;
            }
            queries_.selectionLength([this, show](qsizetype length) {
                if (length > 0)
                    queries_.captureSelectedTextBeforeShowingUI(show);
                else
                    show();
            });
        });
        return;
    }

    if (kind == EventKind::Pressed && id == correctionId) {
        qCInfo(lcHotkeys) << "🔥 Alt + S pressed - triggering auto-correction";
        qCInfo(lcHotkeys) << "🔥 This should correct spelling and grammar errors";
        defer([this] {
            if (!refusedWhileBusy() &&
                isHandled(QMetaMethod::fromSignal(&GlobalHotkeyManager::correctionRequested),
                          "the correction"))
                emit correctionRequested();
        });
        return;
    }

    if (kind == EventKind::Pressed && promptIdsByHotkey_.contains(id)) {
        if (!runPrompt(promptIdsByHotkey_.value(id)))
            qCWarning(lcHotkeys).noquote() << "❌ Prompt not found for hotkey id" << id;
        return;
    }

    // Only the dictation shortcut acts on its release; the others' releases are expected.
    if (kind == EventKind::Released &&
        (id == commandPaletteId || id == correctionId || promptIdsByHotkey_.contains(id)))
        return;
    qCWarning(lcHotkeys).noquote()
        << QStringLiteral("❌ Unknown hotkey ID: %1 or unhandled event type").arg(id);
}

bool GlobalHotkeyManager::runPrompt(const QString& promptId)
{
    const QList<HotkeyPrompt> prompts =
        queries_.prompts ? queries_.prompts() : QList<HotkeyPrompt>();
    const auto prompt = std::find_if(prompts.cbegin(), prompts.cend(),
                                     [&](const HotkeyPrompt& p) { return p.id == promptId; });
    if (prompt == prompts.cend())
        return false;
    if (refusedWhileBusy())
        return true;
    qCInfo(lcHotkeys).noquote() << "🔥 Custom prompt hotkey pressed for prompt:" << prompt->title;
    // The selection is read first; the run starts once it is captured.
    auto run = [this, instruction = prompt->description, title = prompt->title] {
        defer([this, instruction, title] {
            if (isHandled(QMetaMethod::fromSignal(&GlobalHotkeyManager::promptRunRequested),
                          "prompt runs"))
                emit promptRunRequested(instruction, title);
        });
    };
    if (queries_.captureSelectedTextBeforeShowingUI)
        queries_.captureSelectedTextBeforeShowingUI(run);
    else
        run();
    return true;
}
