#pragma once

// Process entry: builds the Qt application, wires the process-wide services and runs the event
// loop until the user quits or the process is asked to end (SIGINT/SIGTERM).
class Application final {
public:
    static int run(int argc, char** argv);
};
