#include "platform/fake/FakeWorkspace.h"

bool FakeWorkspace::activate(const RunningApplication& application)
{
    activations.append(application);
    if (!activationSucceeds)
        return false;
    frontmost = application;
    ownFrontmost = false;
    return true;
}
