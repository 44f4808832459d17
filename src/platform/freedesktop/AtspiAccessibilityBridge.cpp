#include "platform/freedesktop/AtspiAccessibilityBridge.h"

#include "platform/freedesktop/AtspiAccessibleElement.h"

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

// The state that says a subtree is on screen. GTK 4 (4.8 here) never sets "showing" below the
// window, only "visible"; every other toolkit sets "showing".
AtspiStateType shownStateOf(AtspiAccessible* application)
{
    GErrorHolder error;
    const QString toolkit =
        takeGString(atspi_accessible_get_toolkit_name(application, error.out()));
    if (error || toolkit.compare(QLatin1String("GTK"), Qt::CaseInsensitive) != 0)
        return ATSPI_STATE_SHOWING;
    const QString version =
        takeGString(atspi_accessible_get_toolkit_version(application, error.out()));
    return !error && version.startsWith(QLatin1String("4.")) ? ATSPI_STATE_VISIBLE
                                                             : ATSPI_STATE_SHOWING;
}

// Whether a focused element is the one the user works in: it holds text, editable or not (a
// field, a terminal, a web page's document). Qt 5 also marks focused the containers and buttons
// whose focus proxy has the focus; they hold none.
bool holdsText(AtspiAccessible* accessible, AtspiStateSet* states)
{
    if (atspi_state_set_contains(states, ATSPI_STATE_EDITABLE))
        return true;
    const GObjectRef<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    return bool(text);
}

// Whether the element is focused and holds text (one call for the states).
bool isFocusedText(AtspiAccessible* accessible)
{
    const GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED) &&
           holdsText(accessible, states.get());
}

