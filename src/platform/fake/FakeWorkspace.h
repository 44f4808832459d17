#pragma once

#include "platform/Workspace.h"

#include <QList>

#include <functional>
#include <utility>

// A desktop whose frontmost application is whatever the test says.
class FakeWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() override { return frontmost; }
    bool isOwnApplicationFrontmost() override { return ownFrontmost; }
    // Answers at once, unless answerLater is set: then answerActivations() does.
    void activate(const RunningApplication& application,
                  std::function<void(bool active)> done) override;
    void answerActivations();
    void activateOwnWindow(quint64 windowId, quint32 userTime) override
    {
        ownActivations.append({windowId, userTime});
        ownFrontmost = true;
    }
    QList<std::pair<quint64, quint32>> ownActivations;
    void watchActiveWindow(std::function<void(quint64)> observer) override
    {
        activeWindowObserver = std::move(observer);
    }
    std::function<void(quint64)> activeWindowObserver;
    bool openURL(const QUrl& url) override
    {
        openedURLs.append(url);
        return openURLSucceeds;
    }
    QList<QUrl> openedURLs;
    bool openURLSucceeds = true;

    std::optional<RunningApplication> frontmost;
    bool ownFrontmost = false;
    bool activationSucceeds = true;
    bool answerLater = false;
    QList<RunningApplication> activations;

private:
    QList<std::pair<RunningApplication, std::function<void(bool)>>> pending_;
};
