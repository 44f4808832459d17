#pragma once

#include "platform/OverlaySurfaces.h"

// A session whose own windows serve as overlays: it makes no surfaces.
class OverlaySurfacesUnavailable final : public OverlaySurfaces {
public:
    bool available() override { return false; }
    std::unique_ptr<OverlaySurface> create() override { return nullptr; }
};
