#include "platform/fake/FakeWorkspace.h"

void FakeWorkspace::activate(const RunningApplication& application,
                             std::function<void(bool active)> done)
{
    activations.append(application);
    pending_.append({application, std::move(done)});
    if (!answerLater)
        answerActivations();
}

void FakeWorkspace::answerActivations()
{
    const auto pending = std::exchange(pending_, {});
    for (const auto& [application, done] : pending) {
        if (activationSucceeds) {
            frontmost = application;
            ownFrontmost = false;
        }
        done(activationSucceeds);
    }
}
