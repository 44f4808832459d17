#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class Theme;
class Workspace;

// The About page: the application's icon, its name, version and build, and "Send Feedback",
// which opens the build's feedback form in the browser (disabled when the build has none).
class AboutSettingsView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int iconSize = 64;

    // workspace null or feedbackURL empty: the feedback button is disabled.
    AboutSettingsView(Workspace* workspace, const QString& feedbackURL, QWidget* parent = nullptr);

    QLabel* iconLabel() const { return icon_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* versionLabel() const { return version_; }
    QLabel* buildLabel() const { return build_; }
    QPushButton* feedbackButton() const { return feedbackButton_; }

    void applyTheme(const Theme& theme);

private:
    void showIcon();
    void sendFeedback();

    Workspace* workspace_;
    QString feedbackURL_;
    QLabel* icon_;
    QLabel* name_;
    QLabel* version_;
    QLabel* build_;
    QPushButton* feedbackButton_;
};
