#include "onboarding/OnboardingFlow.h"

#include "ai/APIKeyProvider.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "onboarding/AIConnectionStep.h"
#include "onboarding/CommandPaletteDemo.h"
#include "onboarding/CompletionStep.h"
#include "onboarding/DesktopBindingsStep.h"
#include "onboarding/OnboardingLog.h"
#include "onboarding/ProgressBar.h"
#include "onboarding/TextCorrectionDemo.h"
#include "onboarding/VoiceDictationDemo.h"
#include "onboarding/WelcomeStep.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

OnboardingFlow::OnboardingFlow(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), theme_(Theme::current())
{
    setAccessibleName(QStringLiteral("Welcome to Quillfen"));
    if (!services_.scheduler)
        services_.scheduler = qtScheduler(this);

    welcome_ = new WelcomeStep(*services_.accessibility, *services_.microphone, *services_.audio,
                               services_.chosenMicrophone);
    QList<DemoStepFrame*> demos;
    if (services_.bindings.isActive()) {
        qCInfo(lcOnboarding).noquote() << "ℹ️ " + services_.bindings.desktopName +
                                              " binds the shortcut keys itself: the tour shows "
                                              "its binding lines in place of the rehearsals";
        bindings_ = new DesktopBindingsStep(services_.bindings, services_.scheduler);
        demos = {bindings_};
    } else {
        correction_ = new TextCorrectionDemo(services_.scheduler, services_.shortcutsNote);
        palette_ = new CommandPaletteDemo(services_.scheduler);
        dictation_ = new VoiceDictationDemo(*services_.audio, services_.chosenMicrophone,
                                            services_.scheduler);
        demos = {correction_, palette_, dictation_};
    }
    completion_ = new CompletionStep(services_.scheduler);
    steps_ = {welcome_};
    for (DemoStepFrame* demo : std::as_const(demos))
        steps_.append(demo);
    steps_.append(completion_);
    progress_ = new ProgressBar(stepCount(), this);

    // One page at a time; hidden pages take no room, so the scroll range is the current one's.
    stack_ = new QWidget;
    stackLayout_ = new QVBoxLayout(stack_);
    stackLayout_->setContentsMargins(0, 0, 0, 0);
    for (OnboardingStep* step : steps_) {
        step->hide();
        stackLayout_->addWidget(step);
    }

    connect(welcome_, &WelcomeStep::next, this, &OnboardingFlow::next);
    for (DemoStepFrame* demo : std::as_const(demos)) {
        connect(demo, &DemoStepFrame::next, this, &OnboardingFlow::next);
        connect(demo, &DemoStepFrame::back, this, &OnboardingFlow::back);
    }
    connect(completion_, &CompletionStep::finish, this, &OnboardingFlow::finish);

    // The steps are taller than the window on small screens: they scroll, the dots stay.
    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(32, 0, 32, 0);
    pageLayout->addWidget(stack_);
    scroll_ = new QScrollArea(this);
    scroll_->setWidget(page);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    scroll_->setAccessibleName(QStringLiteral("Onboarding step"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 16, 0, 8);
    layout->setSpacing(12);
    layout->addWidget(progress_, 0, Qt::AlignHCenter);
    layout->addWidget(scroll_, 1);

    applyTheme();
    setCurrentStep(0);
    checkAPIKey();
}

OnboardingFlow::~OnboardingFlow()
{
    if (listening_)
        qApp->removeEventFilter(this);
}

void OnboardingFlow::checkAPIKey()
{
    if (!services_.keys || !services_.preferences)
        return;
    // Answers from the event loop, long before the user has left the welcome.
    services_.keys->currentAPIKey(
        [self = QPointer<OnboardingFlow>(this)](const APIKeyProvider::KeyChoice& choice) {
            if (self && choice.key.isEmpty())
                self->addAIConnectionStep();
        });
}

void OnboardingFlow::addAIConnectionStep()
{
    if (aiConnection_)
        return;
    qCInfo(lcOnboarding)
        << "ℹ️ No usable API key: the tour offers to connect to the AI service";
    aiConnection_ = new AIConnectionStep(*services_.preferences, services_.credentials,
                                         *services_.keys, services_.scheduler);
    aiConnection_->hide();
    stackLayout_->insertWidget(1, aiConnection_);
    steps_.insert(1, aiConnection_);
    connect(aiConnection_, &DemoStepFrame::next, this, &OnboardingFlow::next);
    connect(aiConnection_, &DemoStepFrame::back, this, &OnboardingFlow::back);
    aiConnection_->applyTheme(theme_);
    // The step shown stays the same one.
    if (currentStep_ >= 1)
        ++currentStep_;
    progress_->setTotalSteps(stepCount());
    progress_->setCurrentStep(currentStep_);
}

void OnboardingFlow::setCurrentStep(int step)
{
    if (step < 0 || step >= stepCount())
        step = 0;
    OnboardingStep* old = currentStepView();
    const bool changed = step != currentStep_;
    if (changed && isVisible() && old)
        old->stepHidden();
    currentStep_ = step;
    for (int i = 0; i < steps_.size(); ++i)
        steps_.at(i)->setVisible(i == step);
    scroll_->verticalScrollBar()->setValue(0);
    progress_->setCurrentStep(step);
    if (changed && isVisible())
        currentStepView()->stepShown();
    if (changed) {
        qCInfo(lcOnboarding) << "ℹ️ Onboarding step" << step;
        emit currentStepChanged(step);
    }
}

void OnboardingFlow::next()
{
    if (currentStep_ <= stepCount() - 2)
        setCurrentStep(currentStep_ + 1);
}

void OnboardingFlow::back()
{
    if (currentStep_ > 0)
        setCurrentStep(currentStep_ - 1);
}

void OnboardingFlow::finish()
{
    if (completion_->dontShowAgain()->isChecked() && services_.preferences) {
        services_.preferences->setBool(QString::fromLatin1(PreferenceKeys::onboardingDone), true);
        services_.preferences->sync();
    }
    qCInfo(lcOnboarding) << "✅ Onboarding finished";
    if (onCompleted)
        onCompleted();
}

void OnboardingFlow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!listening_) {
        listening_ = true;
        qApp->installEventFilter(this);
    }
    currentStepView()->stepShown();
}

void OnboardingFlow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (listening_) {
        listening_ = false;
        qApp->removeEventFilter(this);
    }
    currentStepView()->stepHidden();
}

bool OnboardingFlow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        // Keys of this window only, before the focused control sees them.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == window() &&
            currentStepView()->handleRehearsalKey(static_cast<QKeyEvent*>(event)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool OnboardingFlow::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    // The application's palette says whether the appearance is dark; a widget's own palette
    // may not change with it.
    if ((event->type() == QEvent::PaletteChange ||
         event->type() == QEvent::ApplicationPaletteChange) &&
        !applyingTheme_)
        applyTheme();
    return result;
}

void OnboardingFlow::applyTheme()
{
    applyingTheme_ = true;
    theme_ = Theme::current();
    // The card colour is too faint for a dot on the window's background: a step further.
    const QColor ahead = Theme::isDarkAppearance() ? theme_.cardBackground().lighter(160)
                                                   : theme_.cardBackground().darker(115);
    progress_->setColors(theme_.accent(), ahead, theme_.spacing());
    for (OnboardingStep* step : steps_)
        step->applyTheme(theme_);
    update();
    applyingTheme_ = false;
}

void OnboardingFlow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), theme_.background());
}
