#include "prompts/EmojiPicker.h"

#include "prompts/EmojiListModel.h"
#include "prompts/EmojiPickerDelegate.h"
#include "prompts/EmojiSearchIndex.h"
#include "ui/StyleColor.h"
#include "ui/Theme.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int padding = 12;
constexpr int spacing = 8;
constexpr int anchorGap = 4;
constexpr int gridCell = EmojiPickerDelegate::cellSize + EmojiPickerDelegate::cellSpacing;

} // namespace

EmojiPicker::EmojiPicker(EmojiSearchIndex& index, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), index_(index)
{
    setFixedSize(pickerWidth, pickerHeight);
    setAccessibleName(tr("Emoji"));

    searchField_ = new QLineEdit(this);
    searchField_->setPlaceholderText(QStringLiteral("Search emojis"));
    searchField_->setClearButtonEnabled(true);
    searchField_->installEventFilter(this);

    model_ = new EmojiListModel(this);
    delegate_ = new EmojiPickerDelegate(this);

    // Icon mode lays the rows out as a wrapping grid and paints only the visible cells.
    grid_ = new QListView(this);
    grid_->setViewMode(QListView::IconMode);
    grid_->setFlow(QListView::LeftToRight);
    grid_->setWrapping(true);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setMovement(QListView::Static);
    grid_->setUniformItemSizes(true);
    grid_->setGridSize(QSize(gridCell, gridCell));
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    grid_->verticalScrollBar()->setSingleStep(gridCell / 2);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setFrameShape(QFrame::NoFrame);
    grid_->setMouseTracking(true);
    // The layout wraps a cell that would end on the last pixel: one pixel to spare.
    grid_->setFixedWidth(columns * gridCell + 1);
    grid_->setModel(model_);
    grid_->setItemDelegate(delegate_);
    grid_->installEventFilter(this);
    grid_->viewport()->setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding - gridCell / 2 + spacing);
    layout->setSpacing(spacing);
    layout->addWidget(searchField_);
    layout->addWidget(grid_, 1, Qt::AlignHCenter);

    connect(searchField_, &QLineEdit::textChanged, this, &EmojiPicker::refresh);
    connect(grid_, &QListView::clicked, this, &EmojiPicker::choose);
    connect(grid_, &QListView::activated, this, &EmojiPicker::choose);
    connect(&index_, &EmojiSearchIndex::ready, this, &EmojiPicker::refresh);

    applyTheme();
    refresh();
}

