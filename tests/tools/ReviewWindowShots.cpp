// Pictures of the review window ("Show the change before replacing") in both appearances, for
// looking at by eye. Not a test: it asserts nothing.
//
// Run: QT_QPA_PLATFORM=offscreen <build>/tests/tools/quillfen_review_window_shots <folder>
// Writes review-<light|dark>.png.
#include "correction/ReviewWindow.h"
#include "ui/AppearancePalette.h"

#include <QApplication>
#include <QDir>
#include <QStyleFactory>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const QString folder = arguments.size() > 1 ? arguments.at(1) : QString();
    if (folder.isEmpty()) {
        std::fprintf(stderr, "usage: quillfen_review_window_shots <folder>\n");
        return 2;
    }
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make the folder %s\n", qPrintable(folder));
        return 1;
    }
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);

    int written = 0;
    for (const bool dark : {false, true}) {
        QApplication::setPalette(AppearancePalette::forAppearance(dark));
        ReviewWindow window(QStringLiteral("Make Friendly"),
                            QStringLiteral("Send me the report now. It is late and I need it."),
                            QStringLiteral("Could you send me the report when you get a moment? "
                                           "It is a little late, and I need it. Thank you!"));
        window.show();
        QApplication::processEvents();
        const QString path =
            QStringLiteral("%1/review-%2.png")
                .arg(folder, dark ? QStringLiteral("dark") : QStringLiteral("light"));
        if (window.grab().save(path))
            ++written;
        else
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    }
    std::printf("%d pictures in %s\n", written, qPrintable(folder));
    return written > 0 ? 0 : 1;
}
