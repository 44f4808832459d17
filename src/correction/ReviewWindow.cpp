#include "correction/ReviewWindow.h"

#include "history/HistoryDiffStyle.h"
#include "history/WordDiff.h"
#include "ui/Theme.h"
#include "ui/WindowPlacement.h"

#include <QCloseEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
QTextBrowser* sideView(const QString& name)
{
    auto* view = new QTextBrowser;
    view->setAccessibleName(name);
    view->setOpenLinks(false);
    view->setMinimumSize(240, 120);
    return view;
}
} // namespace

ReviewWindow::ReviewWindow(const QString& title, const QString& original, const QString& answer,
                           QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint),
      original_(sideView(QStringLiteral("Original"))), answer_(sideView(QStringLiteral("Answer"))),
      replace_(new QPushButton(QStringLiteral("Replace"))),
      copy_(new QPushButton(QStringLiteral("Copy"))),
      cancel_(new QPushButton(QStringLiteral("Cancel")))
{
    setWindowTitle(QStringLiteral("%1: the change").arg(title));
    setAccessibleName(windowTitle());
    setAttribute(Qt::WA_DeleteOnClose, false);

    const QList<WordDiff::Segment> segments = WordDiff::compare(original, answer);
    const Theme theme = Theme::current();
    HistoryDiffStyle::render(*original_->document(), segments, HistoryDiffStyle::Side::original,
                             theme);
    HistoryDiffStyle::render(*answer_->document(), segments, HistoryDiffStyle::Side::result, theme);

    auto* sides = new QHBoxLayout;
    for (const auto& [label, view] : {std::pair{QStringLiteral("Now"), original_},
                                      std::pair{QStringLiteral("After"), answer_}}) {
        auto* column = new QVBoxLayout;
        auto* heading = new QLabel(label);
        heading->setBuddy(view);
        column->addWidget(heading);
        column->addWidget(view, 1);
        sides->addLayout(column, 1);
    }

    replace_->setDefault(true);
    replace_->setToolTip(QStringLiteral("Replace the selected text (Return)"));
    copy_->setToolTip(QStringLiteral("Put the answer on the clipboard, change nothing (Ctrl+C)"));
    cancel_->setToolTip(QStringLiteral("Change nothing (Escape)"));
    connect(replace_, &QPushButton::clicked, this, [this] { choose(Choice::replace); });
    connect(copy_, &QPushButton::clicked, this, [this] { choose(Choice::copy); });
    connect(cancel_, &QPushButton::clicked, this, [this] { choose(Choice::cancel); });
    // Ctrl+C copies the answer even while a side view has the focus (which would copy its own
    // selection instead).
    auto* copyShortcut = new QShortcut(QKeySequence::Copy, this);
    copyShortcut->setContext(Qt::WindowShortcut);
    connect(copyShortcut, &QShortcut::activated, this, [this] { choose(Choice::copy); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(copy_);
    buttons->addWidget(replace_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(sides, 1);
    layout->addLayout(buttons);
    resize(640, 260);
}

void ReviewWindow::present()
{
    // Near the pointer, kept on its screen.
    QScreen* screen = WindowPlacement::screenUnderPointer();
    QPoint at = QCursor::pos() + QPoint(16, 16);
    if (screen) {
        const QRect area = screen->availableGeometry();
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(at);
    WindowPlacement::bringToFront(*this);
    replace_->setFocus();
}

void ReviewWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        choose(Choice::cancel);
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        choose(Choice::replace);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ReviewWindow::closeEvent(QCloseEvent* event)
{
    // The close button is a Cancel.
    if (!chosen_) {
        chosen_ = true;
        emit chosen(Choice::cancel);
    }
    event->accept();
}

void ReviewWindow::choose(Choice choice)
{
    if (chosen_)
        return;
    chosen_ = true;
    hide();
    emit chosen(choice);
}
