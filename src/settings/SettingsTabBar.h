#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

class QButtonGroup;
class QToolButton;
class Theme;

// The row of tabs across the top of the settings window: equal-width items, each a glyph above
// its label, the selected one in the theme's accent colour and the others in secondaryText.
// Each item is a checkable button (keyboard and screen readers reach it like any button).
class SettingsTabBar final : public QWidget {
    Q_OBJECT

public:
    struct Item {
        QString label;
        QString glyph; // drawn as the item's icon
    };
    // Stands for a letter i in a circle, drawn by hand: fonts rarely carry that character.
    static constexpr const char* infoGlyph = "(i)";

    explicit SettingsTabBar(const QList<Item>& items, QWidget* parent = nullptr);

    int count() const;
    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    QToolButton* button(int index) const;

    void applyTheme(const Theme& theme);

signals:
    void currentChanged(int index);

private:
    void restyle();

    QList<Item> items_;
    QList<QToolButton*> buttons_;
    QButtonGroup* group_;
    int current_ = 0;
    QColor background_;
    QColor accent_;
    QColor secondary_;
    QFont labelFont_;
};
