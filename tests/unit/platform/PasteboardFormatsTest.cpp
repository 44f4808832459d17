#include "platform/x11/X11Pasteboard.h"

#include <gtest/gtest.h>

namespace {

QStringList list(std::initializer_list<const char*> items)
{
    QStringList result;
    for (const char* item : items)
        result.append(QString::fromLatin1(item));
    return result;
}

TEST(PasteboardFormats, SkipsMetaTargetsAndFetchesOneImageLast)
{
    struct Case {
        const char* what;
        QStringList offered;
        QStringList expected;
    };
    const Case cases[] = {
        {"text owner (GTK)",
         list({"TIMESTAMP", "TARGETS", "MULTIPLE", "SAVE_TARGETS", "text/plain", "COMPOUND_TEXT"}),
         list({"text/plain", "COMPOUND_TEXT"})},
        {"image owner offering many encodings",
         list({"TARGETS", "image/bmp", "image/png", "image/jpeg", "text/plain"}),
         list({"text/plain", "image/png"})},
        {"no png: the first image", list({"image/tiff", "image/bmp", "text/html"}),
         list({"text/html", "image/tiff"})},
        {"server-side pixmaps are not bytes",
         list({"PIXMAP", "image/ppm", "BITMAP", "text/uri-list"}), list({"text/uri-list"})},
        {"duplicates once", list({"text/plain", "text/plain", "image/png", "image/png"}),
         list({"text/plain", "image/png"})},
        {"an encoding rather than Qt's alias", list({"application/x-qt-image", "image/bmp"}),
         list({"image/bmp"})},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(X11Pasteboard::formatsToSnapshot(c.offered), c.expected);
    }
}

} // namespace
