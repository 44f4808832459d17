#include "hotkeys/ShortcutRecorder.h"

#include "hotkeys/HotkeysLog.h"
#include "hotkeys/ShortcutCapture.h"
#include "ui/StyleColor.h"
#include "ui/Theme.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int horizontalPadding = 12;
constexpr int symbolGap = 6;
constexpr int idleSymbolSize = 12;
constexpr int recordingSymbolSize = 14;
constexpr int captionGap = 8;
constexpr int maximumCaptionWidth = 320;

QFont captionFont(const QFont& body)
{
    QFont font = body;
    if (body.pointSizeF() > 0)
        font.setPointSizeF(body.pointSizeF() * 12.0 / 14.0);
    return font;
}

// A circle with a cross, outlined (idle) or filled with the cross cut out (recording).
void drawCloseSymbol(QPainter& painter, const QRectF& box, const QColor& color, bool filled,
                     const QColor& cutOut)
{
    painter.save();
    const QRectF circle = box.adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal arm = box.width() * (filled ? 0.18 : 0.2);
    const QPointF centre = box.center();
    if (filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(circle);
        painter.setPen(QPen(cutOut, 1.8, Qt::SolidLine, Qt::RoundCap));
    } else {
        painter.setPen(QPen(color, 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
        painter.setPen(QPen(color, 1.0, Qt::SolidLine, Qt::RoundCap));
    }
    painter.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
    painter.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
    painter.restore();
}

} // namespace

ShortcutRecorder::Appearance ShortcutRecorder::appearanceFor(const Theme& theme)
{
    const bool dark = theme.background().lightness() < 128;
    Appearance appearance;
    appearance.cardBackground = theme.cardBackground();
    appearance.primaryText = theme.primaryText();
    appearance.secondaryText = theme.secondaryText();
    appearance.accent = theme.accent();
    appearance.systemAccent = dark ? QColor(0x0A, 0x84, 0xFF) : QColor(0x00, 0x7A, 0xFF);
    appearance.warningText = dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xC9, 0x34, 0x00);
    appearance.body = theme.body();
    appearance.cornerRadius = theme.cornerRadius();
    return appearance;
}

ShortcutRecorder::ShortcutRecorder(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    appearance_ = paletteAppearance(palette(), font());
    setAccessibleName(tr("Keyboard shortcut"));
}

ShortcutRecorder::~ShortcutRecorder()
{
    finishRecording();
}

void ShortcutRecorder::setShortcut(const KeyboardShortcutDescriptor& shortcut)
{
    shortcut_ = shortcut;
    setAccessibleDescription(shortcut_.displayString(KeyboardShortcutDescriptor::Style::Linux));
    update();
}

void ShortcutRecorder::startRecording()
{
    if (recording_ || !isEnabled())
        return;
    recording_ = true;
    refusal_.clear();
    setFocus(Qt::OtherFocusReason);
    grabKeyboard();
    qCDebug(lcHotkeys) << "🎯 Recording a shortcut";
    updateCaptionToolTip();
    updateGeometry();
    update();
    emit recordingStarted();
}

void ShortcutRecorder::cancelRecording()
{
    if (recording_)
        qCDebug(lcHotkeys) << "🔄 Shortcut recording cancelled";
    finishRecording();
}

void ShortcutRecorder::finishRecording()
{
    if (!recording_)
        return;
    recording_ = false;
    refusal_.clear();
    if (keyboardGrabber() == this)
        releaseKeyboard();
    updateCaptionToolTip();
    updateGeometry();
    update();
    emit recordingFinished();
}

void ShortcutRecorder::setConflictText(const QString& text)
{
    if (conflictText_ == text)
        return;
    conflictText_ = text;
    updateCaptionToolTip();
    updateGeometry();
    update();
}

void ShortcutRecorder::updateCaptionToolTip()
{
    // The caption may be elided where the row is narrow; the whole text stays at hand.
    setToolTip(captionText());
}

