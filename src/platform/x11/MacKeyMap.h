#pragma once

// The key-code table belongs to the key model, which the shortcut recorder shares.
#include "platform/MacKeyMap.h"
