#pragma once

#include "capture/ClipboardTransaction.h"
#include "core/Scheduler.h"

#include <QString>

#include <optional>

class AccessibilityBridge;
class AccessibilityManager;
class ChatCompletionService;
class CorrectionCache;
class ClipboardArbiter;
class KeySynthesizer;
class Preferences;
class RunSession;
struct RunningApplication;
class Workspace;

// Everything one run works with, handed to it by the engine, and the questions every run asks
// of the desktop.
class RunEnvironment final {
public:
    struct AppContext {
        QString bundleIdentifier;
        std::optional<QString> elementIdentifier;
    };

    AccessibilityManager& accessibilityManager;
    ChatCompletionService& chat;
    ClipboardArbiter& clipboard;
    Workspace& workspace;
    AccessibilityBridge& accessibility;
    KeySynthesizer& keys;
    RunSession& session;
    CorrectionCache& cache;
    Preferences& preferences;
    Scheduler scheduler;
    ClipboardTransaction::Timeouts timeouts;

    // The focused application's id and its focused element's "role:title" (title cut to 20
    // characters).
    AppContext currentAppContext() const;
    // The failure text of the last chat request, or the general advice when there is none.
    QString failureReason() const;
    // Whether the last chat request was not sent because no API key is set up.
    bool lastRequestNeededAPIKey() const;
    // Whether the focused element of the application still has `expected` selected (outer white
    // space ignored); absent when the application does not tell.
    std::optional<bool> selectionStillHolds(const RunningApplication& application,
                                            const QString& expected) const;
    // Whether the focused element of the application has a selection; absent when the
    // application does not tell.
    std::optional<bool> hasSelection(const RunningApplication& application) const;
    // The text from the start of the line to the insertion point in the focused element of the
    // application, when that element is an editable text with nothing selected (so the keys
    // that select to the line start would select exactly this); absent otherwise.
    std::optional<QString> lineBeforeCaret(const RunningApplication& application) const;
    // The message when input synthesis or the accessibility bus is missing.
    static QString accessibilityRequiredMessage();
};
