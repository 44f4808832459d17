#pragma once

#include "ui/StoredTheme.h"

// The theme of the dark appearance. Cheap to make; its values never change.
class DarkTheme final : public StoredTheme {
public:
    DarkTheme();
};