void EmojiPicker::popup(QWidget* anchor, const QString& currentIcon)
{
    searchField_->clear();
    model_->setCurrentIcon(currentIcon);
    applyTheme();
    refresh();

    QScreen* screen = anchor ? anchor->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    QPoint position;
    if (anchor) {
        const QRect bounds(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        position = {bounds.center().x() - width() / 2, bounds.bottom() + 1 + anchorGap};
        if (position.y() + height() > available.bottom() + 1 &&
            bounds.top() - anchorGap - height() >= available.top())
            position.setY(bounds.top() - anchorGap - height());
    } else {
        position = available.center() - QPoint(width() / 2, height() / 2);
    }
    position.setX(std::clamp(position.x(), available.left(),
                             std::max(available.left(), available.right() + 1 - width())));
    position.setY(std::clamp(position.y(), available.top(),
                             std::max(available.top(), available.bottom() + 1 - height())));
    move(position);
    show();
    searchField_->setFocus(Qt::PopupFocusReason);

    // Start at the current icon, for the eye and for the arrow keys.
    const int row = static_cast<int>(model_->symbols().indexOf(currentIcon));
    if (row >= 0) {
        const QModelIndex current = model_->index(row);
        grid_->setCurrentIndex(current);
        grid_->scrollTo(current, QAbstractItemView::PositionAtCenter);
    }
}

void EmojiPicker::refresh()
{
    if (!index_.isReady()) {
        model_->setSymbols({});
        return;
    }
    const QStringList shown = index_.filteredEmojis(searchField_->text());
    if (shown == model_->symbols())
        return;
    model_->setSymbols(shown);
    grid_->scrollToTop();
}

void EmojiPicker::choose(const QModelIndex& index)
{
    if (!index.isValid() || !isVisible())
        return;
    const QString symbol = index.data(Qt::DisplayRole).toString();
    model_->setCurrentIcon(symbol);
    close();
    emit emojiChosen(symbol);
}

bool EmojiPicker::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == searchField_) {
        switch (key->key()) {
        case Qt::Key_Down:
        case Qt::Key_PageDown:
        case Qt::Key_Tab:
            // Into the grid, at its first cell unless one is current already.
            if (model_->rowCount() > 0) {
                if (!grid_->currentIndex().isValid())
                    grid_->setCurrentIndex(model_->index(0));
                grid_->selectionModel()->select(grid_->currentIndex(),
                                                QItemSelectionModel::ClearAndSelect);
                grid_->setFocus(Qt::TabFocusReason);
            }
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // A search that found something picks its first result.
            const bool matched = !searchField_->text().trimmed().isEmpty() &&
                                 model_->rowCount() < index_.symbols().size();
            if (matched)
                choose(model_->index(0));
            return true;
        }
        default:
            break;
        }
    } else if (watched == grid_) {
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            choose(grid_->currentIndex());
            return true;
        }
        // Up from the top row goes back to the search field; typing searches.
        if (key->key() == Qt::Key_Up && grid_->currentIndex().row() < columns) {
            searchField_->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (!key->text().isEmpty() && key->text().at(0).isPrint() &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            searchField_->setFocus(Qt::OtherFocusReason);
            searchField_->insert(key->text());
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void EmojiPicker::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void EmojiPicker::changeEvent(QEvent* event)
{
    // The application palette follows the light or dark appearance; so does the theme.
    if ((event->type() == QEvent::PaletteChange ||
         event->type() == QEvent::ApplicationPaletteChange) &&
        !applyingTheme_)
        applyTheme();
    QFrame::changeEvent(event);
}

void EmojiPicker::applyTheme()
{
    applyingTheme_ = true;
    const Theme theme = Theme::current();
    border_ = StyleColor::withAlpha(theme.secondaryText(), 0.25);

    QPalette colors = palette();
    colors.setColor(QPalette::Window, theme.cardBackground());
    colors.setColor(QPalette::Base, theme.background());
    colors.setColor(QPalette::Text, theme.primaryText());
    colors.setColor(QPalette::WindowText, theme.primaryText());
    colors.setColor(QPalette::PlaceholderText, theme.secondaryText());
    colors.setColor(QPalette::Highlight, StyleColor::withAlpha(theme.accent(), 0.25));
    colors.setColor(QPalette::HighlightedText, theme.primaryText());
    setPalette(colors);

    // The shape through a style sheet, the text colours through the palette set after it (so
    // the placeholder keeps the theme's secondary colour).
    searchField_->setFont(theme.body());
    searchField_->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 6px;"
                       " padding: 4px 8px; selection-background-color: %3;"
                       " selection-color: %4; }"
                       "QLineEdit:focus { border-color: %3; }")
            .arg(StyleColor::css(theme.background()),
                 StyleColor::css(StyleColor::withAlpha(theme.secondaryText(), 0.3)),
                 StyleColor::css(theme.accent()), StyleColor::css(theme.accentText())));
    QPalette field = colors;
    field.setColor(QPalette::Text, theme.primaryText());
    field.setColor(QPalette::PlaceholderText, theme.secondaryText());
    searchField_->setPalette(field);
    grid_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    delegate_->setColors(
        {theme.accent(), StyleColor::withAlpha(theme.secondaryText(), 0.12), theme.primaryText()});
    grid_->viewport()->update();
    update();
    applyingTheme_ = false;
}

void EmojiPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(border_);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
