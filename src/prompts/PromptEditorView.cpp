#include "prompts/PromptEditorView.h"

#include "prompts/EmojiPicker.h"
#include "prompts/PromptEditorForm.h"
#include "prompts/PromptEditorListDelegate.h"
#include "prompts/PromptEditorListModel.h"
#include "prompts/PromptEditorModel.h"
#include "prompts/PromptsLog.h"
#include "ui/StyleColor.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QPixmap magnifierPixmap(const QColor& color, qreal ratio)
{
    const int side = 16;
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(QRectF(1.5, 1.5, 9.5, 9.5));
    painter.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
    return pixmap;
}

} // namespace

PromptEditorView::PromptEditorView(PromptEditorModel& model, EmojiSearchIndex& emojiIndex,
                                   QWidget* parent)
    : QWidget(parent, Qt::Window), model_(model), theme_(Theme::current())
{
    setWindowTitle(QStringLiteral("Prompt Editor"));
    setAccessibleName(QStringLiteral("Prompt Editor"));
    setMinimumSize(minimumWindowSize);
    setMaximumSize(maximumWindowSize);
    resize(defaultSize);

    form_ = new PromptEditorForm(emojiIndex, this);
    emptyLabel_ = new QLabel(QStringLiteral("Select a prompt to edit or create a new one."), this);
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyLabel_->setWordWrap(true);
    emptyLabel_->setAccessibleName(QStringLiteral("No prompt selected"));

    detail_ = new QStackedWidget(this);
    detail_->addWidget(form_);
    detail_->addWidget(emptyLabel_);

    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);
    splitter_->addWidget(buildSidebar());
    splitter_->addWidget(detail_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({sidebarIdealWidth, defaultSize.width() - sidebarIdealWidth});

    // The theme's colours go on this inner panel: the window itself keeps the application
    // palette, so it hears when the appearance changes (and its sheets follow the system).
    root_ = new QWidget(this);
    auto* rootLayout = new QHBoxLayout(root_);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->addWidget(splitter_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root_);

    connect(&model_, &PromptEditorModel::listChanged, this, &PromptEditorView::refreshList);
    connect(&model_, &PromptEditorModel::formChanged, this, &PromptEditorView::refreshForm);
    connect(&model_, &PromptEditorModel::conflictChanged, this,
            [this] { form_->setConflictText(model_.conflictText()); });
    connect(&model_, &PromptEditorModel::closeApproved, this, [this] {
        closeApproved_ = true;
        close();
    });

    connect(form_, &PromptEditorForm::titleEdited, &model_, &PromptEditorModel::setTitle);
    connect(form_, &PromptEditorForm::descriptionEdited, &model_,
            &PromptEditorModel::setDescription);
    connect(form_, &PromptEditorForm::iconChosen, &model_, &PromptEditorModel::setIcon);
    connect(form_, &PromptEditorForm::reviewToggled, &model_,
            &PromptEditorModel::setReviewBeforeReplacing);
    connect(form_, &PromptEditorForm::hotkeyCommitted, &model_, &PromptEditorModel::setHotkey);
    connect(form_, &PromptEditorForm::saveRequested, &model_, &PromptEditorModel::save);
    connect(form_, &PromptEditorForm::deleteRequested, this, &PromptEditorView::confirmDelete);
    connect(form_, &PromptEditorForm::recordingStarted, this, &PromptEditorView::recordingStarted);
    connect(form_, &PromptEditorForm::recordingFinished, this,
            &PromptEditorView::recordingFinished);

    applyTheme();
    refreshList();
    refreshForm();
}

PromptEditorView::~PromptEditorView() = default;

