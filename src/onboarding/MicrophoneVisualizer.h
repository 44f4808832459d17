#pragma once

#include <QColor>
#include <QWidget>

// A live input level: a caption and a row of bars that light up with the level (0..1).
class MicrophoneVisualizer final : public QWidget {
    Q_OBJECT

public:
    static constexpr int barCount = 20;

    explicit MicrophoneVisualizer(QWidget* parent = nullptr);

    void setLevel(double level);
    double level() const { return level_; }
    void setCaption(const QString& caption);
    QString caption() const { return caption_; }
    void setColors(const QColor& active, const QColor& idle, const QColor& text);

    QSize sizeHint() const override { return {300, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double level_ = 0;
    QString caption_;
    QColor active_ = QColor(0x34, 0xC7, 0x59);
    QColor idle_ = QColor(0x80, 0x80, 0x80, 0x40);
    QColor text_ = Qt::gray;
};
