#pragma once

#include <QPointF>
#include <QRect>
#include <QString>

#include <optional>

class DesktopSession;

// Finds the widgets of a running application through the accessibility bus, by the accessible
// name a screen reader would announce, and clicks them as a user would. The test process must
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
};
