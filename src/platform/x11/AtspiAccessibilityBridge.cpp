#include "platform/x11/AtspiAccessibilityBridge.h"

#include "platform/x11/AtspiAccessibleElement.h"
#include "platform/x11/X11KeySynthesizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>
#include <vector>

Q_LOGGING_CATEGORY(lcAtspi, "quillfen.platform.atspi", QtInfoMsg)

namespace {

bool hasState(AtspiAccessible* accessible, AtspiStateType state)
{
    const GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), state);
}

bool outOfBudget(int visited, const QElapsedTimer& clock)
{
    return visited >= AtspiAccessibilityBridge::maxVisitedNodes ||
           clock.elapsed() > AtspiAccessibilityBridge::searchBudgetMs;
}

// The first `limit` children of an accessible (new references); fewer when they cannot be read
// or the time budget runs out while reading them.
std::vector<GObjectRef<AtspiAccessible>> childrenOf(AtspiAccessible* accessible, int limit,
                                                    const QElapsedTimer& clock)
{
    std::vector<GObjectRef<AtspiAccessible>> children;
    GErrorHolder error;
    const int count = atspi_accessible_get_child_count(accessible, error.out());
    if (error || count <= 0)
        return children;
    const int wanted = std::min(count, limit);
    children.reserve(wanted);
    for (int i = 0; i < wanted && !outOfBudget(0, clock); ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, error.out());
        if (!error && child)
            children.emplace_back(child);
        else if (child)
            g_object_unref(child);
    }
    return children;
}

// Depth-first search below `root` for the element with the focused state, within the budget.
// Children are read one at a time as the search reaches them: a window with thousands of
// direct children costs only the calls up to the focused one. Hidden subtrees and the children
// of containers that manage their descendants (long lists, tables) are not entered: focus is
// never inside the former, and the latter can be huge.
GObjectRef<AtspiAccessible> findFocused(AtspiAccessible* root, int& visited,
                                        const QElapsedTimer& clock)
{
    struct Level {
        GObjectRef<AtspiAccessible> node;
        int next = 0;
        int count = 0;
    };
    // The node's state decides whether it is the answer (returned), a subtree to enter (its
    // child count, above 0) or neither (0).
    const auto examine = [&](AtspiAccessible* node, bool isRoot, bool& focused) {
        ++visited;
        focused = false;
        const GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(node));
        if (!states)
            return 0;
        if (atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED)) {
            focused = true;
            return 0;
        }
        if (!isRoot && !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING))
            return 0;
        if (atspi_state_set_contains(states.get(), ATSPI_STATE_MANAGES_DESCENDANTS))
            return 0;
        GErrorHolder error;
        const int count = atspi_accessible_get_child_count(node, error.out());
        return error ? 0 : std::max(0, count);
    };

    bool focused = false;
    const int rootChildren = examine(root, true, focused);
    if (focused)
        return GObjectRef<AtspiAccessible>::shared(root);
    std::vector<Level> levels;
    if (rootChildren > 0)
        levels.push_back({GObjectRef<AtspiAccessible>::shared(root), 0, rootChildren});
    while (!levels.empty()) {
        if (outOfBudget(visited, clock))
            return GObjectRef<AtspiAccessible>();
        Level& level = levels.back();
        if (level.next >= level.count) {
            levels.pop_back();
            continue;
        }
        GErrorHolder error;
        GObjectRef<AtspiAccessible> child(
            atspi_accessible_get_child_at_index(level.node.get(), level.next++, error.out()));
        if (error || !child)
            continue;
        const int children = examine(child.get(), false, focused);
        if (focused)
            return child;
        if (children > 0)
            levels.push_back({std::move(child), 0, children});
    }
    return GObjectRef<AtspiAccessible>();
}

} // namespace

bool AtspiAccessibilityBridge::ensureInitialized()
{
    static const bool initialized = [] {
        // 0: connected now; 1: someone in this process already did.
        const int result = atspi_init();
        if (result != 0 && result != 1) {
            qCWarning(lcAtspi).noquote() << "❌ Could not connect to the accessibility bus";
            return false;
        }
        // libatspi's own cache stays on: its bus handlers rely on it and would otherwise call
        // the application from inside a dispatch, which deadlocks. Without an AT-SPI main loop
        // in this process, states, children and text are still read afresh on every call.
        return true;
    }();
    return initialized;
}

