#include "prompts/PromptManager.h"
#include "platform/ModifierFlags.h"
#include "platform/fake/FakeNotifier.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const QString summarizeId = QStringLiteral("6F1C2D3E-4A5B-4C6D-8E7F-0123456789AB");
const QString bulletId = QStringLiteral("0A1B2C3D-4E5F-4A6B-9C7D-8E9FA0B1C2D3");

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(data), data.size());
}

QStringList titles(const QList<Prompt>& prompts)
{
    QStringList result;
    for (const Prompt& prompt : prompts)
        result << prompt.title;
    return result;
}

class PromptManagerTest : public ::testing::Test {
protected:
    QTemporaryDir directory;
    QString path = directory.filePath(QStringLiteral("prompts.json"));
    FakeNotifier notifier;

    // The broken-file backups beside the prompts file.
    QStringList backups() const
    {
        return QDir(directory.path())
            .entryList({QStringLiteral("prompts.json.broken-*")}, QDir::Files);
    }

    // Two prompts written by hand, compact, one with a shortcut and a member we do not know.
    QByteArray twoPrompts() const
    {
        return QStringLiteral(
                   R"([{"id":"%1","title":"Summarize","icon":"⚡","description":"Sum it up.",)"
                   R"("action":"summarize","hotkey":{"keyCode":1,"modifiers":524288,"characters":"s"},)"
                   R"("color":"red"},)"
                   R"({"action":"bullet_points","description":"Bullets.","icon":"📝","title":"Bullets","id":"%2"}])")
            .arg(summarizeId, bulletId)
            .toUtf8();
    }
};

TEST_F(PromptManagerTest, FirstStartInstallsTheSevenBuiltInPromptsAndSavesThem)
{
    PromptManager manager(path, &notifier);

    const QList<Prompt>& prompts = manager.prompts();
    ASSERT_EQ(prompts.size(), 7);
    EXPECT_THAT(titles(prompts),
                ElementsAre("Fix Grammar", "Improve Writing", "Convert to Bullet Points",
                            "Summarize", "Explain this", "Make Shorter", "Translate to English"));
    QStringList actions;
    QStringList icons;
    QSet<QUuid> ids;
    for (const Prompt& prompt : prompts) {
        actions << prompt.action;
        icons << prompt.icon;
        ids.insert(prompt.id);
        EXPECT_FALSE(prompt.hotkey);
        EXPECT_FALSE(prompt.id.isNull());
    }
    EXPECT_THAT(actions, ElementsAre("fix_grammar", "improve_writing", "bullet_points", "summarize",
                                     "explain", "make_shorter", "translate"));
    EXPECT_THAT(icons, ElementsAre("\U0001F916", "\u2728", "\U0001F4DD", "\u26A1", "\u2753",
                                   "\U0001F4CF", "\U0001F310"));
    EXPECT_EQ(ids.size(), 7) << "every prompt has its own id";
    EXPECT_EQ(prompts.first().description,
              "Correct any grammar or spelling issues in the text below. If the text is correct, "
              "leave it unchanged. Preserve the original tone and language, correcting any errors "
              "without changing the meaning. Return the improved text only.");
    EXPECT_EQ(prompts.last().description,
              "Translate the text below into English, preserving the meaning, tone, and style as "
              "much as possible. Return only the translated text.");

    // Saved at once, pretty-printed, upper-case ids, no "hotkey" member.
    const QByteArray stored = readFile(path);
    EXPECT_TRUE(stored.contains("\n    {")) << stored.constData();
    EXPECT_TRUE(
        stored.contains(prompts.first().id.toString(QUuid::WithoutBraces).toUpper().toUtf8()));
    EXPECT_FALSE(stored.contains("hotkey"));
    EXPECT_EQ(PromptManager::decodePromptList(stored), prompts);
    EXPECT_TRUE(notifier.notifications.isEmpty()) << "a first start is nothing to report";

    // A second process finds the same list.
    PromptManager reopened(path, &notifier);
    EXPECT_EQ(reopened.prompts(), prompts);
}

TEST_F(PromptManagerTest, ReadsAnyWhitespaceMemberOrderAndUnknownMembers)
{
    writeFile(path, "\n\t" + twoPrompts() + "  \r\n");
    PromptManager manager(path, &notifier);

    ASSERT_EQ(manager.prompts().size(), 2);
    const Prompt& summarize = manager.prompts().at(0);
    EXPECT_EQ(summarize.idString(), summarizeId);
    EXPECT_EQ(summarize.icon, "⚡");
    ASSERT_TRUE(summarize.hotkey);
    EXPECT_EQ(*summarize.hotkey, (KeyboardShortcutDescriptor{1, ModifierFlags::option, "s"}));
    EXPECT_EQ(manager.prompts().at(1).title, "Bullets");
    EXPECT_FALSE(manager.prompts().at(1).hotkey);
    EXPECT_TRUE(backups().isEmpty());
    EXPECT_TRUE(notifier.notifications.isEmpty());
}

