#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QString>

// Glyphs (a prompt's emoji icon, mostly) drawn once into pixmaps. Colour emoji are scaled down
// from large bitmaps at every draw; from here they cost a copy.
class GlyphPixmapCache final {
public:
    // The glyph centred in a transparent square of side logical pixels at the device pixel ratio,
    // in the font and colour.
    QPixmap pixmap(const QString& glyph, const QFont& font, const QColor& color, int side,
                   qreal ratio);
    // Forgets every pixmap (the theme or the font changed).
    void clear() { pixmaps_.clear(); }

private:
    QHash<QString, QPixmap> pixmaps_;
};
