#pragma once

#include <QColor>
#include <QWidget>

// A picture of the command palette for the rehearsal: a search field and the first prompts,
// the top one highlighted.
class CommandPalettePreview final : public QWidget {
    Q_OBJECT

public:
    explicit CommandPalettePreview(QWidget* parent = nullptr);
    void setColors(const QColor& panel, const QColor& text, const QColor& secondary,
                   const QColor& accent, const QColor& accentText);
    QSize sizeHint() const override { return {420, 170}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor panel_ = Qt::white;
    QColor text_ = Qt::black;
    QColor secondary_ = Qt::gray;
    QColor accent_ = QColor(0xFF, 0xD6, 0x0A);
    QColor accentText_ = Qt::black;
};
