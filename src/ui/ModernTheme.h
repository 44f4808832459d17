#pragma once

#include "ui/StoredTheme.h"

// The theme of the light appearance. Cheap to make; its values never change.
class ModernTheme final : public StoredTheme {
public:
    ModernTheme();
};
