#include "support/AccessibleUi.h"

#include "platform/freedesktop/AtspiSupport.h"
#include "support/DesktopSession.h"

#include <QTest>

#include <vector>

namespace {

bool connected()
{
    static const bool ok = [] {
        const int result = atspi_init();
        return result == 0 || result == 1;
    }();
    return ok;
}

QString nameOf(AtspiAccessible* accessible)
{
    GErrorHolder error;
    gchar* name = atspi_accessible_get_name(accessible, error.out());
    const QString text = name ? QString::fromUtf8(name) : QString();
    g_free(name);
    return text;
}

bool showing(AtspiAccessible* accessible)
{
    const GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING);
}

std::optional<QRect> extentsOf(AtspiAccessible* accessible)
{
    const GObjectRef<AtspiComponent> component(atspi_accessible_get_component_iface(accessible));
    if (!component)
        return std::nullopt;
    GErrorHolder error;
    AtspiRect* rect =
        atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, error.out());
    if (error || !rect)
        return std::nullopt;
    const QRect result(rect->x, rect->y, rect->width, rect->height);
    g_free(rect);
    if (result.width() <= 0 || result.height() <= 0)
        return std::nullopt;
    return result;
}

// The first showing element of `application` called `name` that passes `accept`.
template <typename Accept>
GObjectRef<AtspiAccessible> findElement(const QString& application, const QString& name,
                                        Accept accept)
{
    if (!connected())
        return GObjectRef<AtspiAccessible>();
    const GObjectRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return GObjectRef<AtspiAccessible>();
    GErrorHolder error;
    const int apps = atspi_accessible_get_child_count(desktop.get(), error.out());
    for (int a = 0; a < apps; ++a) {
        GObjectRef<AtspiAccessible> app(
            atspi_accessible_get_child_at_index(desktop.get(), a, error.out()));
        if (!app || nameOf(app.get()).compare(application, Qt::CaseInsensitive) != 0)
            continue;
        std::vector<GObjectRef<AtspiAccessible>> stack;
        stack.push_back(std::move(app));
        int visited = 0;
        while (!stack.empty() && visited < 5000) {
            GObjectRef<AtspiAccessible> node = std::move(stack.back());
            stack.pop_back();
            ++visited;
            const bool isApp = visited == 1;
            if (!isApp && !showing(node.get()))
                continue;
            if (!isApp && nameOf(node.get()) == name && accept(node.get()))
                return node;
            const int count = atspi_accessible_get_child_count(node.get(), error.out());
            for (int i = count - 1; i >= 0; --i) {
                AtspiAccessible* child =
                    atspi_accessible_get_child_at_index(node.get(), i, error.out());
                if (child)
                    stack.emplace_back(child);
            }
        }
    }
    return GObjectRef<AtspiAccessible>();
}

GObjectRef<AtspiAccessible> findWithActions(const QString& application, const QString& name)
{
    return findElement(application, name, [](AtspiAccessible* node) {
        return bool(GObjectRef<AtspiAction>(atspi_accessible_get_action_iface(node)));
    });
}

QStringList actionNamesOf(AtspiAccessible* accessible)
{
    QStringList names;
    const GObjectRef<AtspiAction> action(atspi_accessible_get_action_iface(accessible));
    if (!action)
        return names;
    GErrorHolder error;
    const int count = atspi_action_get_n_actions(action.get(), error.out());
    for (int i = 0; i < count; ++i) {
        gchar* text = atspi_action_get_action_name(action.get(), i, error.out());
        names << (text ? QString::fromUtf8(text) : QString());
        g_free(text);
    }
    return names;
}

} // namespace

std::optional<QRect> AccessibleUi::find(const QString& application, const QString& name)
{
    std::optional<QRect> rect;
    findElement(application, name, [&rect](AtspiAccessible* node) {
        rect = extentsOf(node);
        return rect.has_value();
    });
    return rect;
}

bool AccessibleUi::doAction(const QString& application, const QString& name, const QString& action,
                            int timeoutMs)
{
    GObjectRef<AtspiAccessible> element;
    if (!QTest::qWaitFor([&] { return bool(element = findWithActions(application, name)); },
                         timeoutMs))
        return false;
    const QStringList names = actionNamesOf(element.get());
    int chosen = -1;
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(action, Qt::CaseInsensitive) == 0)
            chosen = i;
    if (chosen < 0)
        return false;
    const GObjectRef<AtspiAction> actions(atspi_accessible_get_action_iface(element.get()));
    GErrorHolder error;
    return atspi_action_do_action(actions.get(), chosen, error.out()) && !error;
}

QStringList AccessibleUi::actionNames(const QString& application, const QString& name)
{
    const GObjectRef<AtspiAccessible> element = findWithActions(application, name);
    return element ? actionNamesOf(element.get()) : QStringList();
}

std::optional<bool> AccessibleUi::isChecked(const QString& application, const QString& name)
{
    const GObjectRef<AtspiAccessible> element =
        findElement(application, name, [](AtspiAccessible*) { return true; });
    if (!element)
        return std::nullopt;
    const GObjectRef<AtspiStateSet> states(atspi_accessible_get_state_set(element.get()));
    return states && atspi_state_set_contains(states.get(), ATSPI_STATE_CHECKED);
}

bool AccessibleUi::click(const DesktopSession& session, const QString& application,
                         const QString& name, QPointF at, int timeoutMs)
{
    std::optional<QRect> rect;
    if (!QTest::qWaitFor([&] { return (rect = find(application, name)).has_value(); }, timeoutMs))
        return false;
    const QPoint middle(rect->x() + qRound(rect->width() * at.x()),
                        rect->y() + qRound(rect->height() * at.y()));
    return session
        .run(QStringLiteral("xdotool"),
             {QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y()),
              QStringLiteral("click"), QStringLiteral("1")})
        .ok();
}
