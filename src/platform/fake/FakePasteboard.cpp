#include "platform/fake/FakePasteboard.h"

#include <utility>

namespace {
const QString textPlain = QStringLiteral("text/plain");
}

std::optional<QString> FakePasteboard::text()
{
    for (const auto& [mime, bytes] : content_.formats) {
        if (mime == textPlain || mime.startsWith(QStringLiteral("text/plain;")))
            return QString::fromUtf8(bytes);
    }
    return std::nullopt;
}

void FakePasteboard::setText(const QString& text)
{
    content_.formats = {{textPlain, text.toUtf8()}};
    writtenTexts.append(text);
    ++changeCount_;
}

void FakePasteboard::clear()
{
    content_.formats.clear();
    ++changeCount_;
}

void FakePasteboard::takeSnapshot(std::function<void(std::optional<PasteboardSnapshot>)> done)
{
    ++snapshotsTaken;
    switch (snapshotAnswer) {
    case SnapshotAnswer::atOnce:
        done(content_);
        return;
    case SnapshotAnswer::incomplete:
        done(std::nullopt);
        return;
    case SnapshotAnswer::held:
        heldSnapshots_.append(std::move(done));
        return;
    }
}

void FakePasteboard::answerSnapshots(bool complete)
{
    const auto held = std::exchange(heldSnapshots_, {});
    for (const auto& done : held)
        done(complete ? std::optional<PasteboardSnapshot>(content_) : std::nullopt);
}

void FakePasteboard::restore(const PasteboardSnapshot& snapshot)
{
    content_ = snapshot;
    ++restoreCount;
    ++changeCount_;
}

void FakePasteboard::setExternal(const PasteboardSnapshot& content)
{
    content_ = content;
    ++changeCount_;
    emit changed();
}

std::optional<QString> FakePasteboard::fetchAsClient(bool focusedApplication)
{
    const std::optional<QString> result = text();
    emit dataRequested(true, focusedApplication);
    return result;
}

void FakePasteboard::fetchTargetsAsClient(bool focusedApplication)
{
    emit dataRequested(false, focusedApplication);
}
