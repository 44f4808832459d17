#pragma once

#include "platform/AccessibilityBridge.h"
#include "platform/freedesktop/AtspiSupport.h"

#include <QtGlobal>

#include <functional>
#include <optional>

// The accessibility bus (AT-SPI) of the desktop, X11 or Wayland. The focused element of an
// application is found by matching the application by process id among the bus's applications and
// walking its active window down to the focused element that holds text (a field, a document, a
// terminal). Toolkits differ in what they say:
// - Qt 5 leaves the focused state on several objects at once (the containers and buttons whose
//   focus proxy has the focus, nested in one another): these hold no text, and one of them is
//   the answer only when no focused element holds text.
// - GTK 4 says "visible" and never "showing": for it, visible subtrees are entered.
// - LibreOffice's document manages its descendants (its children are the paragraphs on screen,
//   the focused one among them): the first children of such a container are looked at too, up
//   to maxManagedChildren, as a table can have millions.
// The walk is bounded in nodes and time, so a huge or unresponsive tree costs at most a moment.
// The element found last is remembered with its window: while that window is still the
// application's and the element is still focused and holds text, it is the answer without a
// walk (one call instead of a few hundred; the user corrects in the same field again and again).
// When the focus has moved on to another child of a container that manages its descendants
// (the next paragraph of a document), that child is found among the remembered one's siblings.
// Main thread only; libatspi runs on the glib main context that Qt's event dispatcher uses.
class AtspiAccessibilityBridge final : public AccessibilityBridge {
public:
    // `canSendKeys` tells whether the session lets this process send keys (XTEST, the
    // compositor's fake input); without it, text can be read but never replaced, so the process
    // is not trusted. Unset: not asked.
    explicit AtspiAccessibilityBridge(std::function<bool()> canSendKeys = {})
        : canSendKeys_(std::move(canSendKeys))
    {
    }

    bool isProcessTrusted() override;
    // There is no such request on this bus: toolkits expose their tree when the bus is enabled.
    bool requestManualAccessibility(const RunningApplication& application) override;
    std::unique_ptr<AccessibleElement>
    focusedElement(const RunningApplication& application) override;

    // The application whose window the bus reports active, for sessions where the display
    // server does not say (Wayland): its name, process and a window id made from the window's
    // object on the bus (stable while the window lives). This process's windows are skipped.
    std::optional<RunningApplication> activeApplication();

    // Bounds of one search for the focused element.
    static constexpr int maxVisitedNodes = 2000;
    static constexpr int searchBudgetMs = 1500;
    // Children looked at below one container that manages its descendants.
    static constexpr int maxManagedChildren = 200;

private:
    // Connects libatspi to the accessibility bus once per process. False when that failed.
    static bool ensureInitialized();
    // The application's accessible object on the bus (a new reference), found by process id.
    GObjectRef<AtspiAccessible> applicationObject(qint64 processIdentifier);

    // The last application object and focused element found, with what they were found for.
    qint64 rememberedProcess_ = 0;
    quint64 rememberedWindow_ = 0;
    std::function<bool()> canSendKeys_;
    GObjectRef<AtspiAccessible> rememberedApplication_;
    GObjectRef<AtspiAccessible> rememberedElement_;
};
