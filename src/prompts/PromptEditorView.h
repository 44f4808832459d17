#pragma once

#include "ui/Theme.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>

class EmojiSearchIndex;
class PromptEditorForm;
class PromptEditorListDelegate;
class PromptEditorListModel;
class PromptEditorModel;
class QLabel;
class QLineEdit;
class QListView;
class QSplitter;
class QStackedWidget;
class QToolButton;

// The prompt editor window: the sidebar (heading, new-prompt button, search, list of prompts,
// hint) and, beside it, the form of the selected prompt or the empty state. It shows the model
// and passes on what the user does; questions (unsaved edits, deleting) are asked in sheets
// that do not block the event loop.
class PromptEditorView final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize defaultSize{1100, 750};
    static constexpr QSize minimumWindowSize{900, 650};
    static constexpr QSize maximumWindowSize{1600, 1200};
    static constexpr int sidebarMinimumWidth = 250;
    static constexpr int sidebarIdealWidth = 300;
    static constexpr int sidebarMaximumWidth = 400;

    PromptEditorView(PromptEditorModel& model, EmojiSearchIndex& emojiIndex,
                     QWidget* parent = nullptr);
    ~PromptEditorView() override;

    PromptEditorModel& model() const { return model_; }
    QToolButton* newPromptButton() const { return newButton_; }
    QLineEdit* searchField() const { return searchField_; }
    QListView* promptList() const { return list_; }
    PromptEditorListModel* listModel() const { return listModel_; }
    PromptEditorForm* form() const { return form_; }
    QLabel* emptyStateLabel() const { return emptyLabel_; }
    // True when the form is shown, false for the empty state.
    bool isFormShown() const;
    // The question or confirmation that is open, null when none is.
    QMessageBox* openQuestion() const { return question_.data(); }

    // Brings the keyboard to the list (the selection moves with the arrow keys).
    void focusList();

signals:
    void recordingStarted();
    void recordingFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildSidebar();
    void refreshList();
    void refreshForm();
    void syncListSelection();
    void listSelectionChanged();
    void askAboutUnsavedEdits();
    void confirmDelete();
    void applyTheme();

    PromptEditorModel& model_;
    Theme theme_;
    QWidget* root_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QWidget* sidebar_ = nullptr;
    QLabel* heading_ = nullptr;
    QToolButton* newButton_ = nullptr;
    QWidget* searchBox_ = nullptr;
    QLabel* searchIcon_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QListView* list_ = nullptr;
    PromptEditorListModel* listModel_ = nullptr;
    PromptEditorListDelegate* delegate_ = nullptr;
    QLabel* hint_ = nullptr;
    QStackedWidget* detail_ = nullptr;
    PromptEditorForm* form_ = nullptr;
    QLabel* emptyLabel_ = nullptr;
    QPointer<QMessageBox> question_;
    bool syncing_ = false;
    bool applyingTheme_ = false;
    bool closeApproved_ = false;
    // The application is quitting: a close then goes ahead without a question (a refused close
    // would stop the quit).
    bool quitting_ = false;
};
