#include "onboarding/AIConnectionStep.h"

#include "settings/AISettingsView.h"

AIConnectionStep::AIConnectionStep(Preferences& preferences, CredentialStore* credentials,
                                   APIKeyProvider& keys, Scheduler scheduler, QWidget* parent)
    : DemoStepFrame(QString::fromLatin1(titleText), QStringLiteral("Connected to your AI service"),
                    std::move(scheduler), parent),
      form_(new AISettingsView(preferences, credentials, keys, nullptr,
                               AISettingsView::Layout::embedded))
{
    addSubtitle(QStringLiteral("Quillfen sends the text you correct to an OpenAI-compatible "
                               "server with your API key."));
    addNote(QStringLiteral("Leave the server address empty to use OpenAI, or enter your own "
                           "server's. Enter your key, then test the connection. You can change "
                           "both later in Settings, AI."));
    setDemoArea(form_);
    addSkipButton();
    connect(form_, &AISettingsView::connectionTested, this,
            [this](bool ok) { setShowSuccess(ok); });
}

void AIConnectionStep::themeChanged()
{
    if (theme())
        form_->applyTheme(*theme());
}
