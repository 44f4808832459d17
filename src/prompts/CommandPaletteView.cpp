#include "prompts/CommandPaletteView.h"

#include "prompts/PromptsLog.h"
#include "ui/SpinningArc.h"
#include "ui/StyleColor.h"
#include "ui/Theme.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int outerMargin = 12;
constexpr int searchHeight = 32;
constexpr int searchTextInset = 8;
constexpr int listGap = 8;
constexpr int listSideInset = 4;
constexpr int hintHeight = 16;
constexpr int rowInsetX = 8;
constexpr int rowInsetY = 2;
constexpr int iconInset = 12;
constexpr int iconSize = 16;
constexpr int iconTitleGap = 10;
constexpr int iconOverhang = 8;
constexpr int capsuleHeight = 36;
constexpr int capsuleSideMin = 16;
constexpr int capsuleTextInset = 12;
constexpr int spinnerSize = 36;
constexpr double spinnerLineWidth = 3;
constexpr double spinnerBorderWidth = 2;
constexpr double panelBorderWidth = 2;
constexpr double panelRadiusFactor = 1.5;

// Without blending a colour meant to be seen through is drawn as it is, fully covering.
QColor opaqueUnless(bool translucent, QColor color)
{
    if (!translucent)
        color.setAlphaF(1.0f);
    return color;
}

// The panel is laid out in device-independent pixels, and its type sizes are meant in the same
// unit: a 14-point theme font is 14 pixels high here, whatever the screen's DPI.
QFont paletteFont(QFont font)
{
    font.setPixelSize(qRound(font.pointSizeF()));
    return font;
}

} // namespace

CommandPaletteView::CommandPaletteView(std::function<bool()> isDark, QWidget* parent)
    : QWidget(parent), isDark_(std::move(isDark))
{
    setFixedSize(paletteWidth, paletteHeight);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);

    searchField_ = new QLineEdit(this);
    searchField_->setFrame(false);
    searchField_->setAttribute(Qt::WA_MacShowFocusRect, false);
    searchField_->setGeometry(
        searchContainerRect().adjusted(searchTextInset, 0, -searchTextInset, 0));
    searchField_->installEventFilter(this);
    setFocusProxy(searchField_);
    connect(searchField_, &QLineEdit::textChanged, this, &CommandPaletteView::searchTextChanged);

    spinnerTimer_.setInterval(SpinningArc::frameIntervalMs);
    connect(&spinnerTimer_, &QTimer::timeout, this, &CommandPaletteView::spinnerTick);

    applyTheme();
    searchField_->setPlaceholderText(state_.placeholderText());
}

CommandPaletteView::~CommandPaletteView() = default;

// --- Rows and selection --------------------------------------------------------------------

void CommandPaletteView::setCommandOptions(QList<CommandOption> options)
{
    state_.setCommandOptions(std::move(options));
    iconCache_.clear();
    scroll_ = 0;
    stateChanged();
    qCDebug(lcPrompts) << "Palette rows:" << state_.commandOptions().size();
}

void CommandPaletteView::resetSearch()
{
    if (searchField_->text().isEmpty())
        state_.setQuery(QString()); // no textChanged: reset the selection here
    else
        searchField_->clear();
    scroll_ = 0;
    stateChanged();
}

void CommandPaletteView::focusSearchField()
{
    searchField_->setFocus(Qt::ActiveWindowFocusReason);
    searchField_->selectAll();
}

void CommandPaletteView::searchTextChanged(const QString& text)
{
    state_.setQuery(text);
    scroll_ = 0;
    stateChanged();
}

void CommandPaletteView::stateChanged()
{
    const QString placeholder = state_.placeholderText();
    if (searchField_->placeholderText() != placeholder)
        searchField_->setPlaceholderText(placeholder);
    update();
}

void CommandPaletteView::moveSelection(int step)
{
    if (!state_.moveSelection(step)) {
        qCDebug(lcPrompts) << "Nothing to navigate";
        return;
    }
    ensureSelectionVisible();
    update();
}

void CommandPaletteView::executeSelectedCommand()
{
    const std::optional<CommandOption> option = state_.commandToExecute();
    if (!option) {
        qCDebug(lcPrompts) << "Return with neither a row nor a prompt: nothing to do";
        return;
    }
    emit commandSelected(*option);
}

int CommandPaletteView::maxScroll() const
{
    const int content = static_cast<int>(state_.filteredOptions().size()) * rowHeight;
    return std::max(0, content - listRect().height());
}

void CommandPaletteView::ensureSelectionVisible()
{
    const int top = state_.selectedIndex() * rowHeight;
    const int height = listRect().height();
    if (top < scroll_)
        scroll_ = top;
    else if (top + rowHeight > scroll_ + height)
        scroll_ = top + rowHeight - height;
    scroll_ = std::clamp(scroll_, 0, maxScroll());
}