TEST_F(PromptManagerTest, EmptyArrayStaysEmpty)
{
    writeFile(path, "[ ]");
    PromptManager manager(path, &notifier);
    EXPECT_TRUE(manager.prompts().isEmpty());
    EXPECT_EQ(readFile(path), "[ ]") << "nothing to write back";
    EXPECT_TRUE(manager.makeCommandOptions().isEmpty());
    EXPECT_TRUE(notifier.notifications.isEmpty());
}

// Each of these makes the whole file unreadable: it is kept aside byte for byte, the built-in
// prompts replace it, and the user is told once where it went.
TEST_F(PromptManagerTest, UnreadableFileIsKeptAsBackupAndBuiltInsInstalled)
{
    const QByteArray good = twoPrompts();
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"not JSON", good.left(good.size() - 3)},
        {"empty file", ""},
        {"an object, not an array", R"({"prompts": []})"},
        {"one entry without action", QByteArray(good).replace(R"("action":"bullet_points",)", "")},
        {"id that is not a UUID", QByteArray(good).replace(bulletId.toUtf8(), "bullets")},
        {"title of the wrong type",
         QByteArray(good).replace(R"("title":"Bullets")", R"("title":7)")},
        {"hotkey that is not a shortcut",
         QByteArray(good).replace(R"({"keyCode":1,"modifiers":524288,"characters":"s"})",
                                  R"("Alt+S")")},
        {"hotkey without modifiers", QByteArray(good).replace(R"("modifiers":524288,)", "")},
        {"entry that is not an object", "[1]"},
    };

    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QTemporaryDir caseDirectory;
        const QString casePath = caseDirectory.filePath(QStringLiteral("prompts.json"));
        writeFile(casePath, testCase.data);
        FakeNotifier caseNotifier;
        LogCapture log;

        PromptManager manager(casePath, &caseNotifier);

        EXPECT_THAT(titles(manager.prompts()), ::testing::SizeIs(7));
        EXPECT_EQ(manager.prompts().first().title, "Fix Grammar");
        EXPECT_EQ(PromptManager::decodePromptList(readFile(casePath)), manager.prompts())
            << "the built-in prompts are saved in its place";

        const QStringList kept =
            QDir(caseDirectory.path()).entryList({QStringLiteral("prompts.json.broken-*")});
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(readFile(caseDirectory.filePath(kept.first())), testCase.data);

        ASSERT_EQ(caseNotifier.notifications.size(), 1);
        EXPECT_THAT(caseNotifier.notifications.first().message.toStdString(),
                    HasSubstr(caseDirectory.filePath(kept.first()).toStdString()));
        bool warned = false;
        for (const LogCapture::Entry& entry : log.entries())
            warned |= entry.type == QtWarningMsg && entry.category == "quillfen.prompts" &&
                      entry.message.contains(kept.first());
        EXPECT_TRUE(warned) << log.text().toStdString();
    }
}

TEST_F(PromptManagerTest, SecondBrokenFileInTheSameSecondGetsItsOwnBackup)
{
    writeFile(path, "first");
    PromptManager manager(path, &notifier);
    writeFile(path, "second");
    manager.loadPrompts();

    const QStringList kept = backups();
    ASSERT_EQ(kept.size(), 2);
    QSet<QByteArray> contents;
    for (const QString& name : kept)
        contents.insert(readFile(directory.filePath(name)));
    EXPECT_EQ(contents, (QSet<QByteArray>{"first", "second"}));
    EXPECT_EQ(notifier.notifications.size(), 2);
}

TEST_F(PromptManagerTest, NullHotkeyReadsAsNoneAndIsLeftOutWhenSaved)
{
    writeFile(path,
              QStringLiteral(R"([{"id":"%1","title":"Summarize","icon":"⚡","description":"Sum.",)"
                             R"("action":"summarize","hotkey":null}])")
                  .arg(summarizeId)
                  .toUtf8());
    PromptManager manager(path, &notifier);
    ASSERT_EQ(manager.prompts().size(), 1);
    EXPECT_FALSE(manager.prompts().first().hotkey);

    ASSERT_TRUE(manager.savePrompts());
    const QJsonArray stored = QJsonDocument::fromJson(readFile(path)).array();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_FALSE(stored.first().toObject().contains("hotkey"));
    EXPECT_EQ(stored.first().toObject().value("id").toString(), summarizeId);

    // A shortcut goes out and comes back as it was.
    Prompt withShortcut = manager.prompts().first();
    withShortcut.hotkey =
        KeyboardShortcutDescriptor{40, ModifierFlags::command | ModifierFlags::shift, "k"};
    manager.updatePrompt(withShortcut);
    PromptManager reopened(path, &notifier);
    EXPECT_EQ(reopened.prompts(), QList<Prompt>{withShortcut});
}

