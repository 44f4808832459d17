#include "prompts/CommandPaletteManager.h"

#include "platform/Notifier.h"
#include "prompts/CommandPaletteState.h"
#include "prompts/CommandPaletteView.h"
#include "prompts/PromptManager.h"
#include "prompts/PromptsLog.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaMethod>
#include <QScreen>

CommandPaletteManager::CommandPaletteManager(PromptManager& prompts, Notifier& notifier,
                                             std::function<bool()> isDark, Scheduler scheduler,
                                             QObject* parent)
    : QObject(parent), prompts_(prompts), notifier_(notifier), isDark_(std::move(isDark)),
      scheduler_(scheduler ? std::move(scheduler) : qtScheduler(this))
{
    connect(&prompts_, &PromptManager::promptsDidChange, this,
            &CommandPaletteManager::promptsDidChange);
}

CommandPaletteManager::~CommandPaletteManager()
{
    delete alert_.data();
    if (view_) {
        // The window's last events (hide, deactivation) must not reach a manager half gone.
        view_->removeEventFilter(this);
        view_->disconnect(this);
    }
}

bool CommandPaletteManager::isListenedTo(void (CommandPaletteManager::*signal)()) const
{
    return isSignalConnected(QMetaMethod::fromSignal(signal));
}

QList<CommandOption> CommandPaletteManager::rows() const
{
    return CommandPaletteState::paletteRows(prompts_.makeCommandOptions());
}

void CommandPaletteManager::createPalette()
{
    qCInfo(lcPrompts) << "🚀 Creating the command palette window";
    view_ = std::make_unique<CommandPaletteView>(isDark_);
    view_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    view_->setWindowTitle(QStringLiteral("Quillfen"));
    view_->setTranslucent(translucent_ && translucent_());
    view_->setCommandOptions(rows());
    view_->installEventFilter(this);
    connect(view_.get(), &CommandPaletteView::commandSelected, this,
            &CommandPaletteManager::executeCommand);
    connect(view_.get(), &CommandPaletteView::dismissRequested, this, [this] {
        hidePalette();
        restoreSourceFocus();
    });
}

void CommandPaletteManager::showCommandPalette(std::optional<QPoint> screenPoint)
{
    QScreen* screen = screenPoint ? QGuiApplication::screenAt(*screenPoint) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        qCWarning(lcPrompts) << "❌ Could not get main screen";
        return;
    }

    if (alert_) {
        // An alert left open would block every key the palette should get.
        alert_->disconnect(this);
        delete alert_.data();
        if (view_)
            view_->setProcessing(false);
    }

    if (!view_)
        createPalette();
    else
        view_->resetSearch();

    const QRect area = screen->geometry();
    const QSize size(CommandPaletteView::paletteWidth, CommandPaletteView::paletteHeight);
    view_->setGeometry(QRect(area.x() + (area.width() - size.width()) / 2,
                             area.y() + (area.height() - size.height()) / 2, size.width(),
                             size.height()));
    // Not QWidget::isActiveWindow(): that counts a tool window as active before it is.
    activeSinceShown_ =
        QGuiApplication::focusWindow() && QGuiApplication::focusWindow() == view_->windowHandle();
    view_->show();
    view_->raise();
    view_->activateWindow();
    view_->focusSearchField();
    // The window manager's word as well: the toolkit can miss the focus arriving when it comes
    // while the shortcut's own keyboard grab is still ending, and would then never report it
    // leaving either.
    if (watchActiveWindow_) {
        const quint64 palette = view_->winId();
        activeInWindowManager_ = false;
        watchActiveWindow_([this, palette](quint64 active) {
            if (active == palette) {
                activeInWindowManager_ = true;
            } else if (activeInWindowManager_ && isPaletteVisible()) {
                qCInfo(lcPrompts) << "Command palette lost the focus";
                hidePalette();
            }
        });
    }
    qCInfo(lcPrompts) << "✅ Command palette shown on" << screen->name();
}

void CommandPaletteManager::hidePalette()
{
    activeSinceShown_ = false;
    activeInWindowManager_ = false;
    if (watchActiveWindow_)
        watchActiveWindow_({});
    if (!view_ || !view_->isVisible())
        return;
    view_->hide();
    qCInfo(lcPrompts) << "Command palette hidden (kept for the next show)";
}

