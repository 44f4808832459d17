#pragma once

#include <QString>

// The manual page quillfen(1), in roff: the options are those of AppCommand (the same table
// --help prints), the files, environment and exit statuses are kept here. Written at build time
// by tools/ManPageWriter.cpp.
class ManPage final {
public:
    // `date` is the release date shown in the page's footer (YYYY-MM-DD).
    static QString roff(const QString& version, const QString& date);
    // Text as roff shows it literally: backslashes, hyphens and a leading dot or quote escaped.
    static QString escaped(const QString& text);
};
