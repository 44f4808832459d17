#pragma once

#include <QWidget>

class QPushButton;
class QTextBrowser;

// "Show the change before replacing": a small window with the word-level change from the selected
// text to the prompt's answer, the original with its removed words struck through, the answer
// with its added words marked, and three ways on: Replace (Return), Copy (Ctrl+C), Cancel (Escape,
// or closing the window). It takes the keyboard while it is up; the run replaces the text in the
// original field once it has closed. Texts are shown as text, never read as markup.
class ReviewWindow final : public QWidget {
    Q_OBJECT

public:
    enum class Choice { replace, copy, cancel };
    Q_ENUM(Choice)

    ReviewWindow(const QString& title, const QString& original, const QString& answer,
                 QWidget* parent = nullptr);

    // Shows it near the pointer (where the selection was made) and gives it the keyboard.
    void present();

    QPushButton* replaceButton() const { return replace_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* cancelButton() const { return cancel_; }
    QTextBrowser* originalView() const { return original_; }
    QTextBrowser* answerView() const { return answer_; }

signals:
    // Once, as the window closes.
    void chosen(ReviewWindow::Choice choice);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(Choice choice);

    QTextBrowser* original_;
    QTextBrowser* answer_;
    QPushButton* replace_;
    QPushButton* copy_;
    QPushButton* cancel_;
    bool chosen_ = false;
};
