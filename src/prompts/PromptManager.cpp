#include "prompts/PromptManager.h"

#include "core/AtomicFile.h"
#include "core/Preferences.h"
#include "platform/Notifier.h"
#include "prompts/PromptsLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

struct BuiltInPrompt {
    const char* title;
    const char* icon;
    const char* action;
    const char* description;
};

const BuiltInPrompt builtInPrompts[] = {
    {"Fix Grammar", "\U0001F916", "fix_grammar",
     "Correct any grammar or spelling issues in the text below. If the text is correct, leave it "
     "unchanged. Preserve the original tone and language, correcting any errors without changing "
     "the meaning. Return the improved text only."},
    {"Improve Writing", "\u2728", "improve_writing",
     "Refine the text for clarity, conciseness, and impact. Retain the original tone and "
     "language, correcting any errors without changing the meaning. Return the improved text "
     "only."},
    {"Convert to Bullet Points", "\U0001F4DD", "bullet_points",
     "Turn the text below into clear bullet points. Highlight key ideas, keeping each point "
     "concise and informative. Return only the bulleted list without additional commentary."},
    {"Summarize", "\u26A1", "summarize",
     "Provide a concise summary covering the main points of the text below. Keep it brief but "
     "comprehensive. Return only the summary without any additional context."},
    {"Explain this", "\u2753", "explain",
     "Explain the text below in a straightforward, intuitive way. If it's complex, break it down "
     "into simpler terms that are easy to understand. Return only the explanation."},
    {"Make Shorter", "\U0001F4CF", "make_shorter",
     "Condense the text below into a shorter version, focusing on essential information while "
     "maintaining the core message. Return only the shortened text."},
    {"Translate to English", "\U0001F310", "translate",
     "Translate the text below into English, preserving the meaning, tone, and style as much as "
     "possible. Return only the translated text."},
};

} // namespace

QString PromptManager::defaultFilePath(const QString& preferencesFile)
{
    return QFileInfo(preferencesFile).dir().filePath(QStringLiteral("prompts.json"));
}

PromptManager::PromptManager(const QString& filePath, Notifier* notifier, QObject* parent)
    : QObject(parent), filePath_(filePath), notifier_(notifier)
{
    loadPrompts();
}

PromptManager::~PromptManager() = default;

void PromptManager::loadPrompts()
{
    const QList<Prompt> before = prompts_;
    const bool announce = loadedOnce_;
    loadedOnce_ = true;

    QFile file(filePath_);
    if (!file.exists() && !QFileInfo(filePath_).isSymLink()) {
        qCInfo(lcPrompts) << "ℹ️ No prompts file yet; installing the built-in prompts at"
                          << filePath_;
        unreadableFileInPlace_ = false;
        installDefaultPrompts();
    } else {
        QString reason;
        std::optional<QList<Prompt>> decoded;
        if (!file.open(QIODevice::ReadOnly)) {
            reason = file.errorString();
        } else {
            const QByteArray data = file.readAll();
            if (file.error() != QFileDevice::NoError)
                reason = file.errorString();
            else
                decoded = decodePromptList(data, &reason);
            file.close();
        }

        if (decoded) {
            unreadableFileInPlace_ = false;
            prompts_ = *decoded;
            qCInfo(lcPrompts) << "✅ Loaded" << prompts_.size() << "prompts from" << filePath_;
        } else if (moveUnreadableFileAside(reason, true)) {
            unreadableFileInPlace_ = false;
            installDefaultPrompts();
        } else {
            // Writing the built-in list now would destroy the only copy of the user's prompts.
            unreadableFileInPlace_ = true;
            prompts_ = defaultPrompts();
        }
    }

    if (announce && prompts_ != before)
        emit promptsDidChange();
}

void PromptManager::installDefaultPrompts()
{
    prompts_ = defaultPrompts();
    savePrompts();
}

bool PromptManager::moveUnreadableFileAside(const QString& reason, bool reportFailure)
{
    const QString backup = AtomicFile::brokenCopyPath(filePath_);
    if (QFile::rename(filePath_, backup)) {
        qCWarning(lcPrompts).noquote() << "⚠️ The prompts file" << filePath_
                                       << "could not be read (" + reason + "); kept it as" << backup
                                       << "and installed the built-in prompts";
        notify(QStringLiteral("Prompts file could not be read"),
               QStringLiteral("It was kept as %1. Quillfen now uses its built-in prompts.")
                   .arg(QDir::toNativeSeparators(backup)));
        return true;
    }

    if (!reportFailure)
        return false;
    qCWarning(lcPrompts).noquote() << "⚠️ The prompts file" << filePath_
                                   << "could not be read (" + reason +
                                          ") nor moved aside; it is left as it is and the built-in "
                                          "prompts are used without saving";
    notify(QStringLiteral("Prompts file could not be read"),
           QStringLiteral("%1 could not be moved aside, so it is left as it is. Quillfen uses its "
                          "built-in prompts and saves no prompt changes until the file can be "
                          "moved.")
               .arg(QDir::toNativeSeparators(filePath_)));
    return false;
}

