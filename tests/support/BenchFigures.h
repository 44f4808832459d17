#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>

// Timings of one figure of a whole-app benchmark, printed as median, min and max in
// milliseconds, with every sample when asked.
struct BenchFigures {
    QList<double> ms;

    void print(const char* name, bool samples = false) const
    {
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
};
