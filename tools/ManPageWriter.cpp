// Writes the manual page quillfen(1) at build time: quillfen_man_page <out file> <version> <date>.
#include "app/ManPage.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: quillfen_man_page <out file> <version> <YYYY-MM-DD>\n");
        return 2;
    }
    QSaveFile file(arguments.at(1));
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    file.write(ManPage::roff(arguments.at(2), arguments.at(3)).toUtf8());
    return file.commit() ? 0 : 1;
}
