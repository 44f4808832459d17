#include "settings/AboutSettingsView.h"

#include "BuildConfig.h"
#include "platform/Workspace.h"
#include "settings/SettingsStyle.h"
#include "settings/SettingsWindowLog.h"
#include "ui/StyleColor.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

AboutSettingsView::AboutSettingsView(Workspace* workspace, const QString& feedbackURL,
                                     QWidget* parent)
    : QWidget(parent), workspace_(workspace), feedbackURL_(feedbackURL.trimmed()),
      icon_(new QLabel(this)), name_(new QLabel(QStringLiteral("Quillfen"), this)),
      version_(new QLabel(this)), build_(new QLabel(this)),
      feedbackButton_(new QPushButton(QStringLiteral("Send Feedback"), this))
{
    setAccessibleName(QStringLiteral("About"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 24, 16, 24);
    column->setSpacing(8);
    column->addStretch(1);

    icon_->setFixedSize(iconSize, iconSize);
    icon_->setAccessibleName(QStringLiteral("Quillfen icon"));
    column->addWidget(icon_, 0, Qt::AlignHCenter);
    name_->setAccessibleName(name_->text());
    column->addWidget(name_, 0, Qt::AlignHCenter);

    QString version = QString::fromUtf8(BuildConfig::version).trimmed();
    if (version.isEmpty())
        version = QStringLiteral("1.0");
    QString build = QString::fromUtf8(BuildConfig::build).trimmed();
    if (build.isEmpty())
        build = QStringLiteral("1");
    version_->setText(QStringLiteral("Version: ") + version);
    version_->setAccessibleName(version_->text());
    build_->setText(QStringLiteral("Build: ") + build);
    build_->setAccessibleName(build_->text());
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    build_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(version_, 0, Qt::AlignHCenter);
    column->addWidget(build_, 0, Qt::AlignHCenter);
    column->addSpacing(8);

    feedbackButton_->setAccessibleName(QStringLiteral("Send Feedback"));
    const QUrl url(feedbackURL_, QUrl::StrictMode);
    const bool usable =
        workspace_ && !feedbackURL_.isEmpty() && url.isValid() &&
        (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http") ||
         url.scheme() == QLatin1String("mailto"));
    feedbackButton_->setEnabled(usable);
    if (!usable) {
        const QString why = QStringLiteral("This build has no feedback address");
        feedbackButton_->setToolTip(why);
        feedbackButton_->setAccessibleDescription(why);
    }
    connect(feedbackButton_, &QPushButton::clicked, this, &AboutSettingsView::sendFeedback);
    column->addWidget(feedbackButton_, 0, Qt::AlignHCenter);
    column->addStretch(2);

    showIcon();
    applyTheme(Theme::current());
}

void AboutSettingsView::showIcon()
{
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    icon_->setPixmap(icon.pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
}

void AboutSettingsView::sendFeedback()
{
    if (!workspace_ || feedbackURL_.isEmpty())
        return;
    if (!workspace_->openURL(QUrl(feedbackURL_)))
        qCWarning(lcSettingsWindow) << "❌ No application could open the feedback form";
}

void AboutSettingsView::applyTheme(const Theme& theme)
{
    using StyleColor::css;
    setAutoFillBackground(true);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, theme.background());
    setPalette(colors);
    SettingsStyle::styleHeading(name_, theme);
    for (QLabel* label : {version_, build_}) {
        label->setFont(theme.body());
        label->setStyleSheet(QStringLiteral("color: %1;").arg(css(theme.secondaryText())));
    }
    feedbackButton_->setFont(theme.button());
    feedbackButton_->setStyleSheet(SettingsStyle::buttonStyleSheet(theme));
    showIcon();
}