// --- Geometry ------------------------------------------------------------------------------

QRect CommandPaletteView::searchContainerRect() const
{
    return QRect(outerMargin, outerMargin, width() - 2 * outerMargin, searchHeight);
}

QRect CommandPaletteView::hintRect() const
{
    return QRect(outerMargin, height() - outerMargin - hintHeight, width() - 2 * outerMargin,
                 hintHeight);
}

QRect CommandPaletteView::listRect() const
{
    const int top = searchContainerRect().bottom() + 1 + listGap;
    const int bottom = hintRect().top() - listGap;
    return QRect(listSideInset, top, width() - 2 * listSideInset, bottom - top);
}

QRect CommandPaletteView::spinnerRect() const
{
    return QRect((width() - spinnerSize) / 2, (height() - spinnerSize) / 2, spinnerSize,
                 spinnerSize);
}

QRect CommandPaletteView::rowRect(int filteredIndex) const
{
    if (filteredIndex < 0 || filteredIndex >= state_.filteredOptions().size())
        return QRect();
    const QRect list = listRect();
    const QRect row(list.left(), list.top() + filteredIndex * rowHeight - scroll_, list.width(),
                    rowHeight);
    return row.intersected(list);
}

QPainterPath CommandPaletteView::panelPath() const
{
    QPainterPath path;
    const double radius = Theme::current().cornerRadius() * panelRadiusFactor;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    return path;
}

// --- Input ---------------------------------------------------------------------------------

bool CommandPaletteView::handlePaletteKey(const QKeyEvent* event)
{
    // Handled alike whatever modifiers are held.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        executeSelectedCommand();
        return true;
    case Qt::Key_Escape:
        qCDebug(lcPrompts) << "Escape: dismissing the palette";
        emit dismissRequested();
        return true;
    case Qt::Key_Down:
    case Qt::Key_Tab:
        moveSelection(+1);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Backtab:
        moveSelection(-1);
        return true;
    default:
        return false;
    }
}

bool CommandPaletteView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == searchField_) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (handlePaletteKey(static_cast<QKeyEvent*>(event)))
                return true;
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            update(searchContainerRect().adjusted(-4, -4, 4, 6));
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CommandPaletteView::keyPressEvent(QKeyEvent* event)
{
    // Keys the search field leaves alone arrive here as well.
    if (!handlePaletteKey(event))
        QWidget::keyPressEvent(event);
}

void CommandPaletteView::mousePressEvent(QMouseEvent* event)
{
    const QPointF position = event->position();
    if (!panelPath().contains(position)) {
        // The transparent corners belong to the window but not to the panel.
        emit dismissRequested();
        return;
    }
    const QRect list = listRect();
    if (list.contains(position.toPoint())) {
        const int index = (static_cast<int>(position.y()) - list.top() + scroll_) / rowHeight;
        if (state_.select(index))
            update();
    }
    searchField_->setFocus(Qt::MouseFocusReason);
}

void CommandPaletteView::wheelEvent(QWheelEvent* event)
{
    const int delta = event->pixelDelta().isNull() ? event->angleDelta().y() * rowHeight / 120
                                                   : event->pixelDelta().y();
    const int scroll = std::clamp(scroll_ - delta, 0, maxScroll());
    if (scroll != scroll_) {
        scroll_ = scroll;
        update(listRect());
    }
    event->accept();
}

// --- Spinner -------------------------------------------------------------------------------

void CommandPaletteView::setProcessing(bool processing)
{
    if (processing_ == processing)
        return;
    processing_ = processing;
    updateSpinnerTimer();
    update();
}

void CommandPaletteView::updateSpinnerTimer()
{
    const bool animate = processing_ && isVisible();
    if (animate && !spinnerTimer_.isActive())
        spinnerTimer_.start();
    else if (!animate && spinnerTimer_.isActive())
        spinnerTimer_.stop();
}

void CommandPaletteView::spinnerTick()
{
    if (!processing_)
        return;
    spinnerAngle_ = SpinningArc::advanced(spinnerAngle_);
    update(spinnerRect());
}

void CommandPaletteView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyTheme();
    updateSpinnerTimer();
}

void CommandPaletteView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateSpinnerTimer();
}

// --- Appearance ----------------------------------------------------------------------------

void CommandPaletteView::setTranslucent(bool translucent)
{
    translucent_ = translucent;
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    if (translucent)
        clearMask();
    else
        setMask(QRegion(panelPath().toFillPolygon().toPolygon()));
    update();
}

void CommandPaletteView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!translucent_)
        setMask(QRegion(panelPath().toFillPolygon().toPolygon()));
}

