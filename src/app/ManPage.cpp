#include "app/ManPage.h"

#include "app/AppCommand.h"

namespace {

struct Entry {
    const char* term;
    const char* text;
};

// What quillfen reads and writes. ~/.config and ~/.local/share stand for XDG_CONFIG_HOME and
// XDG_DATA_HOME when these are unset.
const Entry files[] = {
    {"$XDG_CONFIG_HOME/quillfen/quillfen.conf",
     "The preferences: shortcuts, appearance, the AI server's address and models."},
    {"$XDG_CONFIG_HOME/quillfen/prompts.json",
     "The prompts of the command palette, as edited in the prompt editor. A file that cannot be "
     "read is kept beside it as a backup."},
    {"$XDG_CONFIG_HOME/autostart/quillfen.desktop",
     "Written while \"Start at login\" is on, removed when it is turned off."},
    {"$XDG_DATA_HOME/quillfen/recordings/",
     "Dictation recordings whose transcription failed, kept so that nothing said is lost "
     "(mode 0700)."},
    {"/usr/share/applications/com.quillfen.Quillfen.desktop",
     "The menu entry; its actions (Settings, Command Palette, Correct Text, ...) run quillfen "
     "with the matching option."},
};

const Entry environment[] = {
    {"QUILLFEN_PLATFORM",
     "x11 or wayland: use this platform instead of the one the session is recognised as."},
    {"WAYLAND_DISPLAY, DISPLAY, XDG_SESSION_TYPE", "How the session's platform is recognised."},
    {"XDG_CURRENT_DESKTOP, SWAYSOCK, HYPRLAND_INSTANCE_SIGNATURE",
     "Which desktop runs: it decides how global shortcuts are registered on Wayland and what "
     "--check and --print-bindings advise."},
    {"XDG_CONFIG_HOME, XDG_DATA_HOME", "Where the files above are kept."},
    {"QT_QPA_PLATFORM",
     "Qt's platform plugin; when unset, quillfen sets it to the session's platform (xcb or "
     "wayland)."},
    {"QT_LOGGING_RULES",
     "Which log messages are written to standard error, by category: "
     "quillfen.*.debug=true adds the detailed ones, which include the text being worked on."},
};

const Entry exitStatuses[] = {
    {"0",
     "Success: Quillfen ran and quit, the running Quillfen carried out the option, or --help or "
     "--version answered."},
    {"1",
     "The option could not be carried out (its reason is printed), Quillfen is not running for "
     "an option that needs it, something --check looks at does not work, or there is no X11 or "
     "Wayland session."},
    {"2", "The command line is not understood."},
};

QString bold(const QString& text)
{
    return QStringLiteral("\\fB") + ManPage::escaped(text) + QStringLiteral("\\fR");
}

QString italic(const QString& text)
{
    return QStringLiteral("\\fI") + ManPage::escaped(text) + QStringLiteral("\\fR");
}

QString paragraph(const QString& text)
{
    return ManPage::escaped(text) + u'\n';
}

template <size_t n> QString entries(const Entry (&list)[n], bool termsBold)
{
    QString text;
    for (const Entry& entry : list) {
        const QString term = QString::fromUtf8(entry.term);
        text += QStringLiteral(".TP\n") + (termsBold ? bold(term) : italic(term)) + u'\n' +
                paragraph(QString::fromUtf8(entry.text));
    }
    return text;
}

} // namespace

QString ManPage::escaped(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == u'\\')
            out += QStringLiteral("\\e");
        else if (c == u'-')
            out += QStringLiteral("\\-");
        else
            out += c;
    }
    // A line starting with a dot or an apostrophe would be read as a request.
    if (out.startsWith(u'.') || out.startsWith(u'\''))
        out.prepend(QStringLiteral("\\&"));
    return out;
}

QString ManPage::roff(const QString& version, const QString& date)
{
    QString page = QStringLiteral(".TH QUILLFEN 1 \"%1\" \"Quillfen %2\" \"User Commands\"\n")
                       .arg(date, version);
    page += QStringLiteral(".SH NAME\nquillfen \\- AI writing assistant for the whole desktop\n");
    page += QStringLiteral(".SH SYNOPSIS\n.B quillfen\n[\\fIOPTION\\fR]\n");
    page += QStringLiteral(".SH DESCRIPTION\n");
    page += paragraph(QStringLiteral(
        "Quillfen works in every application of an X11 or Wayland desktop. Alt+S corrects the "
        "spelling and grammar of the current line in place, Alt+J opens a palette of prompts that "
        "transform the selected text, and holding the dictation shortcut records speech and "
        "types the transcript. Answers come from an OpenAI-compatible server."));
    page += QStringLiteral(".PP\n");
    page += paragraph(QStringLiteral(
        "Started without an option, quillfen runs in the background with an icon in the "
        "system tray. Started again while it runs, it hands its option to the running Quillfen "
        "and exits; without an option it then opens the settings."));
    page += QStringLiteral(".PP\n");
    page += paragraph(QStringLiteral(
        "The user's API key is kept in the desktop's Secret Service (GNOME Keyring, KWallet), "
        "never in a file."));
    page += QStringLiteral(".SH OPTIONS\n");
    for (const AppCommand::Option& option : AppCommand::options()) {
        QString synopsis = bold(QStringLiteral("--") + QString::fromLatin1(option.name));
        if (option.valueName)
            synopsis += u' ' + italic(QString::fromLatin1(option.valueName));
        page += QStringLiteral(".TP\n") + synopsis + u'\n' +
                paragraph(QString::fromUtf8(option.description) + u'.');
    }
    for (const AppCommand::InformationOption& option : AppCommand::informationOptions())
        page += QStringLiteral(".TP\n") +
                bold(QStringLiteral("--") + QString::fromLatin1(option.name)) + u'\n' +
                paragraph(QString::fromUtf8(option.description) + u'.');
    page += QStringLiteral(".SH FILES\n") + entries(files, false);
    page += QStringLiteral(".SH ENVIRONMENT\n") + entries(environment, true);
    page += QStringLiteral(".SH EXIT STATUS\n") + entries(exitStatuses, true);
    return page;
}
