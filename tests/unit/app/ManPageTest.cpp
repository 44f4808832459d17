// The manual page quillfen(1): every option --help lists is in it, with its value, and roff's
// special characters in the text come out literally.
#include "app/ManPage.h"
#include "app/AppCommand.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

TEST(ManPageTest, ListsEveryOptionOfHelpWithItsValue)
{
    const QString page = ManPage::roff(QStringLiteral("1.2.3"), QStringLiteral("2026-12-14"));
    // The options as --help prints them: "  --name" or "  --name VALUE" on a line of its own.
    static const QRegularExpression optionLine(QStringLiteral("^  --([a-z-]+)(?: ([A-Z]+))?$"),
                                               QRegularExpression::MultilineOption);
    int options = 0;
    for (auto it = optionLine.globalMatch(AppCommand::helpText()); it.hasNext(); ++options) {
        const QRegularExpressionMatch match = it.next();
        QString entry = QStringLiteral(".TP\n\\fB%1\\fR")
                            .arg(ManPage::escaped(QStringLiteral("--") + match.captured(1)));
        if (!match.captured(2).isEmpty())
            entry += QStringLiteral(" \\fI%1\\fR").arg(match.captured(2));
        EXPECT_TRUE(page.contains(entry + u'\n')) << entry.toStdString();
    }
    EXPECT_EQ(options, AppCommand::options().size() + AppCommand::informationOptions().size());
    EXPECT_TRUE(page.startsWith(
        QStringLiteral(".TH QUILLFEN 1 \"2026-12-14\" \"Quillfen 1.2.3\" \"User Commands\"\n")));
    for (const char* section :
         {".SH OPTIONS\n", ".SH FILES\n", ".SH ENVIRONMENT\n", ".SH EXIT STATUS\n"})
        EXPECT_TRUE(page.contains(QLatin1String(section))) << section;
}

TEST(ManPageTest, EscapesWhatRoffWouldInterpret)
{
    const struct {
        const char* text;
        const char* roff;
    } cases[] = {
        {"--check", "\\-\\-check"},
        {"C:\\path", "C:\\epath"},
        {".config at the start", "\\&.config at the start"},
        {"'quoted' at the start", "\\&'quoted' at the start"},
        {"a .dot and a 'quote' inside", "a .dot and a 'quote' inside"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ManPage::escaped(QString::fromUtf8(c.text)), QString::fromUtf8(c.roff)) << c.text;
    // No line of the page starts with a dot or a quote that is not a request of ours.
    const QString page = ManPage::roff(QStringLiteral("1.2.3"), QStringLiteral("2026-12-14"));
    static const QRegularExpression request(QStringLiteral("^\\.(TH|SH|TP|PP|B) ?"));
    for (const QString& line : page.split(u'\n')) {
        if (line.startsWith(u'.') || line.startsWith(u'\'')) {
            EXPECT_TRUE(request.match(line).hasMatch()) << line.toStdString();
        }
    }
}

} // namespace