void CommandPaletteView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyTheme();
}

bool CommandPaletteView::darkAppearance() const
{
    return isDark_ ? isDark_() : Theme::isDarkAppearance();
}

void CommandPaletteView::applyTheme()
{
    const Theme theme = Theme::forAppearance(darkAppearance());
    QPalette palette = searchField_->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, Qt::transparent);
        palette.setColor(group, QPalette::Text, theme.primaryText());
        palette.setColor(group, QPalette::PlaceholderText, theme.secondaryText());
        palette.setColor(group, QPalette::Highlight, theme.accent());
        palette.setColor(group, QPalette::HighlightedText, theme.accentText());
    }
    searchField_->setPalette(palette);
    searchField_->setFont(paletteFont(theme.body()));
    update();
}

// --- Painting ------------------------------------------------------------------------------

void CommandPaletteView::paintEvent(QPaintEvent*)
{
    const bool dark = darkAppearance();
    const Theme theme = Theme::forAppearance(dark);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (translucent_) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        // The window's mask follows the outline only to the pixel: the soft edge of the panel is
        // blended with its own colour rather than with whatever the window held before.
        painter.fillRect(rect(), theme.background());
    }

    paintPanel(painter, theme, dark);
    paintSearchContainer(painter, theme, dark);
    if (state_.isPromptMode())
        paintCapsule(painter, theme);
    else
        paintRows(painter, theme);

    painter.setFont(paletteFont(theme.caption()));
    painter.setPen(theme.secondaryText());
    painter.drawText(hintRect(), Qt::AlignCenter, state_.hintText());

    if (processing_)
        paintSpinner(painter, theme);
}

void CommandPaletteView::paintPanel(QPainter& painter, const Theme& theme, bool dark) const
{
    const double radius = theme.cornerRadius() * panelRadiusFactor;
    const QRectF panel = QRectF(rect());
    QPainterPath path;
    path.addRoundedRect(panel, radius, radius);
    // Nothing blurs what lies beneath the window, so the panel's base is nearly opaque in both
    // appearances; the light one adds its soft diagonal gradient, top left to bottom right.
    painter.fillPath(path,
                     opaqueUnless(translucent_, StyleColor::withAlpha(theme.background(), 0.95)));
    if (!dark) {
        QLinearGradient gradient(panel.topLeft(), panel.bottomRight());
        gradient.setColorAt(0, StyleColor::withAlpha(colorFromHex("#FFFFFF"), 0.9));
        gradient.setColorAt(1, StyleColor::withAlpha(colorFromHex("#F8F8F8"), 0.7));
        painter.fillPath(path, gradient);
    }

    // The border lies inside the panel's outline.
    const double inset = panelBorderWidth / 2;
    QPen border(StyleColor::withAlpha(theme.accent(), 0.5), panelBorderWidth);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(panel.adjusted(inset, inset, -inset, -inset), radius - inset,
                            radius - inset);
}

void CommandPaletteView::paintSearchContainer(QPainter& painter, const Theme& theme,
                                              bool dark) const
{
    const QRectF container = QRectF(searchContainerRect());
    const double radius = theme.cornerRadius();

    if (searchField_->hasFocus()) {
        // A soft shadow below the field while it has the keyboard.
        for (int step = 3; step >= 1; --step) {
            QPainterPath glow;
            glow.addRoundedRect(container.translated(0, 2).adjusted(-step, -step + 1, step, step),
                                radius + step, radius + step);
            painter.fillPath(glow, QColor(0, 0, 0, 14));
        }
    }

    QLinearGradient gradient(container.topLeft(), container.topRight());
    if (dark) {
        gradient.setColorAt(
            0, opaqueUnless(translucent_, StyleColor::withAlpha(colorFromHex("#2C2C2C"), 0.95)));
        gradient.setColorAt(
            1, opaqueUnless(translucent_, StyleColor::withAlpha(colorFromHex("#3A3A3A"), 0.85)));
    } else {
        gradient.setColorAt(
            0, opaqueUnless(translucent_, StyleColor::withAlpha(colorFromHex("#F2F2F7"), 0.95)));
        gradient.setColorAt(
            1, opaqueUnless(translucent_, StyleColor::withAlpha(colorFromHex("#E5E5EA"), 0.85)));
    }
    QPainterPath path;
    path.addRoundedRect(container, radius, radius);
    painter.fillPath(path, gradient);

    // One device pixel wide.
    const double line = 1.0 / devicePixelRatioF();
    painter.setPen(QPen(theme.secondaryText(), line));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(container.adjusted(line / 2, line / 2, -line / 2, -line / 2), radius,
                            radius);
}