// "Show the change before replacing" is stored only when set: older files load as they did,
// and a file of this version stays readable by an older one.
TEST_F(PromptManagerTest, TheReviewChoiceIsStoredOnlyWhenSet)
{
    writeFile(path,
              QStringLiteral(R"([{"id":"%1","title":"Summarize","icon":"⚡","description":"Sum.",)"
                             R"("action":"summarize"}])")
                  .arg(summarizeId)
                  .toUtf8());
    PromptManager manager(path, &notifier);
    ASSERT_EQ(manager.prompts().size(), 1);
    EXPECT_FALSE(manager.prompts().first().reviewBeforeReplacing);
    ASSERT_TRUE(manager.savePrompts());
    EXPECT_FALSE(
        QJsonDocument::fromJson(readFile(path)).array().first().toObject().contains("review"));

    Prompt reviewed = manager.prompts().first();
    reviewed.reviewBeforeReplacing = true;
    manager.updatePrompt(reviewed);
    EXPECT_EQ(QJsonDocument::fromJson(readFile(path)).array().first().toObject().value("review"),
              QJsonValue(true));
    PromptManager reopened(path, &notifier);
    EXPECT_EQ(reopened.prompts(), QList<Prompt>{reviewed});

    QString error;
    QJsonObject wrong = reviewed.toJson();
    wrong.insert(QStringLiteral("review"), QStringLiteral("yes"));
    EXPECT_FALSE(Prompt::fromJson(wrong, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("review")));
}

TEST_F(PromptManagerTest, ChangesAreSavedAndAnnouncedBeforeTheCallReturns)
{
    writeFile(path, twoPrompts());
    PromptManager manager(path, &notifier);
    const QList<Prompt> original = manager.prompts();

    // Observers see the saved list while the changing call is still running.
    QList<QByteArray> filesSeen;
    QObject::connect(&manager, &PromptManager::promptsDidChange,
                     [&] { filesSeen << readFile(path); });
    QSignalSpy changes(&manager, &PromptManager::promptsDidChange);

    const Prompt added = Prompt::create("Shout", "📣", "Make it loud.", "shout");
    manager.addPrompt(added);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_THAT(titles(manager.prompts()), ElementsAre("Summarize", "Bullets", "Shout"));
    ASSERT_EQ(filesSeen.size(), 1);
    EXPECT_EQ(PromptManager::decodePromptList(filesSeen.last()), manager.prompts());
    EXPECT_EQ(manager.makeCommandOptions().last(),
              (CommandOption{"📣", "Shout", "shout", "Make it loud."}));

    // Update keeps the position.
    Prompt renamed = original.first();
    renamed.title = "Summary";
    manager.updatePrompt(renamed);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_THAT(titles(manager.prompts()), ElementsAre("Summary", "Bullets", "Shout"));
    EXPECT_EQ(PromptManager::decodePromptList(readFile(path)), manager.prompts());

    // An unknown id, or nothing changed: no save, no announcement.
    const QByteArray before = readFile(path);
    manager.updatePrompt(Prompt::create("Ghost", "👻", "Boo.", "ghost"));
    manager.updatePrompt(renamed);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(readFile(path), before);

    // Delete of an unknown id still saves and announces.
    QFile::remove(path);
    manager.deletePrompt(QUuid::createUuid());
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(manager.prompts().size(), 3);
    EXPECT_TRUE(QFile::exists(path));

    manager.deletePrompt(added.id);
    EXPECT_EQ(changes.count(), 4);
    EXPECT_THAT(titles(manager.prompts()), ElementsAre("Summary", "Bullets"));

    // Moving reorders; a move to where it already is changes nothing.
    manager.movePrompt(original.at(1).id, 0);
    EXPECT_THAT(titles(manager.prompts()), ElementsAre("Bullets", "Summary"));
    EXPECT_EQ(changes.count(), 5);
    manager.movePrompt(original.at(1).id, -3);
    EXPECT_EQ(changes.count(), 5);
    EXPECT_EQ(PromptManager::decodePromptList(readFile(path)), manager.prompts());
    EXPECT_TRUE(notifier.notifications.isEmpty());
}

