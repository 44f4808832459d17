#include "history/HistoryWindow.h"

#include "history/HistoryDiffStyle.h"
#include "history/HistoryStore.h"
#include "history/WordDiff.h"
#include "platform/Pasteboard.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int idRole = Qt::UserRole;
constexpr int resultPreviewLength = 80;

QString runName(const HistoryEntry& entry)
{
    switch (entry.kind) {
    case HistoryEntry::Kind::correction:
        return QStringLiteral("Correction");
    case HistoryEntry::Kind::prompt:
        return entry.promptTitle.isEmpty() ? QStringLiteral("Prompt") : entry.promptTitle;
    case HistoryEntry::Kind::dictation:
        return QStringLiteral("Dictation");
    }
    return QString();
}

QString preview(const QString& text)
{
    const QString line = text.simplified();
    return line.size() <= resultPreviewLength
               ? line
               : line.left(resultPreviewLength - 1).trimmed() + QChar(0x2026);
}

// A text pane with its title above it and its copy button below.
QVBoxLayout* sideColumn(const QString& title, QTextBrowser* view, QPushButton* copy)
{
    auto* column = new QVBoxLayout;
    auto* label = new QLabel(title);
    label->setBuddy(view);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    column->addWidget(label);
    column->addWidget(view, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(copy);
    column->addLayout(buttons);
    return column;
}

} // namespace

HistoryWindow::HistoryWindow(HistoryStore& store, Pasteboard& pasteboard, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store), pasteboard_(pasteboard),
      search_(new QLineEdit(this)), list_(new QTreeWidget(this)), original_(new QTextBrowser(this)),
      result_(new QTextBrowser(this)),
      copyOriginal_(new QPushButton(QStringLiteral("Copy Original"), this)),
      copyResult_(new QPushButton(QStringLiteral("Copy Result"), this)),
      delete_(new QPushButton(QStringLiteral("Delete"), this)),
      clear_(new QPushButton(QStringLiteral("Clear History"), this))
{
    setWindowTitle(QStringLiteral("History"));
    resize(900, 640);

    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setClearButtonEnabled(true);
    search_->setAccessibleName(QStringLiteral("Search the history"));
    search_->installEventFilter(this);

    list_->setColumnCount(4);
    list_->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Run"),
                            QStringLiteral("Application"), QStringLiteral("Result")});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->header()->setStretchLastSection(true);
    list_->setAccessibleName(QStringLiteral("Recorded runs"));

    for (QTextBrowser* view : {original_, result_}) {
        view->setOpenLinks(false);
        view->setUndoRedoEnabled(false);
    }
    original_->setAccessibleName(QStringLiteral("Original"));
    result_->setAccessibleName(QStringLiteral("Result"));

    auto* sides = new QWidget;
    auto* sidesLayout = new QHBoxLayout(sides);
    sidesLayout->setContentsMargins(0, 0, 0, 0);
    sidesLayout->addLayout(sideColumn(QStringLiteral("Original"), original_, copyOriginal_), 1);
    sidesLayout->addLayout(sideColumn(QStringLiteral("Result"), result_, copyResult_), 1);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(list_);
    splitter->addWidget(sides);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(delete_);
    bottom->addStretch(1);
    bottom->addWidget(clear_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(search_);
    layout->addWidget(splitter, 1);
    layout->addLayout(bottom);

    connect(search_, &QLineEdit::textChanged, this, &HistoryWindow::reload);
    connect(list_, &QTreeWidget::currentItemChanged, this, &HistoryWindow::showCurrent);
    connect(copyOriginal_, &QPushButton::clicked, this, [this] {
        if (current_)
            pasteboard_.setText(current_->original);
    });
    connect(copyResult_, &QPushButton::clicked, this, [this] {
        if (current_)
            pasteboard_.setText(current_->result);
    });
    connect(delete_, &QPushButton::clicked, this, &HistoryWindow::deleteCurrent);
    connect(clear_, &QPushButton::clicked, this, &HistoryWindow::askToClear);
    connect(&store_, &HistoryStore::changed, this, &HistoryWindow::reload);

    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);
    auto* deleteKey = new QShortcut(QKeySequence::Delete, list_);
    deleteKey->setContext(Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, &HistoryWindow::deleteCurrent);

    reload();
    search_->setFocus();
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::reload()
{
    const qint64 shownId = current_ ? current_->id : 0; // ids start at 1
    const int shownRow =
        list_->currentItem() ? list_->indexOfTopLevelItem(list_->currentItem()) : 0;

    const QList<HistoryEntry> entries = store_.entries(search_->text());
    const QSignalBlocker blocker(list_);
    list_->clear();
    QTreeWidgetItem* again = nullptr;
    const QLocale locale;
    for (const HistoryEntry& entry : entries) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, locale.toString(entry.time, QLocale::ShortFormat));
        item->setText(1, runName(entry));
        item->setText(2, entry.application);
        item->setText(3, preview(entry.result));
        item->setToolTip(3, preview(entry.result));
        item->setData(0, idRole, entry.id);
        if (entry.id == shownId)
            again = item;
    }
    for (int column = 0; column < 3; ++column)
        list_->resizeColumnToContents(column);

    // The same entry stays chosen; when it went, the one now in its place (the next older).
    if (!again && list_->topLevelItemCount() > 0)
        again = list_->topLevelItem(std::min(shownRow, list_->topLevelItemCount() - 1));
    list_->setCurrentItem(again);
    if (again)
        again->setSelected(true);
    clear_->setEnabled(store_.newest().has_value());
    showCurrent();
}

