#pragma once

#include "platform/Workspace.h"

#include <QList>

// A desktop whose frontmost application is whatever the test says.
class FakeWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() override { return frontmost; }
    bool isOwnApplicationFrontmost() override { return ownFrontmost; }
    bool activate(const RunningApplication& application) override;

    std::optional<RunningApplication> frontmost;
    bool ownFrontmost = false;
    bool activationSucceeds = true;
    QList<RunningApplication> activations;
};
