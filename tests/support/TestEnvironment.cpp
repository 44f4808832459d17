#include "support/TestEnvironment.h"

#include <vector>

namespace {
std::vector<TestEnvironment::Hook>& hooks()
{
    static std::vector<TestEnvironment::Hook> list;
    return list;
}
} // namespace

TestEnvironment::Registration::Registration(Hook hook)
{
    hooks().push_back(std::move(hook));
}

void TestEnvironment::prepareBeforeApplication()
{
    for (const auto& hook : hooks())
        hook();
}
