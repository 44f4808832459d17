#pragma once

// What a run shows while it works: the spinner at the mouse pointer in the application, a
// recorder in tests.
class ProgressSpinner {
public:
    virtual ~ProgressSpinner() = default;

    virtual void showSpinner() = 0;
    virtual void hideSpinner() = 0;

protected:
    ProgressSpinner() = default;
    ProgressSpinner(const ProgressSpinner&) = delete;
    ProgressSpinner& operator=(const ProgressSpinner&) = delete;
};
