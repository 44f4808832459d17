#include "onboarding/WelcomeStep.h"

#include "onboarding/InstructionsView.h"
#include "onboarding/MicrophoneLevelProbe.h"
#include "onboarding/MicrophoneVisualizer.h"
#include "onboarding/OnboardingButton.h"
#include "onboarding/OnboardingLog.h"
#include "onboarding/PermissionCard.h"
#include "permissions/AccessibilityPermissionMonitor.h"
#include "permissions/MicrophonePermissionManager.h"
#include "ui/Theme.h"

#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const char* accessibilityDescription =
    "• Read text from any application to provide corrections\n"
    "• Insert improved text directly where you're writing\n"
    "• Work seamlessly across all your apps and browsers\n"
    "• Ensure universal compatibility with your workflow\n\n"
    "This permission allows Quillfen to enhance your writing everywhere you type.\n\n"
    "⚠️ After enabling, restart the applications that were already open so they share their "
    "text";

const char* microphoneDescription = "• Convert your speech to text with high accuracy\n"
                                    "• Execute voice commands for text formatting\n"
                                    "• Enable hands-free writing and editing\n"
                                    "• Support voice-activated AI improvements\n\n"
                                    "Your voice data is processed securely and never stored.";

} // namespace

WelcomeStep::WelcomeStep(AccessibilityStatus& accessibility,
                         MicrophonePermissionManager& microphone, AudioInput& audio,
                         std::function<QString()> chosenMicrophone, QWidget* parent)
    : OnboardingStep(parent), monitor_(new AccessibilityPermissionMonitor(accessibility, this)),
      microphone_(microphone), probe_(new MicrophoneLevelProbe(audio, this)),
      chosenMicrophone_(std::move(chosenMicrophone))
{
    setAccessibleName(QStringLiteral("Welcome"));

    icon_ = new QLabel(QStringLiteral("📝"), this);
    icon_->setFont(themeSystemFont(44, QFont::Normal));
    icon_->setAlignment(Qt::AlignCenter);
    icon_->setAccessibleName(QStringLiteral("Quillfen"));
    title_ = new QLabel(QStringLiteral("Let's set up Quillfen for you"), this);
    title_->setFont(themeSystemFont(20, QFont::Bold));
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    title_->setAccessibleName(title_->text());
    subtitle_ =
        new QLabel(QStringLiteral("AI-powered writing assistant for everywhere you type."), this);
    subtitle_->setAlignment(Qt::AlignCenter);
    subtitle_->setWordWrap(true);
    subtitle_->setFont(themeSystemFont(12, QFont::Normal));
    subtitle_->setAccessibleName(subtitle_->text());

    accessibilityCard_ =
        new PermissionCard(QStringLiteral("🔒"), QStringLiteral("Accessibility Access Required"),
                           QString::fromUtf8(accessibilityDescription), this);
    accessibilityInstructions_ = new InstructionsView(
        QStringLiteral("Accessibility instructions"),
        {QStringLiteral("Quillfen switches on your desktop's accessibility support"),
         QStringLiteral("If it stays off, turn on assistive technologies in your desktop's "
                        "accessibility settings"),
         QStringLiteral("Make sure the at-spi2-core package is installed"),
         QStringLiteral("Restart the applications that were already open")});
    manualCheck_ = new OnboardingButton(QStringLiteral("Manual Check"));
    manualCheck_->setFont(themeSystemFont(11, QFont::DemiBold));
    autoDetecting_ = new QLabel(QStringLiteral("🔄 Auto-detecting..."));
    autoDetecting_->setFont(themeSystemFont(10, QFont::Normal));
    autoDetecting_->setAccessibleName(QStringLiteral("Auto-detecting..."));
    accessibilityInstructions_->addFooter(manualCheck_);
    accessibilityInstructions_->addFooter(autoDetecting_);
    accessibilityInstructions_->hide();
    accessibilityCard_->addContent(accessibilityInstructions_);

    microphoneCard_ =
        new PermissionCard(QStringLiteral("🎤"), QStringLiteral("Microphone Access Required"),
                           QString::fromUtf8(microphoneDescription), this);
    microphoneInstructions_ =
        new InstructionsView(QStringLiteral("Microphone instructions"),
                             {QStringLiteral("Connect a microphone or a headset"),
                              QStringLiteral("Open your desktop's sound settings"),
                              QStringLiteral("Make sure the input device is present and not muted"),
                              QStringLiteral("Return to this app and try again")});
    microphoneInstructions_->hide();
    microphoneCard_->addContent(microphoneInstructions_);
    level_ = new MicrophoneVisualizer;
    level_->setAccessibleName(QStringLiteral("Microphone level"));
    level_->hide();
    microphoneCard_->addContent(level_);

    continueButton_ = new OnboardingButton(QStringLiteral("Continue  →"), this);
    continueButton_->setAccessibleName(QStringLiteral("Continue"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(12);
    layout->addWidget(icon_);
    layout->addWidget(title_);
    layout->addWidget(subtitle_);
    layout->addSpacing(4);
    layout->addWidget(accessibilityCard_);
    layout->addWidget(microphoneCard_);
    layout->addSpacing(4);
    layout->addWidget(continueButton_, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    connect(accessibilityCard_, &PermissionCard::buttonTapped, this,
            &WelcomeStep::accessibilityTapped);
    connect(microphoneCard_, &PermissionCard::buttonTapped, this, &WelcomeStep::microphoneTapped);
    connect(manualCheck_, &QPushButton::clicked, monitor_,
            &AccessibilityPermissionMonitor::checkPermission);
    connect(continueButton_, &QPushButton::clicked, this, [this] {
        if (permissions_.accessibility && permissions_.microphone)
            emit next();
    });
    connect(monitor_, &AccessibilityPermissionMonitor::stateChanged, this,
            &WelcomeStep::accessibilityChanged);
    connect(monitor_, &AccessibilityPermissionMonitor::requestFailed, this,
            [this](const QString& error) {
                requestError_ = QStringLiteral("Your desktop did not switch accessibility on "
                                               "(%1). Use its accessibility settings instead.")
                                    .arg(error);
                accessibilityChanged();
            });
    connect(probe_, &MicrophoneLevelProbe::levelChanged, level_, &MicrophoneVisualizer::setLevel);
    // After the failing capture has unwound.
    connect(probe_, &MicrophoneLevelProbe::failed, this, &WelcomeStep::checkMicrophone,
            Qt::QueuedConnection);

    accessibilityChanged();
    updateMicrophoneCard();
}

WelcomeStep::~WelcomeStep()
{
    stepHidden();
}

bool WelcomeStep::isMeasuringMicrophone() const
{
    return probe_->isRunning();
}

void WelcomeStep::stepShown()
{
    if (shown_)
        return;
    shown_ = true;
    monitor_->startMonitoring();
    checkMicrophone();
    activeConnection_ = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                                [this](Qt::ApplicationState state) {
                                    if (state == Qt::ApplicationActive)
                                        refresh();
                                });
    devicesConnection_ = connect(&microphone_, &MicrophonePermissionManager::devicesChanged, this,
                                 &WelcomeStep::checkMicrophone);
}

void WelcomeStep::stepHidden()
{
    if (!shown_)
        return;
    shown_ = false;
    disconnect(activeConnection_);
    disconnect(devicesConnection_);
    monitor_->stopMonitoring();
    probe_->stop();
}

void WelcomeStep::refresh()
{
    monitor_->checkPermission();
    checkMicrophone();
}

void WelcomeStep::accessibilityTapped()
{
    if (monitor_->isGranted())
        return;
    showAccessibilityInstructions_ = true;
    requestError_.clear();
    if (monitor_->canRequestAccess())
        monitor_->requestAccess();
    else
        monitor_->checkPermission();
    accessibilityChanged();
}

void WelcomeStep::accessibilityChanged()
{
    const bool granted = monitor_->isGranted();
    if (granted != permissions_.accessibility) {
        permissions_.accessibility = granted;
        if (granted) {
            showAccessibilityInstructions_ = false;
            qCInfo(lcOnboarding) << "✅ Accessibility permission granted!";
        }
    }
    accessibilityCard_->setGranted(granted);
    accessibilityCard_->setButtonTitle(granted ? QStringLiteral("Granted")
                                       : showAccessibilityInstructions_
                                           ? QStringLiteral("Waiting for Permission...")
                                           : QStringLiteral("Grant Accessibility Access"));
    accessibilityInstructions_->setVisible(showAccessibilityInstructions_);
    // What is still missing, once the user has asked, or when the button cannot fix it.
    const bool explain =
        !granted && (showAccessibilityInstructions_ || !monitor_->canRequestAccess());
    accessibilityCard_->setNote(!explain                   ? QString()
                                : !requestError_.isEmpty() ? requestError_
                                                           : monitor_->missingText());
    continueButton_->setEnabled(permissions_.accessibility && permissions_.microphone);
}

void WelcomeStep::microphoneTapped()
{
    if (permissions_.microphone)
        return;
    checkMicrophone();
    if (!permissions_.microphone) {
        showMicrophoneInstructions_ = true;
        updateMicrophoneCard();
    }
}

void WelcomeStep::checkMicrophone()
{
    const bool granted = microphone_.isAuthorized();
    permissions_.microphone = granted;
    if (granted) {
        showMicrophoneInstructions_ = false;
        if (shown_)
            startLevel();
    } else {
        probe_->stop();
    }
    updateMicrophoneCard();
}

void WelcomeStep::startLevel()
{
    if (probe_->isRunning())
        return;
    const QString device = chosenMicrophone_ ? chosenMicrophone_() : QString();
    if (!probe_->start(device))
        qCInfo(lcOnboarding).noquote() << "ℹ️ No live level:" << probe_->error();
}

void WelcomeStep::updateMicrophoneCard()
{
    const bool granted = permissions_.microphone;
    microphoneCard_->setGranted(granted);
    microphoneCard_->setButtonTitle(granted ? QStringLiteral("Granted")
                                    : showMicrophoneInstructions_
                                        ? QStringLiteral("Waiting for Permission...")
                                        : QStringLiteral("Enable Microphone"));
    microphoneInstructions_->setVisible(showMicrophoneInstructions_);
    microphoneCard_->setNote(!granted && showMicrophoneInstructions_ ? microphone_.lastFailure()
                                                                     : QString());
    level_->setVisible(granted);
    level_->setCaption(probe_->isRunning() ? QStringLiteral("Microphone — speak to test")
                                           : QStringLiteral("Microphone"));
    continueButton_->setEnabled(permissions_.accessibility && permissions_.microphone);
}

void WelcomeStep::applyTheme(const Theme& theme)
{
    const auto color = [](const QColor& c) {
        return QStringLiteral("color: %1;").arg(c.name(QColor::HexArgb));
    };
    title_->setStyleSheet(color(theme.primaryText()));
    subtitle_->setStyleSheet(color(theme.secondaryText()));
    autoDetecting_->setStyleSheet(color(theme.secondaryText()));
    accessibilityCard_->applyTheme(theme);
    microphoneCard_->applyTheme(theme);
    QColor plate = theme.background();
    for (InstructionsView* view : {accessibilityInstructions_, microphoneInstructions_})
        view->setColors(plate, theme.primaryText(), theme.secondaryText(), theme.accent(),
                        theme.accentText());
    QColor idle = theme.secondaryText();
    idle.setAlphaF(0.25f);
    level_->setColors(QColor(0x34, 0xC7, 0x59), idle, theme.secondaryText());

    OnboardingButton::Style primary{theme.accent(), theme.accentText(), std::nullopt, 16, 40};
    continueButton_->setButtonStyle(primary);
    OnboardingButton::Style secondary{theme.cardBackground(), theme.primaryText(),
                                      theme.secondaryText(), 12, 30};
    manualCheck_->setButtonStyle(secondary);
}