QString ShortcutRecorder::captionText() const
{
    return recording_ ? refusal_ : conflictText_;
}

void ShortcutRecorder::setAppearance(const Appearance& appearance)
{
    appearance_ = appearance;
    customAppearance_ = true;
    updateGeometry();
    update();
}

ShortcutRecorder::Appearance ShortcutRecorder::paletteAppearance(const QPalette& palette,
                                                                 const QFont& font)
{
    Appearance appearance;
    appearance.cardBackground = palette.color(QPalette::Button);
    appearance.primaryText = palette.color(QPalette::ButtonText);
    appearance.secondaryText = palette.color(QPalette::PlaceholderText);
    appearance.accent = palette.color(QPalette::Highlight);
    appearance.systemAccent = palette.color(QPalette::Highlight);
    const bool dark = palette.color(QPalette::Window).lightness() <
                      palette.color(QPalette::WindowText).lightness();
    appearance.warningText = dark ? QColor(0xFF, 0x69, 0x61) : QColor(0xC6, 0x28, 0x28);
    appearance.body = font;
    return appearance;
}

int ShortcutRecorder::captionWidth() const
{
    const QString caption = captionText();
    if (caption.isEmpty())
        return 0;
    const QFontMetrics metrics(captionFont(appearance_.body));
    return std::min(metrics.horizontalAdvance(caption) + 2, maximumCaptionWidth) + captionGap;
}

QRect ShortcutRecorder::controlRect() const
{
    return {width() - controlWidth, (height() - controlHeight) / 2, controlWidth, controlHeight};
}

QRect ShortcutRecorder::closeSymbolRect() const
{
    return contentLayout().symbolRect;
}

ShortcutRecorder::ContentLayout ShortcutRecorder::contentLayout() const
{
    // The text and the symbol side by side, the pair centred in the control. A long shortcut
    // ("Ctrl+Alt+Shift+PgDown") first gets a smaller font, and is elided only below that.
    ContentLayout layout;
    const QRect control = controlRect();
    const int symbol = recording_ ? recordingSymbolSize : idleSymbolSize;
    layout.font = appearance_.body;
    if (recording_) {
        layout.text = QStringLiteral("Recording…");
    } else {
        layout.font.setWeight(QFont::DemiBold);
        layout.text = shortcut_.displayString(KeyboardShortcutDescriptor::Style::Linux);
    }
    const int available = control.width() - 2 * horizontalPadding - symbolGap - symbol;
    const qreal smallest = layout.font.pointSizeF() * 0.75;
    int textWidth = QFontMetrics(layout.font).horizontalAdvance(layout.text) + 1;
    while (textWidth > available && layout.font.pointSizeF() > 0 &&
           layout.font.pointSizeF() - 0.5 >= smallest) {
        layout.font.setPointSizeF(layout.font.pointSizeF() - 0.5);
        textWidth = QFontMetrics(layout.font).horizontalAdvance(layout.text) + 1;
    }
    textWidth = std::min(textWidth, available);
    const int left = control.left() + (control.width() - (textWidth + symbolGap + symbol)) / 2;
    layout.textRect = {left, control.top(), textWidth, control.height()};
    layout.symbolRect = {left + textWidth + symbolGap, control.center().y() - symbol / 2 + 1,
                         symbol, symbol};
    return layout;
}

QSize ShortcutRecorder::sizeHint() const
{
    return {captionWidth() + controlWidth, controlHeight};
}

QSize ShortcutRecorder::minimumSizeHint() const
{
    return {controlWidth, controlHeight};
}

