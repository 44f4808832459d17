#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>

// Timings of one figure of a whole-app benchmark, printed as median, min and max in
// milliseconds, with every sample when asked.
//
// With a key, every sample is printed once more on a line of its own kind,
//     QF_FIGURE <key> <value> <value> ...
// which scripts/bench.sh collects over several runs into its table.
struct BenchFigures {
    QList<double> ms;

    void print(const char* name, bool samples = false, const char* key = nullptr) const
    {
        if (key)
            printSamples(key, ms);
        if (ms.isEmpty()) {
            std::printf("%-46s no samples\n", name);
            return;
        }
        QList<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        std::printf("%-46s median %6.1f ms   min %6.1f   max %6.1f   (n=%lld)\n", name,
                    sorted.at(sorted.size() / 2), sorted.first(), sorted.last(),
                    static_cast<long long>(sorted.size()));
        if (!samples)
            return;
        QStringList all;
        for (double value : sorted)
            all << QString::number(value, 'f', 1);
        std::printf("%-46s samples: %s\n", "", qPrintable(all.join(QStringLiteral(" "))));
    }

    // The machine-readable line alone, for figures in other units (MB, counts).
    static void printSamples(const char* key, const QList<double>& values)
    {
        QStringList all;
        for (double value : values)
            all << QString::number(value, 'f', 3);
        std::printf("QF_FIGURE %s %s\n", key, qPrintable(all.join(QStringLiteral(" "))));
        std::fflush(stdout);
    }
};
