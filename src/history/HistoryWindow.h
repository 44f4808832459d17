#pragma once

#include "history/HistoryEntry.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>

class HistoryStore;
class Pasteboard;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QTextBrowser;
class QTreeWidget;

// The History window: the recorded runs, newest first, filtered by the search field; for the
// chosen run its original and result side by side with the words the run changed marked, and
// buttons to copy either side, delete the run or clear the whole history (after asking). It
// follows the store: what is added, removed or expires shows at once.
//
// Keys: Up and Down move through the list (also from the search field), Ctrl+F goes to the
// search field, Escape closes the window.
class HistoryWindow final : public QWidget {
    Q_OBJECT

public:
    // Copies go through `pasteboard`, the process's one clipboard owner.
    HistoryWindow(HistoryStore& store, Pasteboard& pasteboard, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    QLineEdit* searchField() const { return search_; }
    QTreeWidget* list() const { return list_; }
    QTextBrowser* originalView() const { return original_; }
    QTextBrowser* resultView() const { return result_; }
    QPushButton* copyOriginalButton() const { return copyOriginal_; }
    QPushButton* copyResultButton() const { return copyResult_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* clearButton() const { return clear_; }
    // The confirmation Clear History shows, while it is open.
    QMessageBox* clearConfirmation() const { return confirmation_.data(); }

    // The entry shown on the right, if any.
    std::optional<HistoryEntry> currentEntry() const { return current_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void reload();
    void showCurrent();
    void renderDiff();
    void deleteCurrent();
    void askToClear();

    HistoryStore& store_;
    Pasteboard& pasteboard_;
    QLineEdit* search_;
    QTreeWidget* list_;
    QTextBrowser* original_;
    QTextBrowser* result_;
    QPushButton* copyOriginal_;
    QPushButton* copyResult_;
    QPushButton* delete_;
    QPushButton* clear_;
    // Guarded: it goes by itself once answered (and with the window).
    QPointer<QMessageBox> confirmation_;
    std::optional<HistoryEntry> current_;
};
