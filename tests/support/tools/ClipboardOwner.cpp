// Takes the CLIPBOARD with the given formats and serves them until another client takes it over:
// the "other application" that owned the clipboard before a test touches it.
//
//   quillfen_clipboard_owner --format text/plain FILE --format image/png FILE ...
//
// Prints "ready" once it owns the clipboard.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    auto* data = new QMimeData;
    for (qsizetype i = 1; i < arguments.size(); i += 3) {
        if (i + 2 >= arguments.size() || arguments.at(i) != QLatin1String("--format")) {
            std::fprintf(stderr, "usage: %s --format MIME FILE ...\n", argv[0]);
            return 2;
        }
        QFile file(arguments.at(i + 2));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
            return 1;
        }
        data->setData(arguments.at(i + 1), file.readAll());
    }

    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setMimeData(data, QClipboard::Clipboard);
    if (!clipboard->ownsClipboard()) {
        std::fprintf(stderr, "did not get the clipboard\n");
        return 1;
    }
    QObject::connect(clipboard, &QClipboard::dataChanged, &app, [clipboard] {
        if (!clipboard->ownsClipboard())
            QApplication::quit();
    });
    // Never outlive a forgotten test by much.
    QTimer::singleShot(10 * 60 * 1000, &app, &QApplication::quit);
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