void HistoryWindow::showCurrent()
{
    const QTreeWidgetItem* item = list_->currentItem();
    current_ = item ? store_.entry(item->data(0, idRole).toLongLong()) : std::nullopt;
    for (QPushButton* button : {copyOriginal_, copyResult_, delete_})
        button->setEnabled(current_.has_value());
    copyOriginal_->setEnabled(current_ && !current_->original.isEmpty());
    renderDiff();
}

void HistoryWindow::renderDiff()
{
    const Theme theme = Theme::forAppearance(Theme::isDarkAppearance(palette()));
    if (!current_) {
        original_->clear();
        result_->clear();
        original_->setPlaceholderText(QString());
        return;
    }
    // A dictation has no original: its transcript is shown as it is, not as all added.
    const QList<WordDiff::Segment> segments =
        current_->kind == HistoryEntry::Kind::dictation
            ? QList<WordDiff::Segment>{{WordDiff::Segment::same, current_->result}}
            : WordDiff::compare(current_->original, current_->result);
    original_->setPlaceholderText(current_->kind == HistoryEntry::Kind::dictation
                                      ? QStringLiteral("Dictated: there is no original text.")
                                      : QString());
    if (current_->original.isEmpty())
        original_->clear();
    else
        HistoryDiffStyle::render(*original_->document(), segments, HistoryDiffStyle::Side::original,
                                 theme);
    HistoryDiffStyle::render(*result_->document(), segments, HistoryDiffStyle::Side::result, theme);
}

void HistoryWindow::deleteCurrent()
{
    if (current_)
        store_.remove(current_->id);
}

void HistoryWindow::askToClear()
{
    if (confirmation_) {
        confirmation_->raise();
        return;
    }
    confirmation_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Clear History"),
                                    QStringLiteral("Remove every recorded run from the history?"),
                                    QMessageBox::Cancel, this);
    confirmation_->setInformativeText(
        QStringLiteral("Their texts and recordings are deleted. This cannot be undone."));
    QPushButton* confirm =
        confirmation_->addButton(QStringLiteral("Clear History"), QMessageBox::DestructiveRole);
    confirmation_->setDefaultButton(QMessageBox::Cancel);
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    connect(confirmation_, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* b) {
        if (b == confirm)
            store_.clear();
    });
    confirmation_->open();
}

bool HistoryWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
            key == Qt::Key_PageDown) {
            QApplication::sendEvent(list_, event);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HistoryWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        renderDiff();
}