QWidget* PromptEditorView::buildSidebar()
{
    sidebar_ = new QWidget(this);
    sidebar_->setMinimumWidth(sidebarMinimumWidth);
    sidebar_->setMaximumWidth(sidebarMaximumWidth);

    heading_ = new QLabel(QStringLiteral("Prompts"), sidebar_);
    heading_->setAccessibleName(QStringLiteral("Prompts"));
    newButton_ = new QToolButton(sidebar_);
    newButton_->setText(QStringLiteral("+"));
    newButton_->setAccessibleName(QStringLiteral("New prompt"));
    newButton_->setToolTip(QStringLiteral("New prompt"));
    newButton_->setCursor(Qt::PointingHandCursor);
    newButton_->setAutoRaise(true);
    connect(newButton_, &QToolButton::clicked, this, [this] {
        if (model_.requestNewPrompt() == PromptEditorModel::Request::NeedsAnswer)
            askAboutUnsavedEdits();
        else
            form_->titleField()->setFocus(Qt::OtherFocusReason);
        if (model_.workingCopy() && !question_)
            form_->titleField()->selectAll();
    });

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(heading_);
    header->addStretch(1);
    header->addWidget(newButton_);

    searchBox_ = new QWidget(sidebar_);
    searchBox_->setObjectName(QStringLiteral("searchBox"));
    searchBox_->setAttribute(Qt::WA_StyledBackground);
    searchIcon_ = new QLabel(searchBox_);
    searchIcon_->setFixedSize(16, 16);
    searchField_ = new QLineEdit(searchBox_);
    searchField_->setPlaceholderText(QStringLiteral("Search prompts..."));
    searchField_->setAccessibleName(QStringLiteral("Search prompts"));
    searchField_->setFrame(false);
    searchField_->setClearButtonEnabled(true);
    searchField_->installEventFilter(this);
    auto* searchLayout = new QHBoxLayout(searchBox_);
    searchLayout->setContentsMargins(10, 6, 8, 6);
    searchLayout->setSpacing(6);
    searchLayout->addWidget(searchIcon_);
    searchLayout->addWidget(searchField_, 1);
    connect(searchField_, &QLineEdit::textChanged, &model_, &PromptEditorModel::setSearchText);

    listModel_ = new PromptEditorListModel(this);
    delegate_ = new PromptEditorListDelegate(this);
    list_ = new QListView(sidebar_);
    list_->setModel(listModel_);
    list_->setItemDelegate(delegate_);
    list_->setAccessibleName(QStringLiteral("Prompts"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->viewport()->setAutoFillBackground(false);
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &PromptEditorView::listSelectionChanged);

    hint_ = new QLabel(QStringLiteral("↑↓ Navigate with arrow keys"), sidebar_);
    hint_->setAccessibleName(QStringLiteral("Navigate with arrow keys"));

    auto* layout = new QVBoxLayout(sidebar_);
    // The outer padding, and half of it more at the top, leading and bottom edges.
    layout->setContentsMargins(24, 24, 16, 24);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addSpacing(16);
    layout->addWidget(searchBox_);
    layout->addSpacing(8);
    layout->addWidget(list_, 1);
    layout->addSpacing(4);
    layout->addWidget(hint_);
    return sidebar_;
}

bool PromptEditorView::isFormShown() const
{
    return detail_->currentWidget() == form_;
}

void PromptEditorView::focusList()
{
    list_->setFocus(Qt::OtherFocusReason);
}

void PromptEditorView::refreshList()
{
    listModel_->setPrompts(model_.filteredPrompts());
    if (searchField_->text() != model_.searchText())
        searchField_->setText(model_.searchText());
    syncListSelection();
}

void PromptEditorView::refreshForm()
{
    if (const std::optional<Prompt> prompt = model_.workingCopy()) {
        form_->setPrompt(*prompt);
        form_->setConflictText(model_.conflictText());
        detail_->setCurrentWidget(form_);
    } else {
        if (form_->emojiPicker())
            form_->emojiPicker()->hide();
        detail_->setCurrentWidget(emptyLabel_);
    }
    syncListSelection();
}

void PromptEditorView::syncListSelection()
{
    syncing_ = true;
    const std::optional<QUuid> selected = model_.selectedId();
    const int row = selected ? listModel_->rowOf(*selected) : -1;
    if (row >= 0) {
        const QModelIndex index = listModel_->index(row);
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        list_->scrollTo(index);
    } else {
        list_->selectionModel()->clearSelection();
        list_->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    }
    syncing_ = false;
}

void PromptEditorView::listSelectionChanged()
{
    if (syncing_)
        return;
    const QModelIndex current = list_->selectionModel()->currentIndex();
    const std::optional<QUuid> id = listModel_->idAt(current.isValid() ? current.row() : -1);
    if (!id)
        return;
    if (model_.requestSelect(id) == PromptEditorModel::Request::NeedsAnswer) {
        syncListSelection();
        // A click selects its row after announcing it as current: put the selection back once
        // the click is through, too.
        QMetaObject::invokeMethod(this, &PromptEditorView::syncListSelection, Qt::QueuedConnection);
        askAboutUnsavedEdits();
    }
}

void PromptEditorView::askAboutUnsavedEdits()
{
    if (question_)
        return;
    auto* box =
        new QMessageBox(QMessageBox::Question, windowTitle(), model_.pendingQuestion(),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->button(QMessageBox::Discard)->setText(QStringLiteral("Discard"));
    box->setDefaultButton(QMessageBox::Save);
    box->setEscapeButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::finished, this, [this, box] {
        PromptEditorModel::Answer answer = PromptEditorModel::Answer::Cancel;
        switch (box->standardButton(box->clickedButton())) {
        case QMessageBox::Save:
            answer = PromptEditorModel::Answer::Save;
            break;
        case QMessageBox::Discard:
            answer = PromptEditorModel::Answer::Discard;
            break;
        default:
            break;
        }
        question_ = nullptr;
        model_.answer(answer);
        syncListSelection();
    });
    question_ = box;
    box->open();
}

void PromptEditorView::confirmDelete()
{
    if (question_ || !model_.workingCopy())
        return;
    auto* box = new QMessageBox(this);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Delete Prompt"));
    box->setTextFormat(Qt::RichText);
    box->setText(QStringLiteral("<b>Delete Prompt</b>"));
    // Room for the message on two lines rather than five.
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 340px; }"));
    box->setInformativeText(QStringLiteral(
        "Are you sure you want to delete this prompt? This action cannot be undone."));
    QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        question_ = nullptr;
        if (box->clickedButton() == remove)
            model_.deleteSelected();
    });
    question_ = box;
    box->open();
}

