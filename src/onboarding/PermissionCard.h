#pragma once

#include <QWidget>

class OnboardingButton;
class QLabel;
class QVBoxLayout;
class Theme;

// One permission on the welcome step: an icon, a title, what it allows, and a button that
// asks for it and turns green once it is granted. Extra content (instructions, a level meter)
// goes below.
class PermissionCard final : public QWidget {
    Q_OBJECT

public:
    PermissionCard(const QString& icon, const QString& title, const QString& description,
                   QWidget* parent = nullptr);

    OnboardingButton* button() const { return button_; }
    void setButtonTitle(const QString& title);
    void setGranted(bool granted);
    bool isGranted() const { return granted_; }
    // A short line under the description (why access is missing); hidden when empty.
    void setNote(const QString& note);
    QString note() const;
    void addContent(QWidget* widget);
    void applyTheme(const Theme& theme);

signals:
    void buttonTapped();

private:
    void restyleButton();

    QLabel* icon_;
    QLabel* title_;
    QLabel* description_;
    QLabel* note_;
    OnboardingButton* button_;
    QVBoxLayout* content_;
    bool granted_ = false;
    QColor accent_;
    QColor accentText_;
};
