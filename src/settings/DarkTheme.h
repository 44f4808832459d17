#pragma once

#include "settings/Theme.h"

// The theme of the dark appearance. Cheap to make; its values never change.
class DarkTheme final : public Theme {
public:
    DarkTheme();

    QColor background() const override { return background_; }
    QColor cardBackground() const override { return cardBackground_; }
    QColor primaryText() const override { return primaryText_; }
    QColor secondaryText() const override { return secondaryText_; }
    QColor accent() const override { return accent_; }
    QColor accentText() const override { return accentText_; }
    QFont title1() const override { return title1_; }
    QFont body() const override { return body_; }
    QFont caption() const override { return caption_; }
    QFont button() const override { return button_; }
    qreal padding() const override { return padding_; }
    qreal cornerRadius() const override { return cornerRadius_; }
    qreal spacing() const override { return spacing_; }

private:
    QColor background_;
    QColor cardBackground_;
    QColor primaryText_;
    QColor secondaryText_;
    QColor accent_;
    QColor accentText_;
    QFont title1_;
    QFont body_;
    QFont caption_;
    QFont button_;
    qreal padding_;
    qreal cornerRadius_;
    qreal spacing_;
};
