// A Qt 6 Widgets window with one plain text editor that has the focus: the Qt 6 application the
// desktop tests type in (Debian ships no Qt 6 text editor). Accessibility is always on, as in a
// Qt 6 application started on a desktop whose accessibility bus is enabled.
#include <QApplication>
#include <QMainWindow>
#include <QPlainTextEdit>

int main(int argc, char** argv)
{
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillfen_qt6_editor"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Qt 6 editor"));
    auto* editor = new QPlainTextEdit(&window);
    window.setCentralWidget(editor);
    window.resize(600, 400);
    window.show();
    editor->setFocus();

    return app.exec();
}
