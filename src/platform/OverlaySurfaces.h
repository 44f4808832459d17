#pragma once

#include "platform/OverlaySurface.h"

#include <memory>

// Makes overlay surfaces where the session has a way of its own to show them; where it has not
// (X11, whose windows can be kept from the focus), windows are used instead.
class OverlaySurfaces {
public:
    virtual ~OverlaySurfaces() = default;

    // False: create() gives nothing, and windows must do.
    virtual bool available() = 0;
    // A new hidden surface; null when unavailable. It must not outlive its factory.
    virtual std::unique_ptr<OverlaySurface> create() = 0;

protected:
    OverlaySurfaces() = default;
    OverlaySurfaces(const OverlaySurfaces&) = delete;
    OverlaySurfaces& operator=(const OverlaySurfaces&) = delete;
};