bool ShortcutRecorder::event(QEvent* event)
{
    if (recording_) {
        // Every key belongs to the recording: no application shortcut, no focus chain (Tab).
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            handleRecordingKey(static_cast<QKeyEvent*>(event));
            return true;
        }
    }
    return QWidget::event(event);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (event->modifiers() == Qt::NoModifier) {
            startRecording();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void ShortcutRecorder::handleRecordingKey(QKeyEvent* event)
{
    event->accept();
    const ShortcutCapture::Result result =
        ShortcutCapture::evaluate(event->key(), event->modifiers());
    switch (result.verdict) {
    case ShortcutCapture::Verdict::ignore:
        return;
    case ShortcutCapture::Verdict::cancel:
        cancelRecording();
        return;
    case ShortcutCapture::Verdict::refuse:
        if (refusal_ != result.message) {
            refusal_ = result.message;
            updateCaptionToolTip();
            updateGeometry();
            update();
        }
        return;
    case ShortcutCapture::Verdict::capture:
        break;
    }
    shortcut_ = result.shortcut;
    setAccessibleDescription(shortcut_.displayString(KeyboardShortcutDescriptor::Style::Linux));
    qCInfo(lcHotkeys).noquote() << "✅ Shortcut recorded:"
                                << shortcut_.displayString(
                                       KeyboardShortcutDescriptor::Style::Linux);
    finishRecording();
    emit shortcutCommitted(shortcut_);
}

void ShortcutRecorder::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint position = event->position().toPoint();
    if (!recording_) {
        if (controlRect().contains(position))
            startRecording();
        return;
    }
    // Generous target around the small close symbol.
    if (closeSymbolRect().adjusted(-4, -4, 4, 4).contains(position))
        cancelRecording();
}

void ShortcutRecorder::focusInEvent(QFocusEvent* event)
{
    update();
    QWidget::focusInEvent(event);
}

void ShortcutRecorder::focusOutEvent(QFocusEvent* event)
{
    cancelRecording();
    update();
    QWidget::focusOutEvent(event);
}

void ShortcutRecorder::hideEvent(QHideEvent* event)
{
    cancelRecording();
    QWidget::hideEvent(event);
}

void ShortcutRecorder::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ActivationChange:
        if (!isActiveWindow())
            cancelRecording();
        break;
    case QEvent::EnabledChange:
        if (!isEnabled())
            cancelRecording();
        break;
    case QEvent::PaletteChange:
    case QEvent::FontChange:
        if (!customAppearance_)
            appearance_ = paletteAppearance(palette(), font());
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

void ShortcutRecorder::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance& look = appearance_;

    const QString caption = captionText();
    const QRect control = controlRect();
    if (!caption.isEmpty()) {
        const QFont font = captionFont(look.body);
        painter.setFont(font);
        painter.setPen(look.warningText);
        const QRect area(0, 0, std::max(0, control.left() - captionGap), height());
        const QString shown = QFontMetrics(font).elidedText(caption, Qt::ElideRight, area.width());
        painter.drawText(area, Qt::AlignRight | Qt::AlignVCenter, shown);
    }

    const qreal radius = std::min<qreal>(look.cornerRadius, control.height() / 2.0);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(control).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, StyleColor::withAlpha(look.cardBackground, 0.8));
    QColor border = StyleColor::withAlpha(look.secondaryText, 0.25);
    if (recording_)
        border = look.accent;
    else if (hasFocus())
        border =
            StyleColor::withAlpha(look.accent, 0.7); // reached with Tab: Space or Return records
    painter.setPen(QPen(border, 1.0));
    painter.drawPath(shape);
    painter.setClipPath(shape);

    const ContentLayout content = contentLayout();
    painter.setFont(content.font);
    painter.setPen(recording_ ? look.systemAccent : look.primaryText);
    painter.drawText(content.textRect, Qt::AlignCenter,
                     QFontMetrics(content.font)
                         .elidedText(content.text, Qt::ElideRight, content.textRect.width()));

    const QRect symbolBox = content.symbolRect;
    if (recording_)
        drawCloseSymbol(painter, symbolBox, look.systemAccent, true, look.cardBackground);
    else
        drawCloseSymbol(painter, symbolBox, look.secondaryText, false, {});
}
