#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

// "Follow these steps:" and numbered rows, for a permission that needs the user's hand.
class InstructionsView final : public QWidget {
    Q_OBJECT

public:
    InstructionsView(const QString& accessibleName, const QStringList& steps,
                     QWidget* parent = nullptr);

    // Adds a widget (a button, a note) below the steps.
    void addFooter(QWidget* widget);
    void setColors(const QColor& plate, const QColor& text, const QColor& secondary,
                   const QColor& accent, const QColor& accentText);
    QStringList steps() const { return steps_; }

private:
    QStringList steps_;
    QLabel* heading_;
    QList<QLabel*> numbers_;
    QList<QLabel*> rows_;
    QVBoxLayout* layout_;
};
