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

// The X targets of another client become the format names a snapshot keeps (Qt's names, so
// that putting them back offers the same targets), each fetched through the best target offered.
TEST(PasteboardFormats, PlainTextTargetsAreOneFormatFetchedAsUtf8WhenOffered)
{
    for (const char* target : {"UTF8_STRING", "STRING", "TEXT"})
        EXPECT_EQ(X11Pasteboard::formatForTarget(QString::fromLatin1(target)),
                  QStringLiteral("text/plain"));
    EXPECT_EQ(X11Pasteboard::formatForTarget(QStringLiteral("text/html")),
              QStringLiteral("text/html"));

    struct Case {
        const char* what;
        const char* format;
        QStringList offered;
        QStringList expected;
    };
    const Case cases[] = {
        {"GTK text", "text/plain", list({"TARGETS", "STRING", "text/plain", "UTF8_STRING"}),
         list({"UTF8_STRING", "text/plain", "STRING"})},
        {"an old client: Latin-1 only", "text/plain", list({"TARGETS", "STRING"}),
         list({"STRING"})},
        {"any other format asks for itself", "image/png", list({"image/png", "UTF8_STRING"}),
         list({"image/png"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(X11Pasteboard::targetsForFormat(QString::fromLatin1(c.format), c.offered),
                  c.expected);
    }
}

} // namespace
