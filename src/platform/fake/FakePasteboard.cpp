#include "platform/fake/FakePasteboard.h"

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

bool FakePasteboard::waitForChange(quint64 since, int)
{
    ++waitForChangeCalls;
    return changeCount_ != since;
}

void FakePasteboard::restore(const PasteboardSnapshot& snapshot)
{
    content_ = snapshot;
    ++changeCount_;
}

bool FakePasteboard::waitForPasteServed(int)
{
    ++waitForPasteServedCalls;
    return pasteServed;
}

void FakePasteboard::setExternal(const PasteboardSnapshot& content)
{
    content_ = content;
    ++changeCount_;
}