void CommandPaletteView::paintRows(QPainter& painter, const Theme& theme) const
{
    const QRect list = listRect();
    const QList<CommandOption>& options = state_.filteredOptions();
    if (options.isEmpty())
        return;

    painter.save();
    painter.setClipRect(list);
    const int first = scroll_ / rowHeight;
    const int last =
        std::min<int>(static_cast<int>(options.size()) - 1, (scroll_ + list.height()) / rowHeight);
    const QFont font = paletteFont(theme.body());
    const QFontMetrics metrics(font);
    painter.setFont(font);
    for (int i = first; i <= last; ++i) {
        const QRect row(list.left(), list.top() + i * rowHeight - scroll_, list.width(), rowHeight);
        const QRectF container = QRectF(row).adjusted(rowInsetX, rowInsetY, -rowInsetX, -rowInsetY);
        const bool selected = i == state_.selectedIndex();
        if (selected) {
            const double radius = container.height() / 2;
            QPainterPath capsule;
            capsule.addRoundedRect(container, radius, radius);
            painter.fillPath(capsule, theme.accent());
        }
        const QColor textColor = selected ? theme.accentText() : theme.primaryText();
        painter.setPen(textColor);

        const CommandOption& option = options.at(i);
        // The icon is centred on its 16-point cell; a wide emoji may overhang it.
        const QRectF iconCell(container.left() + iconInset, container.center().y() - iconSize / 2.0,
                              iconSize, iconSize);
        const QRectF iconArea =
            iconCell.adjusted(-iconOverhang, -iconOverhang, iconOverhang, iconOverhang);
        painter.drawPixmap(iconArea.topLeft(), iconPixmap(option.icon, font, textColor));

        const double titleLeft = iconCell.right() + iconTitleGap;
        const QRectF titleRect(titleLeft, container.top(),
                               container.right() - iconInset - titleLeft, container.height());
        painter.drawText(
            titleRect, Qt::AlignVCenter | Qt::AlignLeft,
            metrics.elidedText(option.title, Qt::ElideRight, static_cast<int>(titleRect.width())));
    }

    // A slim indicator of the scroll position when the rows do not all fit.
    const int content = static_cast<int>(options.size()) * rowHeight;
    if (content > list.height()) {
        const double trackTop = list.top() + 2;
        const double trackHeight = list.height() - 4;
        const double thumbHeight = std::max(20.0, trackHeight * list.height() / content);
        const double thumbTop =
            trackTop + (trackHeight - thumbHeight) * scroll_ / std::max(1, maxScroll());
        QPainterPath thumb;
        thumb.addRoundedRect(QRectF(list.right() - 4, thumbTop, 3, thumbHeight), 1.5, 1.5);
        painter.fillPath(thumb, StyleColor::withAlpha(theme.secondaryText(), 0.5));
    }
    painter.restore();
}

QPixmap CommandPaletteView::iconPixmap(const QString& icon, const QFont& font,
                                       const QColor& color) const
{
    return iconCache_.pixmap(icon, font, color, iconSize + 2 * iconOverhang, devicePixelRatioF());
}

void CommandPaletteView::paintCapsule(QPainter& painter, const Theme& theme) const
{
    const QRect list = listRect();
    const QFont font = paletteFont(theme.caption());
    const QFontMetrics metrics(font);
    const int maxWidth = list.width() - 2 * capsuleSideMin;
    const QString text =
        metrics.elidedText(state_.capsuleText(), Qt::ElideRight, maxWidth - 2 * capsuleTextInset);
    const int width = std::min(maxWidth, metrics.horizontalAdvance(text) + 2 * capsuleTextInset);
    const QRectF capsule(list.left() + (list.width() - width) / 2.0,
                         list.top() + (list.height() - capsuleHeight) / 2.0, width, capsuleHeight);

    QPainterPath path;
    path.addRoundedRect(capsule, capsuleHeight / 2.0, capsuleHeight / 2.0);
    painter.fillPath(path, theme.accent());
    painter.setFont(font);
    painter.setPen(theme.accentText());
    painter.drawText(capsule, Qt::AlignCenter, text);
}

void CommandPaletteView::paintSpinner(QPainter& painter, const Theme& theme) const
{
    const QRectF area = QRectF(spinnerRect());
    const double borderInset = spinnerBorderWidth / 2;
    // Filled with the panel's colour: the arc would be lost over the row texts beneath it.
    painter.setBrush(theme.background());
    painter.setPen(QPen(Qt::black, spinnerBorderWidth));
    painter.drawEllipse(area.adjusted(borderInset, borderInset, -borderInset, -borderInset));

    SpinningArc::stroke(painter, area, theme.accent(), spinnerLineWidth, spinnerAngle_,
                        SpinningArc::sweepDegrees);
}