TEST_F(PromptManagerTest, DuplicateIdsFromOutsideEditsUpdateTheFirstAndDeleteAll)
{
    const QByteArray prompt =
        QStringLiteral(R"({"id":"%1","title":"%2","icon":"⚡","description":"d","action":"a"})")
            .arg(summarizeId)
            .toUtf8();
    writeFile(path, "[" + QByteArray(prompt).replace("%2", "One") + "," +
                        QByteArray(prompt).replace("%2", "Two") + "]");
    PromptManager manager(path, &notifier);
    ASSERT_THAT(titles(manager.prompts()), ElementsAre("One", "Two"));

    Prompt changed = manager.prompts().first();
    changed.title = "First";
    manager.updatePrompt(changed);
    EXPECT_THAT(titles(manager.prompts()), ElementsAre("First", "Two"));

    manager.deletePrompt(changed.id);
    EXPECT_TRUE(manager.prompts().isEmpty());
}

TEST_F(PromptManagerTest, ReloadPicksUpOutsideEditsAndAnnouncesOnlyChanges)
{
    PromptManager manager(path, &notifier);
    QSignalSpy changes(&manager, &PromptManager::promptsDidChange);

    manager.loadPrompts();
    EXPECT_EQ(changes.count(), 0) << "same list, nothing to announce";

    writeFile(path, twoPrompts());
    manager.loadPrompts();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_THAT(titles(manager.prompts()), ElementsAre("Summarize", "Bullets"));
}

TEST_F(PromptManagerTest, FailedSaveKeepsTheChangeAndTheOldFileAndTellsTheUserOnce)
{
    writeFile(path, twoPrompts());
    PromptManager manager(path, &notifier);
    const QByteArray before = readFile(path);
    QSignalSpy changes(&manager, &PromptManager::promptsDidChange);
    LogCapture log;

    {
        const FileSizeLimit diskFull(64);
        manager.addPrompt(Prompt::create("Shout", "📣", "Make it loud.", "shout"));
        manager.addPrompt(Prompt::create("Whisper", "🤫", "Make it quiet.", "whisper"));
    }

    EXPECT_THAT(titles(manager.prompts()), ElementsAre("Summarize", "Bullets", "Shout", "Whisper"));
    EXPECT_EQ(changes.count(), 2) << "the change is announced all the same";
    EXPECT_EQ(readFile(path), before) << "the old file is intact";
    EXPECT_EQ(QDir(directory.path()).entryList(QDir::Files), QStringList{"prompts.json"})
        << "no temporary file left behind";
    ASSERT_EQ(notifier.notifications.size(), 1) << "told once, not at every change";
    EXPECT_THAT(notifier.notifications.first().message.toStdString(),
                HasSubstr(path.toStdString()));
    EXPECT_TRUE(log.contains("Could not save the prompts"));

    // Once writing works again the next change saves everything, and a later failure is told
    // again.
    manager.deletePrompt(manager.prompts().last().id);
    EXPECT_EQ(PromptManager::decodePromptList(readFile(path)), manager.prompts());
    {
        const FileSizeLimit diskFull(64);
        EXPECT_FALSE(manager.savePrompts());
    }
    EXPECT_EQ(notifier.notifications.size(), 2);
}

TEST_F(PromptManagerTest, UnreadableFileThatCannotBeMovedIsNeverWrittenOver)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "a read-only folder does not stop root";
    writeFile(path, "{broken");
    QFile::setPermissions(directory.path(), QFile::ReadOwner | QFile::ExeOwner);

    PromptManager manager(path, &notifier);
    EXPECT_EQ(manager.prompts().size(), 7) << "the built-in prompts, in memory";
    manager.addPrompt(Prompt::create("Shout", "📣", "Make it loud.", "shout"));
    EXPECT_EQ(manager.prompts().size(), 8);

    QFile::setPermissions(directory.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(readFile(path), "{broken");
    EXPECT_TRUE(backups().isEmpty());
    EXPECT_EQ(notifier.notifications.size(), 2) << "one for the unreadable file, one for saving";

    // As soon as the folder is writable the old file goes aside before the list is saved.
    ASSERT_TRUE(manager.savePrompts());
    ASSERT_EQ(backups().size(), 1);
    EXPECT_EQ(readFile(directory.filePath(backups().first())), "{broken");
    EXPECT_EQ(PromptManager::decodePromptList(readFile(path)), manager.prompts());
}

} // namespace
