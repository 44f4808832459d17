#pragma once

#include <QWidget>

class QColor;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class Theme;

// Lines for the user to paste into a configuration file: read-only monospace text that can be
// selected, shown as the file will have them (long lines scroll, they are not wrapped), and a
// Copy button above it, beside an optional caption, that puts all of it on the clipboard. Meant for
// a window the user is working in (it has the focus, so the clipboard write lands).
class BindingLinesView final : public QWidget {
    Q_OBJECT

public:
    explicit BindingLinesView(QWidget* parent = nullptr);

    void setLines(const QString& lines);
    QString lines() const;
    // The text left of the Copy button (none by default); the caller sets its font.
    void setCaption(const QString& caption);
    QLabel* captionLabel() const { return caption_; }
    QPlainTextEdit* textView() const { return text_; }
    QPushButton* copyButton() const { return copy_; }

    // The text sits on the theme's card background, or on `fill` (a view placed on a card).
    void applyTheme(const Theme& theme);
    void applyTheme(const Theme& theme, const QColor& fill);

signals:
    void copied();

private:
    void copy();

    QLabel* caption_;
    QPlainTextEdit* text_;
    QPushButton* copy_;
};