bool PromptManager::savePrompts()
{
    const QString error = writeFile();
    if (error.isEmpty()) {
        saveFailureReported_ = false;
        qCDebug(lcPrompts) << "Saved" << prompts_.size() << "prompts to" << filePath_;
        return true;
    }

    qCWarning(lcPrompts).noquote() << "❌ Could not save the prompts to" << filePath_ << "(" << error
                                   << "); the changes are kept in memory";
    if (!saveFailureReported_) {
        saveFailureReported_ = true;
        notify(QStringLiteral("Prompts could not be saved"),
               QStringLiteral("Writing %1 failed (%2). Your changes stay until Quillfen quits.")
                   .arg(QDir::toNativeSeparators(filePath_), error));
    }
    return false;
}

QString PromptManager::writeFile()
{
    if (unreadableFileInPlace_) {
        // Still there from the load: it goes aside before anything is written over it.
        if (!moveUnreadableFileAside(QStringLiteral("unreadable when loaded"), false))
            return QStringLiteral("the unreadable prompts file could not be moved aside");
        unreadableFileInPlace_ = false;
    }

    // The old file stays whole until the new one is.
    return AtomicFile::write(filePath_, encodePromptList(prompts_));
}

void PromptManager::addPrompt(const Prompt& prompt)
{
    prompts_.append(prompt);
    savePrompts();
    emit promptsDidChange();
}

void PromptManager::updatePrompt(const Prompt& prompt)
{
    const auto it = std::find_if(prompts_.begin(), prompts_.end(),
                                 [&](const Prompt& p) { return p.id == prompt.id; });
    if (it == prompts_.end() || *it == prompt)
        return;
    *it = prompt;
    savePrompts();
    emit promptsDidChange();
}

void PromptManager::deletePrompt(const QUuid& id)
{
    prompts_.removeIf([&](const Prompt& p) { return p.id == id; });
    savePrompts();
    emit promptsDidChange();
}

void PromptManager::movePrompt(const QUuid& id, qsizetype toIndex)
{
    const auto it = std::find_if(prompts_.cbegin(), prompts_.cend(),
                                 [&](const Prompt& p) { return p.id == id; });
    if (it == prompts_.cend())
        return;
    const qsizetype from = it - prompts_.cbegin();
    const qsizetype to = std::clamp<qsizetype>(toIndex, 0, prompts_.size() - 1);
    if (from == to)
        return;
    prompts_.move(from, to);
    savePrompts();
    emit promptsDidChange();
}

QList<CommandOption> PromptManager::makeCommandOptions() const
{
    QList<CommandOption> options;
    options.reserve(prompts_.size());
    for (const Prompt& prompt : prompts_)
        options.append({prompt.icon, prompt.title, prompt.action, prompt.description});
    return options;
}

QList<HotkeyPrompt> PromptManager::hotkeyPrompts() const
{
    QList<HotkeyPrompt> result;
    result.reserve(prompts_.size());
    for (const Prompt& prompt : prompts_)
        result.append({prompt.idString(), prompt.title, prompt.description, prompt.hotkey});
    return result;
}

QList<Prompt> PromptManager::defaultPrompts()
{
    QList<Prompt> prompts;
    for (const BuiltInPrompt& builtIn : builtInPrompts) {
        prompts.append(Prompt::create(
            QString::fromUtf8(builtIn.title), QString::fromUtf8(builtIn.icon),
            QString::fromUtf8(builtIn.description), QString::fromUtf8(builtIn.action)));
    }
    return prompts;
}

QByteArray PromptManager::encodePromptList(const QList<Prompt>& prompts)
{
    QJsonArray array;
    for (const Prompt& prompt : prompts)
        array.append(prompt.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

std::optional<QList<Prompt>> PromptManager::decodePromptList(const QByteArray& data, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error) {
            *error = QStringLiteral("not JSON: %1 at offset %2")
                         .arg(parseError.errorString())
                         .arg(parseError.offset);
        }
        return std::nullopt;
    }
    if (!document.isArray()) {
        if (error)
            *error = QStringLiteral("not a JSON array");
        return std::nullopt;
    }

    const QJsonArray array = document.array();
    QList<Prompt> prompts;
    prompts.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        QString reason;
        std::optional<Prompt> prompt = Prompt::fromJson(array.at(i), &reason);
        if (!prompt) {
            if (error)
                *error = QStringLiteral("entry %1: %2").arg(i + 1).arg(reason);
            return std::nullopt;
        }
        prompts.append(std::move(*prompt));
    }
    return prompts;
}

void PromptManager::notify(const QString& title, const QString& message)
{
    if (notifier_)
        notifier_->notify(title, message);
}
