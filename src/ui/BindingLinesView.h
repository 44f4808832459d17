#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class Theme;

// Lines for the user to paste into a configuration file: read-only monospace text that can be
// selected, and a Copy button that puts all of it on the clipboard. Meant for a window the user
// is working in (it has the focus, so the clipboard write lands).
class BindingLinesView final : public QWidget {
    Q_OBJECT

public:
    explicit BindingLinesView(QWidget* parent = nullptr);

    void setLines(const QString& lines);
    QString lines() const;
    QPlainTextEdit* textView() const { return text_; }
    QPushButton* copyButton() const { return copy_; }

    void applyTheme(const Theme& theme);

signals:
    void copied();

private:
    void copy();

    QPlainTextEdit* text_;
    QPushButton* copy_;
};
