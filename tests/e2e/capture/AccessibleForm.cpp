// A Qt window with many line edits, for reading a second toolkit's tree over the accessibility
// bus: `--fields N --focus K --text T` shows N fields, gives field K the text T with its last
// character selected and the focus; `--read-only` makes every field read-only.
#include <QApplication>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillfen-accessible-form"));

    QCommandLineParser parser;
    const QCommandLineOption fields(QStringLiteral("fields"), QString(), QStringLiteral("n"));
    const QCommandLineOption focus(QStringLiteral("focus"), QString(), QStringLiteral("k"));
    const QCommandLineOption text(QStringLiteral("text"), QString(), QStringLiteral("t"));
    const QCommandLineOption readOnly(QStringLiteral("read-only"));
    parser.addOptions({fields, focus, text, readOnly});
    parser.process(app);
    const int count = parser.value(fields).toInt();
    const int focused = parser.value(focus).toInt();

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    QLineEdit* target = nullptr;
    for (int i = 0; i < count; ++i) {
        auto* edit = new QLineEdit(QStringLiteral("field %1").arg(i));
        edit->setReadOnly(parser.isSet(readOnly));
        layout->addWidget(edit);
        if (i == focused)
            target = edit;
    }
    window.resize(400, 600);
    window.show();
    if (target) {
        target->setText(parser.value(text));
        target->setFocus();
        target->setSelection(target->text().size() - 1, 1);
    }

    return app.exec();
}