bool AtspiAccessibilityBridge::isProcessTrusted()
{
    if (!X11KeySynthesizer::isAvailable())
        return false;
    if (!ensureInitialized())
        return false;
    const GObjectRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return false;
    GErrorHolder error;
    atspi_accessible_get_child_count(desktop.get(), error.out());
    if (error) {
        qCDebug(lcAtspi).noquote() << "Accessibility bus not reachable: " + error.message();
        return false;
    }
    return true;
}

bool AtspiAccessibilityBridge::requestManualAccessibility(const RunningApplication&)
{
    return false;
}

GObjectRef<AtspiAccessible> AtspiAccessibilityBridge::applicationObject(qint64 processIdentifier)
{
    if (rememberedApplication_ && rememberedProcess_ == processIdentifier) {
        // Still on the bus: an application that quit leaves an object whose calls fail.
        GErrorHolder error;
        const guint pid =
            atspi_accessible_get_process_id(rememberedApplication_.get(), error.out());
        if (!error && qint64(pid) == processIdentifier)
            return GObjectRef<AtspiAccessible>::shared(rememberedApplication_.get());
    }
    const GObjectRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return GObjectRef<AtspiAccessible>();
    QElapsedTimer clock;
    clock.start();
    // The bus knows each client's process id.
    for (auto& app : childrenOf(desktop.get(), maxVisitedNodes, clock)) {
        GErrorHolder error;
        const guint pid = atspi_accessible_get_process_id(app.get(), error.out());
        if (!error && qint64(pid) == processIdentifier)
            return std::move(app);
    }
    return GObjectRef<AtspiAccessible>();
}

std::unique_ptr<AccessibleElement>
AtspiAccessibilityBridge::focusedElement(const RunningApplication& application)
{
    if (application.processIdentifier <= 0 || !ensureInitialized())
        return nullptr;
    // Our own tree would be served by this very thread, which is blocked in the call: it would
    // only come back after the bus timeout.
    if (application.processIdentifier == QCoreApplication::applicationPid())
        return nullptr;

    const auto answer = [](const GObjectRef<AtspiAccessible>& element) {
        return std::make_unique<AtspiAccessibleElement>(
            GObjectRef<AtspiAccessible>::shared(element.get()).release());
    };
    const bool sameWindow = rememberedProcess_ == application.processIdentifier &&
                            rememberedWindow_ == application.windowId;
    if (sameWindow && rememberedElement_ && hasState(rememberedElement_.get(), ATSPI_STATE_FOCUSED))
        return answer(rememberedElement_);
    rememberedElement_ = GObjectRef<AtspiAccessible>();

    GObjectRef<AtspiAccessible> app = applicationObject(application.processIdentifier);
    if (!app)
        return nullptr;
    rememberedProcess_ = application.processIdentifier;
    rememberedWindow_ = application.windowId;
    rememberedApplication_ = GObjectRef<AtspiAccessible>::shared(app.get());

    QElapsedTimer clock;
    clock.start();
    int visited = 0;
    // Active windows first; focus may also sit in a window the window manager does not report
    // as active (a transient dialog), so the others are searched after them.
    std::vector<GObjectRef<AtspiAccessible>> windows =
        childrenOf(app.get(), maxVisitedNodes, clock);
    std::stable_partition(windows.begin(), windows.end(), [](const auto& window) {
        return hasState(window.get(), ATSPI_STATE_ACTIVE);
    });
    for (const auto& window : windows) {
        if (GObjectRef<AtspiAccessible> focused = findFocused(window.get(), visited, clock)) {
            rememberedElement_ = std::move(focused);
            return answer(rememberedElement_);
        }
        if (outOfBudget(visited, clock)) {
            qCInfo(lcAtspi).noquote()
                << QStringLiteral("⚠️ Gave up looking for the focused element after %1 "
                                  "elements and %2 ms")
                       .arg(visited)
                       .arg(clock.elapsed());
            return nullptr;
        }
    }
    return nullptr;
}
