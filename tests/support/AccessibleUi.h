#pragma once

#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

class DesktopSession;

// Finds the widgets of a running application through the accessibility bus, by the accessible
// name a screen reader would announce, and clicks them as a user would or acts on them as a
// screen reader does. The test process must
// run on the desktop whose bus is searched (DesktopSession::startForProcess).
class AccessibleUi final {
public:
    // Screen rectangle of the first showing element of `application` (its accessible name,
    // e.g. "quillfen") called `name`; absent when there is none.
    static std::optional<QRect> find(const QString& application, const QString& name);
    // Waits (bounded) for the element to show, then clicks it with the pointer: at `at`, a point
    // in fractions of its width and height (the middle by default).
    static bool click(const DesktopSession& session, const QString& application,
                      const QString& name, QPointF at = {0.5, 0.5}, int timeoutMs = 5000);

    // What an assistive technology does instead of clicking: waits (bounded) for the element to
    // show, then asks it to perform its action called `action` (compared without case, e.g.
    // "Toggle", "Press"). False when there is no such element or action or the call failed.
    static bool doAction(const QString& application, const QString& name, const QString& action,
                         int timeoutMs = 5000);
    // The names of the element's actions; empty when it is not found.
    static QStringList actionNames(const QString& application, const QString& name);
    // Whether the element's state set says checked; absent when it is not found.
    static std::optional<bool> isChecked(const QString& application, const QString& name);
};
