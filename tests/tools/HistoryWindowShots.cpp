// Pictures of the History window with a few recorded runs, in both appearances, for looking at
// by eye. Not a test: it asserts nothing. The history lives in a temporary folder.
//
// Run: QT_QPA_PLATFORM=offscreen <build>/tests/tools/quillfen_history_window_shots <folder>
// Writes history-<light|dark>.png, history-dictation-<light|dark>.png and
// history-search-<light|dark>.png.
#include "history/HistoryStore.h"
#include "history/HistoryWindow.h"
#include "platform/fake/FakePasteboard.h"
#include "ui/AppearancePalette.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>

namespace {

struct Run {
    HistoryEntry::Kind kind;
    const char* application;
    const char* promptTitle;
    const char* original;
    const char* result;
};

const Run runs[] = {
    {HistoryEntry::Kind::correction, "Mousepad", "",
     "Their going to the park tomorow, arent they? I has a feeling it will rain.",
     "They're going to the park tomorrow, aren't they? I have a feeling it will rain."},
    {HistoryEntry::Kind::dictation, "Konsole", "", "",
     "Remind me to send the quarterly figures to Maria before the meeting on Thursday."},
    {HistoryEntry::Kind::prompt, "Firefox", "Make Friendly", "Send me the report now. It is late.",
     "Could you send me the report when you get a moment? It's a little late, thank you!"},
    {HistoryEntry::Kind::correction, "Kate", "",
     "Die Besprechung ist am Dienstag um 10 Uhr, bitte bringt eure Unterlagen mit.",
     "Die Besprechung ist am Dienstag um 10 Uhr; bitte bringt eure Unterlagen mit."},
    {HistoryEntry::Kind::prompt, "LibreOffice Writer", "Summarize",
     "The committee met for three hours and discussed the budget, the schedule of the new "
     "building and the hiring of two engineers. No decision was taken on the schedule.",
     "The committee discussed the budget, the building schedule and two engineering hires; the "
     "schedule is still open."},
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const QString folder = arguments.size() > 1 ? arguments.at(1) : QString();
    if (folder.isEmpty()) {
        std::fprintf(stderr, "usage: quillfen_history_window_shots <folder>\n");
        return 2;
    }
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make the folder %s\n", qPrintable(folder));
        return 1;
    }
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);

    QTemporaryDir directory;
    double now = 1'765'000'000;
    HistoryStore store(directory.filePath(QStringLiteral("history.sqlite")),
                       [&now] { return now; });
    for (const Run& run : runs) {
        HistoryEntry entry;
        entry.kind = run.kind;
        entry.application = QString::fromUtf8(run.application);
        entry.promptTitle = QString::fromUtf8(run.promptTitle);
        entry.original = QString::fromUtf8(run.original);
        entry.result = QString::fromUtf8(run.result);
        store.add(entry);
        now += 17 * 60;
    }
    FakePasteboard pasteboard;
    HistoryWindow window(store, pasteboard);
    window.show();
    // The prompt run: several changes in one text.
    window.list()->setCurrentItem(window.list()->topLevelItem(2));

    int written = 0;
    const auto shoot = [&](const QString& name) {
        for (const bool dark : {false, true}) {
            QApplication::setPalette(AppearancePalette::forAppearance(dark));
            QApplication::processEvents();
            const QString path =
                QStringLiteral("%1/%2-%3.png")
                    .arg(folder, name, dark ? QStringLiteral("dark") : QStringLiteral("light"));
            if (window.grab().save(path))
                ++written;
            else
                std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        }
    };
    shoot(QStringLiteral("history"));
    window.list()->setCurrentItem(window.list()->topLevelItem(3));
    shoot(QStringLiteral("history-dictation"));
    window.searchField()->setText(QStringLiteral("schedule"));
    shoot(QStringLiteral("history-search"));
    std::printf("%d pictures in %s\n", written, qPrintable(folder));
    return written > 0 ? 0 : 1;
}