bool CommandPaletteManager::isPaletteVisible() const
{
    return view_ && view_->isVisible();
}

bool CommandPaletteManager::eventFilter(QObject* watched, QEvent* event)
{
    if (view_ && watched == view_.get()) {
        switch (event->type()) {
        case QEvent::WindowActivate:
            activeSinceShown_ = true;
            break;
        case QEvent::WindowDeactivate:
            // Also the way out when the user clicks into or switches to another application.
            if (activeSinceShown_ && view_->isVisible()) {
                qCInfo(lcPrompts) << "Command palette lost the focus";
                hidePalette();
            }
            break;
        case QEvent::Close:
            // Never closed, only hidden.
            event->ignore();
            hidePalette();
            return true;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void CommandPaletteManager::executeCommand(const CommandOption& option)
{
    qCInfo(lcPrompts) << "🔥 Palette row chosen, action" << option.action;
    qCDebug(lcPrompts) << "Row title:" << option.title;
    if (view_)
        view_->setProcessing(true);
    hidePalette();

    const auto finished = [this] {
        if (view_)
            view_->setProcessing(false);
    };

    if (option.action == QLatin1String(CommandOption::settingsAction)) {
        openWindow(&CommandPaletteManager::settingsRequested, option.title,
                   QStringLiteral("The settings window is not available yet."));
        finished();
    } else if (option.action == QLatin1String(CommandOption::editPromptsAction)) {
        openWindow(&CommandPaletteManager::promptEditorRequested, option.title,
                   QStringLiteral("The prompt editor is not available yet."));
        finished();
    } else if (option.action == QLatin1String(CommandOption::clearCacheAction)) {
        if (isListenedTo(&CommandPaletteManager::cacheClearRequested)) {
            emit cacheClearRequested();
            showNotification(QStringLiteral("Cache cleared"),
                             QStringLiteral("All cached corrections removed"));
        } else {
            qCWarning(lcPrompts) << "⚠️ Nothing wired to clear the cache";
        }
        finished();
        restoreSourceFocus();
    } else if (!option.prompt.isEmpty()) {
        restoreSourceFocus();
        if (isSignalConnected(
                QMetaMethod::fromSignal(&CommandPaletteManager::promptRunRequested))) {
            qCInfo(lcPrompts) << "🤖 Running the chosen prompt";
            // The spinner turns until runDidFinish().
            emit promptRunRequested(option.prompt, option.title);
        } else {
            qCWarning(lcPrompts) << "⚠️ Nothing wired to run prompts";
            finished();
        }
    } else {
        qCWarning(lcPrompts) << "❌ Command has no prompt defined";
        showInvalidCommandAlert(option.title);
    }
}

void CommandPaletteManager::openWindow(void (CommandPaletteManager::*request)(),
                                       const QString& title, const QString& unavailableMessage)
{
    if (isListenedTo(request)) {
        emit(this->*request)();
        return;
    }
    qCInfo(lcPrompts) << "ℹ️" << unavailableMessage;
    showNotification(title, unavailableMessage);
}

void CommandPaletteManager::showInvalidCommandAlert(const QString& title)
{
    delete alert_.data();
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quillfen"),
                                  QStringLiteral("Invalid Command"), QMessageBox::Ok);
    alert->setInformativeText(QStringLiteral("The command '%1' has no prompt defined.").arg(title));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::ApplicationModal);
    connect(alert, &QDialog::finished, this, [this] {
        if (view_)
            view_->setProcessing(false);
        restoreSourceFocus();
    });
    alert_ = alert;
    // Modal without a nested event loop: the answer arrives through finished().
    alert->show();
    alert->raise();
    alert->activateWindow();
}

void CommandPaletteManager::showNotification(const QString& title, const QString& message)
{
    const quint32 id = notifier_.notify(title, message);
    scheduler_(notificationLifetimeMs, [self = QPointer<CommandPaletteManager>(this), id] {
        if (self)
            self->notifier_.close(id);
    });
}

void CommandPaletteManager::restoreSourceFocus()
{
    emit sourceFocusRestoreRequested();
}

void CommandPaletteManager::runDidFinish()
{
    if (view_)
        view_->setProcessing(false);
}

void CommandPaletteManager::promptsDidChange()
{
    if (view_)
        view_->setCommandOptions(rows());
}
