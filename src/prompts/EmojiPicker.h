#pragma once

#include <QFrame>
#include <QString>

class EmojiListModel;
class EmojiPickerDelegate;
class EmojiSearchIndex;
class QLineEdit;
class QListView;

// The icon picker: a popup under an icon button with a search field and a 7-column grid of
// every emoji of the index. Typing narrows the grid to the emoji whose names contain the text
// (an unmatched search shows them all); the current icon is highlighted; choosing one (click,
// or Return on the grid) emits emojiChosen() and closes the popup. A click outside or Escape
// closes it without a choice. The search starts empty each time it opens.
class EmojiPicker final : public QFrame {
    Q_OBJECT

public:
    static constexpr int pickerWidth = 340;
    static constexpr int pickerHeight = 380;
    static constexpr int columns = 7;

    explicit EmojiPicker(EmojiSearchIndex& index, QWidget* parent = nullptr);

    // Opens under `anchor` (above it where the screen has no room below), with `currentIcon`
    // highlighted and the search field focused.
    void popup(QWidget* anchor, const QString& currentIcon);

    QLineEdit* searchField() const { return searchField_; }
    QListView* grid() const { return grid_; }
    EmojiListModel* model() const { return model_; }

signals:
    void emojiChosen(const QString& emoji);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTheme();
    void refresh();
    void choose(const QModelIndex& index);

    EmojiSearchIndex& index_;
    QLineEdit* searchField_ = nullptr;
    QListView* grid_ = nullptr;
    EmojiListModel* model_ = nullptr;
    EmojiPickerDelegate* delegate_ = nullptr;
    QColor border_;
    bool applyingTheme_ = false;
};
