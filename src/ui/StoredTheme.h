#pragma once

#include "ui/Theme.h"

// A theme that stores its thirteen values and returns them unchanged. The concrete themes only
// choose the colours; fonts and measures are the same for all of them.
class StoredTheme : public Theme {
public:
    struct Colors {
        QColor background;
        QColor cardBackground;
        QColor primaryText;
        QColor secondaryText;
        QColor accent;
        QColor accentText;
    };

    QColor background() const override { return colors_.background; }
    QColor cardBackground() const override { return colors_.cardBackground; }
    QColor primaryText() const override { return colors_.primaryText; }
    QColor secondaryText() const override { return colors_.secondaryText; }
    QColor accent() const override { return colors_.accent; }
    QColor accentText() const override { return colors_.accentText; }
    QFont title1() const override { return title1_; }
    QFont body() const override { return body_; }
    QFont caption() const override { return caption_; }
    QFont button() const override { return button_; }
    qreal padding() const override { return 16; }
    qreal cornerRadius() const override { return 12; }
    qreal spacing() const override { return 8; }

protected:
    explicit StoredTheme(Colors colors);

private:
    Colors colors_;
    QFont title1_;
    QFont body_;
    QFont caption_;
    QFont button_;
};
