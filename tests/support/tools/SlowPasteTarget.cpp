// A one-line text window that takes its time to paste: on Ctrl+V it asks for the clipboard only
// after a delay, as slow applications do. Shift+Home selects the line, Ctrl+C copies the
// selection, typed characters are appended. Every change of the text is printed as
// "TEXT:<text>".
//
//   quillfen_slow_paste_target [delay in ms, default 500]
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class SlowPasteTarget final : public QWidget {
public:
    explicit SlowPasteTarget(int delayMs) : m_delayMs(delayMs)
    {
        setWindowTitle(QStringLiteral("slow paste target"));
        resize(400, 60);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        if (event->key() == Qt::Key_Home && modifiers == Qt::ShiftModifier) {
            m_selected = true;
        } else if (event->key() == Qt::Key_C && modifiers == Qt::ControlModifier) {
            if (m_selected)
                QApplication::clipboard()->setText(m_text);
        } else if (event->key() == Qt::Key_V && modifiers == Qt::ControlModifier) {
            QTimer::singleShot(m_delayMs, this, [this] {
                const QString pasted = QApplication::clipboard()->text();
                m_text = m_selected ? pasted : m_text + pasted;
                m_selected = false;
                changed();
            });
        } else if (!event->text().isEmpty() && event->text().at(0).isPrint() &&
                   !(modifiers & (Qt::ControlModifier | Qt::AltModifier))) {
            m_text = m_selected ? event->text() : m_text + event->text();
            m_selected = false;
            changed();
        }
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_selected ? QColor(200, 220, 255) : Qt::white);
        painter.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignVCenter, m_text);
    }

private:
    void changed()
    {
        std::printf("TEXT:%s\n", m_text.toUtf8().constData());
        std::fflush(stdout);
        update();
    }

    int m_delayMs;
    QString m_text;
    bool m_selected = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("slowpastetarget"));
    const QStringList arguments = QApplication::arguments();
    SlowPasteTarget window(arguments.size() > 1 ? arguments.at(1).toInt() : 500);
    window.show();
    return app.exec();
}
