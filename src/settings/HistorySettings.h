#pragma once

#include <functional>

// What the General page changes of the run history: how many days finished runs are kept (0:
// none are recorded, and what is stored goes) and "Clear History". Unset where there is no
// history (tests of other pages).
struct HistorySettings {
    std::function<int()> retentionDays;
    std::function<void(int days)> setRetentionDays;
    // False when the history could not be cleared.
    std::function<bool()> clear;

    bool isActive() const { return bool(retentionDays); }
};
