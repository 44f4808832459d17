#pragma once

#include <functional>

// Hooks that run before the QApplication of a test executable is created. An e2e executable
// registers one (through a static TestEnvironment::Registration) to start its private desktop
// and point DISPLAY and the session bus at it before Qt connects.
class TestEnvironment final {
public:
    using Hook = std::function<void()>;

    struct Registration {
        explicit Registration(Hook hook);
    };

    static void prepareBeforeApplication();
};
