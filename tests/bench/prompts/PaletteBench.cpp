// Typing a letter into the command palette with 200 prompts: the refiltering on its own, and the
// whole path from the key press to the repainted window (offscreen).
#include "prompts/CommandPaletteState.h"
#include "prompts/CommandPaletteView.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

constexpr int promptCount = 200;

QList<CommandOption> manyPrompts()
{
    const char* const words[] = {"Summarize", "Rewrite", "Translate", "Explain",  "Shorten",
                                 "Polish",    "Outline", "Reply to",  "Simplify", "Expand"};
    QList<CommandOption> rows;
    for (int i = 0; i < promptCount; ++i) {
        const QString word = QString::fromLatin1(words[i % 10]);
        rows.append({QStringLiteral("\u2728"), QStringLiteral("%1 draft %2").arg(word).arg(i),
                     QStringLiteral("%1_%2").arg(word.toLower().replace(' ', '_')).arg(i),
                     QStringLiteral("Do something useful with the text below, number %1.").arg(i)});
    }
    return CommandPaletteState::paletteRows(rows);
}

// One letter more, then one less: every step is a refiltering of all rows.
void BM_RefilterRows(benchmark::State& state)
{
    CommandPaletteState palette;
    palette.setCommandOptions(manyPrompts());
    const QString queries[] = {QStringLiteral("r"), QStringLiteral("re")};
    int i = 0;
    for (auto _ : state) {
        palette.setQuery(queries[i++ & 1]);
        benchmark::DoNotOptimize(palette.filteredOptions().size());
    }
    state.SetLabel(QStringLiteral("%1 rows").arg(palette.commandOptions().size()).toStdString());
}
BENCHMARK(BM_RefilterRows)->Unit(benchmark::kMicrosecond);

// A key press in the search field up to the window painted again.
void BM_TypeLetterAndRepaint(benchmark::State& state)
{
    CommandPaletteView view([] { return false; });
    view.setCommandOptions(manyPrompts());
    view.show();
    view.focusSearchField();
    QApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        if (i++ & 1)
            QTest::keyClick(view.searchField(), Qt::Key_Backspace);
        else
            QTest::keyClick(view.searchField(), Qt::Key_E);
        view.repaint();
    }
}
BENCHMARK(BM_TypeLetterAndRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
