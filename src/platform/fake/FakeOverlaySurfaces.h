#pragma once

#include "platform/OverlaySurfaces.h"
#include "platform/fake/FakeOverlaySurface.h"

// Hands out fake surfaces that all write into one record (tests show one overlay at a time).
class FakeOverlaySurfaces final : public OverlaySurfaces {
public:
    bool available() override { return isAvailable; }
    std::unique_ptr<OverlaySurface> create() override
    {
        if (!isAvailable)
            return nullptr;
        ++created;
        return std::make_unique<FakeOverlaySurface>(seen);
    }

    bool isAvailable = true;
    int created = 0;
    FakeOverlaySurface::Record seen;
};
