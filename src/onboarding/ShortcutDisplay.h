#pragma once

#include <QColor>
#include <QLabel>

// A shortcut written as a key badge ("Alt + S") on a rounded plate.
class ShortcutDisplay final : public QLabel {
    Q_OBJECT

public:
    explicit ShortcutDisplay(const QString& shortcut, QWidget* parent = nullptr);
    void setColors(const QColor& plate, const QColor& text);
};
