#include "ui/Theme.h"

#include <QFontDatabase>
#include <QGuiApplication>

Theme::Theme(bool dark, const Colors& colors)
    : dark_(dark), background_(colors.background), cardBackground_(colors.cardBackground),
      primaryText_(colors.primaryText), secondaryText_(colors.secondaryText),
      accent_(colorFromHex(QStringLiteral("#FFD60A"))), accentText_(Qt::black),
      title1_(themeSystemFont(20, QFont::Bold)), body_(themeSystemFont(14, QFont::Normal)),
      caption_(themeSystemFont(12, QFont::Normal)), button_(themeSystemFont(14, QFont::DemiBold))
{
}

Theme Theme::light()
{
    return Theme(false, {
                            colorFromHex(QStringLiteral("#FFFFFF")),
                            colorFromHex(QStringLiteral("#F2F2F7")),
                            QColor(Qt::black),
                            QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.6f),
                        });
}

Theme Theme::dark()
{
    return Theme(true, {
                           colorFromHex(QStringLiteral("#1A1A1A")),
                           colorFromHex(QStringLiteral("#2C2C2C")),
                           QColor(Qt::white),
                           QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.6f),
                       });
}

Theme Theme::current()
{
    return forAppearance(isDarkAppearance());
}

bool Theme::isDarkAppearance(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

bool Theme::isDarkAppearance()
{
    return isDarkAppearance(QGuiApplication::palette());
}

QColor colorFromHex(const QString& hex)
{
    qsizetype begin = 0;
    qsizetype end = hex.size();
    while (begin < end && !hex.at(begin).isLetterOrNumber())
        ++begin;
    while (end > begin && !hex.at(end - 1).isLetterOrNumber())
        --end;
    const QString digits = hex.mid(begin, end - begin);

    // Read as far as the text is hexadecimal; nothing read gives 0.
    quint64 value = 0;
    for (const QChar c : digits) {
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c.unicode() - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c.unicode() - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c.unicode() - u'A' + 10;
        if (digit < 0)
            break;
        value = (value << 4) | static_cast<quint64>(digit);
    }

    int a = 255;
    int r = 0;
    int g = 0;
    int b = 0;
    switch (digits.size()) {
    case 3:
        r = static_cast<int>((value >> 8) & 0xF) * 17;
        g = static_cast<int>((value >> 4) & 0xF) * 17;
        b = static_cast<int>(value & 0xF) * 17;
        break;
    case 6:
        r = static_cast<int>((value >> 16) & 0xFF);
        g = static_cast<int>((value >> 8) & 0xFF);
        b = static_cast<int>(value & 0xFF);
        break;
    case 8:
        a = static_cast<int>((value >> 24) & 0xFF);
        r = static_cast<int>((value >> 16) & 0xFF);
        g = static_cast<int>((value >> 8) & 0xFF);
        b = static_cast<int>(value & 0xFF);
        break;
    default:
        break;
    }
    return QColor::fromRgbF(static_cast<float>(r / 255.0), static_cast<float>(g / 255.0),
                            static_cast<float>(b / 255.0), static_cast<float>(a / 255.0));
}

QFont themeSystemFont(qreal pointSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}