// The focused element that holds text below `window`, asked of the application in one call
// where it offers the collection interface (GTK 3 and LibreOffice do; Qt does not, and Firefox
// answers nothing for its documents): the application looks through its own tree, where a walk
// over the bus costs a call per element (LibreOffice's toolbars and sidebar are some 600 of
// them before the document). Null when the window cannot tell.
GObjectRef<AtspiAccessible> focusedTextByCollection(AtspiAccessible* window)
{
    const GObjectRef<AtspiCollection> collection(atspi_accessible_get_collection_iface(window));
    if (!collection)
        return GObjectRef<AtspiAccessible>();
    const GObjectRef<AtspiStateSet> focused(atspi_state_set_new(nullptr));
    atspi_state_set_add(focused.get(), ATSPI_STATE_FOCUSED);
    const GObjectRef<AtspiMatchRule> rule(atspi_match_rule_new(
        focused.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
        ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
    if (!rule)
        return GObjectRef<AtspiAccessible>();
    GErrorHolder error;
    constexpr int mostMatches = 16;
    GArray* matches = atspi_collection_get_matches(collection.get(), rule.get(),
                                                   ATSPI_Collection_SORT_ORDER_CANONICAL,
                                                   mostMatches, TRUE, error.out());
    GObjectRef<AtspiAccessible> found;
    if (matches) {
        for (guint i = 0; i < matches->len; ++i) {
            GObjectRef<AtspiAccessible> match(g_array_index(matches, AtspiAccessible*, i));
            if (!found && match && isFocusedText(match.get()))
                found = std::move(match);
        }
        g_array_free(matches, TRUE);
    }
    return found;
}

// One search for the focused element, over one window or several.
struct FocusSearch {
    AtspiStateType shownState = ATSPI_STATE_SHOWING;
    int visited = 0;
    QElapsedTimer clock;
    // The first focused element without text: the answer when no focused one holds text.
    GObjectRef<AtspiAccessible> focusedWithoutText;

    bool exhausted() const { return outOfBudget(visited, clock); }
};

// Depth-first search below `root` for the focused element that holds text, within the budget.
// Children are read one at a time as the search reaches them: a window with thousands of
// direct children costs only the calls up to the focused one. Subtrees not on screen are not
// entered (focus is never inside them), and of a container that manages its descendants only
// the first children are. A focused element without text is kept in `search` and its subtree
// entered: the focused text may be inside it, or elsewhere.
GObjectRef<AtspiAccessible> findFocusedText(AtspiAccessible* root, FocusSearch& search)
{
    struct Level {
        GObjectRef<AtspiAccessible> node;
        int next = 0;
        int count = 0;
    };
    // The node's state decides whether it is the answer (`found`) and how many of its children
    // are entered.
    const auto examine = [&search](AtspiAccessible* node, bool isRoot, bool& found) {
        ++search.visited;
        found = false;
        const GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(node));
        if (!states)
            return 0;
        const auto has = [&states](AtspiStateType state) {
            return atspi_state_set_contains(states.get(), state) != FALSE;
        };
        if (has(ATSPI_STATE_FOCUSED)) {
            if (holdsText(node, states.get())) {
                found = true;
                return 0;
            }
            if (!search.focusedWithoutText)
                search.focusedWithoutText = GObjectRef<AtspiAccessible>::shared(node);
        }
        if (!isRoot && !has(search.shownState))
            return 0;
        GErrorHolder error;
        const int count = atspi_accessible_get_child_count(node, error.out());
        if (error || count <= 0)
            return 0;
        return has(ATSPI_STATE_MANAGES_DESCENDANTS)
                   ? std::min(count, AtspiAccessibilityBridge::maxManagedChildren)
                   : count;
    };

    bool found = false;
    const int rootChildren = examine(root, true, found);
    if (found)
        return GObjectRef<AtspiAccessible>::shared(root);
    std::vector<Level> levels;
    if (rootChildren > 0)
        levels.push_back({GObjectRef<AtspiAccessible>::shared(root), 0, rootChildren});
    while (!levels.empty()) {
        if (search.exhausted())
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
        const int children = examine(child.get(), false, found);
        if (found)
            return child;
        if (children > 0)
            levels.push_back({std::move(child), 0, children});
    }
    return GObjectRef<AtspiAccessible>();
}

// The focused child that holds text of the container that manages the descendants of
// `element`, if it is such a container: in a document whose children are its paragraphs the focus
// moves from one to the next, and looking there first spares a walk of the whole window.
GObjectRef<AtspiAccessible> focusedSibling(AtspiAccessible* element)
{
    GErrorHolder error;
    const GObjectRef<AtspiAccessible> parent(atspi_accessible_get_parent(element, error.out()));
    if (error || !parent || !hasState(parent.get(), ATSPI_STATE_MANAGES_DESCENDANTS))
        return GObjectRef<AtspiAccessible>();
    const int count = atspi_accessible_get_child_count(parent.get(), error.out());
    if (error)
        return GObjectRef<AtspiAccessible>();
    const int wanted = std::min(count, AtspiAccessibilityBridge::maxManagedChildren);
    for (int i = 0; i < wanted; ++i) {
        GObjectRef<AtspiAccessible> child(
            atspi_accessible_get_child_at_index(parent.get(), i, error.out()));
        if (!error && child && isFocusedText(child.get()))
            return child;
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
    if (canSendKeys_ && !canSendKeys_())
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
    if (sameWindow && rememberedElement_) {
        if (isFocusedText(rememberedElement_.get()))
            return answer(rememberedElement_);
        if (GObjectRef<AtspiAccessible> sibling = focusedSibling(rememberedElement_.get())) {
            rememberedElement_ = std::move(sibling);
            return answer(rememberedElement_);
        }
    }
    rememberedElement_ = GObjectRef<AtspiAccessible>();

    GObjectRef<AtspiAccessible> app = applicationObject(application.processIdentifier);
    if (!app)
        return nullptr;
    rememberedProcess_ = application.processIdentifier;
    rememberedWindow_ = application.windowId;
    rememberedApplication_ = GObjectRef<AtspiAccessible>::shared(app.get());

    FocusSearch search;
    search.clock.start();
    search.shownState = shownStateOf(app.get());
    // Active windows first; focus may also sit in a window the window manager does not report
    // as active (a transient dialog), so the others are searched after them.
    std::vector<GObjectRef<AtspiAccessible>> windows =
        childrenOf(app.get(), maxVisitedNodes, search.clock);
    std::stable_partition(windows.begin(), windows.end(), [](const auto& window) {
        return hasState(window.get(), ATSPI_STATE_ACTIVE);
    });
    for (const auto& window : windows) {
        if (hasState(window.get(), ATSPI_STATE_ACTIVE)) {
            if (GObjectRef<AtspiAccessible> focused = focusedTextByCollection(window.get())) {
                rememberedElement_ = std::move(focused);
                return answer(rememberedElement_);
            }
        }
        if (GObjectRef<AtspiAccessible> focused = findFocusedText(window.get(), search)) {
            rememberedElement_ = std::move(focused);
            return answer(rememberedElement_);
        }
        if (search.exhausted()) {
            qCInfo(lcAtspi).noquote()
                << QStringLiteral("⚠️ Gave up looking for the focused element after %1 "
                                  "elements and %2 ms")
                       .arg(search.visited)
                       .arg(search.clock.elapsed());
            break;
        }
    }
    if (!search.focusedWithoutText)
        return nullptr;
    rememberedElement_ = std::move(search.focusedWithoutText);
    return answer(rememberedElement_);
}

std::optional<RunningApplication> AtspiAccessibilityBridge::activeApplication()
{
    if (!ensureInitialized())
        return std::nullopt;
    const GObjectRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    const qint64 ownProcess = QCoreApplication::applicationPid();
    for (const auto& app : childrenOf(desktop.get(), maxVisitedNodes, clock)) {
        GErrorHolder error;
        const guint pid = atspi_accessible_get_process_id(app.get(), error.out());
        // Our own tree would be served by this very thread, blocked in the call.
        if (error || pid == 0 || qint64(pid) == ownProcess)
            continue;
        for (const auto& window : childrenOf(app.get(), maxManagedChildren, clock)) {
            if (!hasState(window.get(), ATSPI_STATE_ACTIVE))
                continue;
            RunningApplication application;
            application.bundleIdentifier =
                takeGString(atspi_accessible_get_name(app.get(), error.out()));
            application.localizedName = application.bundleIdentifier;
            application.processIdentifier = pid;
            const AtspiObject* object = ATSPI_OBJECT(window.get());
            const QString id = QString::fromUtf8(object->app ? object->app->bus_name : "") +
                               QString::fromUtf8(object->path ? object->path : "");
            application.windowId = qHash(id) | 1; // never 0, which means unknown
            return application;
        }
        if (outOfBudget(0, clock))
            break;
    }
    return std::nullopt;
}
