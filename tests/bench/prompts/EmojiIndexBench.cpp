#include "prompts/EmojiSearchIndex.h"

#include <benchmark/benchmark.h>

namespace {

// The first build of the process, which also loads the Unicode property and name data. Runs
// once; registered first so that nothing has loaded that data before it.
void firstBuild(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(EmojiSearchIndex::buildItems());
}
BENCHMARK(firstBuild)->Iterations(1)->Unit(benchmark::kMillisecond);

void build(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(EmojiSearchIndex::buildItems());
    state.counters["emoji"] = static_cast<double>(EmojiSearchIndex::buildItems().size());
}
BENCHMARK(build)->Unit(benchmark::kMillisecond);

void search(benchmark::State& state, const char* text)
{
    const EmojiSearchIndex index(EmojiSearchIndex::buildItems());
    const QString query = QString::fromUtf8(text);
    qsizetype found = 0;
    for (auto _ : state) {
        const QStringList result = index.filteredEmojis(query);
        found = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["shown"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(search, empty, "")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(search, oneLetter, "a")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(search, word, "grinning")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(search, paddedWord, "  Heart ")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(search, unmatched, "zzzzqqq")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