void PromptEditorView::closeEvent(QCloseEvent* event)
{
    if (closeApproved_ || quitting_) {
        if (quitting_ && model_.hasUnsavedEdits())
            qCWarning(lcPrompts).noquote()
                << "⚠️ Quitting: unsaved edits of a prompt discarded";
        closeApproved_ = false;
        event->accept();
        return;
    }
    if (question_) {
        // The open question decides first.
        event->ignore();
        question_->raise();
        return;
    }
    if (model_.requestClose() == PromptEditorModel::Request::NeedsAnswer) {
        event->ignore();
        askAboutUnsavedEdits();
        return;
    }
    event->accept();
}

void PromptEditorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // While the window is open, it hears of a quit before it is asked to close.
    QCoreApplication::instance()->installEventFilter(this);
}

void PromptEditorView::hideEvent(QHideEvent* event)
{
    QCoreApplication::instance()->removeEventFilter(this);
    QWidget::hideEvent(event);
}

bool PromptEditorView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        quitting_ = true;
        // Another window may still refuse; then the quit is off and questions are asked again.
        QMetaObject::invokeMethod(
            this, [this] { quitting_ = false; }, Qt::QueuedConnection);
        return false;
    }
    // The arrow keys in the search field move through the list.
    if (watched == searchField_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
            const int count = listModel_->rowCount();
            if (count > 0) {
                const QModelIndex current = list_->selectionModel()->currentIndex();
                int row = current.isValid() ? current.row() : -1;
                row = key->key() == Qt::Key_Down ? std::min(row + 1, count - 1)
                                                 : std::max(row - 1, 0);
                list_->selectionModel()->setCurrentIndex(listModel_->index(row),
                                                         QItemSelectionModel::ClearAndSelect);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PromptEditorView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The application palette follows the light or dark appearance; so does the theme.
    if ((event->type() == QEvent::PaletteChange ||
         event->type() == QEvent::ApplicationPaletteChange) &&
        !applyingTheme_)
        applyTheme();
}

void PromptEditorView::applyTheme()
{
    applyingTheme_ = true;
    theme_ = Theme::current();
    const Theme& theme = theme_;

    QPalette colors = QApplication::palette();
    colors.setColor(QPalette::Window, theme.background());
    colors.setColor(QPalette::WindowText, theme.primaryText());
    colors.setColor(QPalette::Base, theme.background());
    colors.setColor(QPalette::Text, theme.primaryText());
    colors.setColor(QPalette::PlaceholderText, theme.secondaryText());
    root_->setPalette(colors);
    root_->setAutoFillBackground(true);

    QColor line = theme.secondaryText();
    line.setAlphaF(0.2f);
    splitter_->setStyleSheet(
        QStringLiteral("QSplitter::handle { background: %1; }").arg(StyleColor::css(line)));

    heading_->setFont(theme.title1());
    heading_->setStyleSheet(QStringLiteral("color: %1;").arg(StyleColor::css(theme.primaryText())));
    QFont plus = theme.title1();
    plus.setWeight(QFont::Normal);
    newButton_->setFont(plus);
    newButton_->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: transparent; border: none;"
                       " padding: 0 4px; font-size: %2pt; }"
                       " QToolButton:hover { color: %3; }")
            .arg(StyleColor::css(theme.primaryText()))
            .arg(plus.pointSizeF())
            .arg(StyleColor::css(theme.secondaryText())));

    searchBox_->setStyleSheet(QStringLiteral("#searchBox { background: %1; border-radius: %2px; }")
                                  .arg(StyleColor::css(theme.cardBackground()))
                                  .arg(int(theme.cornerRadius()) - 4));
    searchField_->setFont(theme.body());
    searchField_->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
            .arg(StyleColor::css(theme.primaryText())));
    searchIcon_->setPixmap(magnifierPixmap(theme.secondaryText(), devicePixelRatioF()));

    delegate_->setTheme(theme_);
    list_->viewport()->update();

    hint_->setFont(theme.caption());
    hint_->setStyleSheet(QStringLiteral("color: %1;").arg(StyleColor::css(theme.secondaryText())));

    // The platform's second title size.
    QFont emptyFont = theme.title1();
    emptyFont.setPointSizeF(17);
    emptyFont.setWeight(QFont::Normal);
    emptyLabel_->setFont(emptyFont);
    emptyLabel_->setStyleSheet(
        QStringLiteral("color: %1;").arg(StyleColor::css(theme.secondaryText())));

    form_->applyTheme(theme);
    applyingTheme_ = false;
}
