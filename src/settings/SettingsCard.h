#pragma once

#include <QColor>
#include <QWidget>

class QLabel;
class QVBoxLayout;
class Theme;

// The panel that groups a few controls: its title (body font, semibold), then the content, on
// the theme's card background with rounded corners.
class SettingsCard final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsCard(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    QLabel* titleLabel() const { return title_; }
    // Where the card's controls go, below the title.
    QVBoxLayout* contentLayout() const { return content_; }

    void applyTheme(const Theme& theme);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QVBoxLayout* content_;
    QColor background_;
    qreal cornerRadius_ = 12;
};
