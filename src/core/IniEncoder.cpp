#include "core/IniEncoder.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QStringList>

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A key or section name: letters, digits, '_', '-' and '.' as they are, '/' as '\', anything else
// as %XX or %UXXXX.
void appendKey(const QString& key, QByteArray& out)
{
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if (c == u'/') {
            out += '\\';
        } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                   (c >= u'0' && c <= u'9') || c == u'_' || c == u'-' || c == u'.') {
            out += static_cast<char>(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += hexDigits[c / 16];
            out += hexDigits[c % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hexDigits[(c >> shift) & 0xF];
        }
    }
}

// A value's text before escaping: what QSettings makes of each type.
QString textOf(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QStringLiteral("@ByteArray(") + QString::fromLatin1(bytes) + u')';
    }
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double: {
        QString text = value.toString();
        if (text.contains(QChar::Null))
            return QStringLiteral("@String(") + text + u')';
        if (text.startsWith(u'@'))
            text.prepend(u'@');
        return text;
    }
    default: {
        // Anything else (only a hand-written @Variant(...) or the like brings one in) as a
        // QDataStream record, which QSettings reads back into the same type.
        const bool dateTime = value.metaType().id() == QMetaType::QDateTime;
        QByteArray record;
        {
            QDataStream stream(&record, QIODevice::WriteOnly);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            stream << value;
        }
        return (dateTime ? QStringLiteral("@DateTime(") : QStringLiteral("@Variant(")) +
               QString::fromLatin1(record) + u')';
    }
    }
}

void appendEscapedHex(char16_t c, QByteArray& out)
{
    out += "\\x";
    out += QByteArray::number(c, 16);
}

// One value: control characters escaped, '"' and '\' backslashed, quoted when it holds ';', ','
// or '=' or starts or ends with a space. Text is UTF-8; a byte array's or a record's characters
// above 0x7E are escaped instead, one byte each.
void appendValue(const QString& text, QByteArray& out)
{
    const bool bytes = text.startsWith(QLatin1String("@ByteArray(")) ||
                       text.startsWith(QLatin1String("@Variant(")) ||
                       text.startsWith(QLatin1String("@DateTime("));
    const qsizetype start = out.size();
    bool needsQuotes = false;
    // After \0 or \xNN a following hex digit would be read as part of the escape.
    bool escapeNextHexDigit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u';' || c == u',' || c == u'=')
            needsQuotes = true;
        if (escapeNextHexDigit && isHexDigit(c)) {
            appendEscapedHex(c, out);
            continue;
        }
        escapeNextHexDigit = false;
        switch (c) {
        case u'\0':
            out += "\\0";
            escapeNextHexDigit = true;
            break;
        case u'\a':
            out += "\\a";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\f':
            out += "\\f";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        case u'\v':
            out += "\\v";
            break;
        case u'"':
        case u'\\':
            out += '\\';
            out += static_cast<char>(c);
            break;
        default:
            if (c <= 0x1F || (c >= 0x7F && bytes)) {
                appendEscapedHex(c, out);
                escapeNextHexDigit = true;
            } else if (c < 0x80) {
                out += static_cast<char>(c);
            } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                       text.at(i + 1).isLowSurrogate()) {
                out += text.mid(i, 2).toUtf8();
                ++i;
            } else if (QChar::isSurrogate(c)) {
                // A lone half of a pair has no UTF-8 form; the escape keeps it.
                appendEscapedHex(c, out);
                escapeNextHexDigit = true;
            } else {
                out += QString(QChar(c)).toUtf8();
            }
        }
    }
    if (needsQuotes ||
        (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

void appendLine(const QString& key, const QVariant& value, QByteArray& out)
{
    appendKey(key, out);
    out += '=';
    const int type = value.metaType().id();
    const bool list = type == QMetaType::QStringList ||
                      (type == QMetaType::QVariantList && value.toList().size() != 1);
    if (!list) {
        appendValue(textOf(value), out);
    } else {
        const QVariantList items = value.toList();
        if (items.isEmpty())
            out += "@Invalid()";
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i > 0)
                out += ", ";
            appendValue(textOf(items.at(i)), out);
        }
    }
    out += '\n';
}

} // namespace

QByteArray IniEncoder::encode(const QMap<QString, QVariant>& values)
{
    // Section (empty: the top level) -> key within it -> value.
    QMap<QString, QMap<QString, QVariant>> sections;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString& key = it.key();
        if (key.isEmpty())
            continue;
        const qsizetype slash = key.indexOf(u'/');
        if (slash <= 0 || slash == key.size() - 1)
            sections[QString()].insert(key, it.value());
        else
            sections[key.left(slash)].insert(key.mid(slash + 1), it.value());
    }

    QByteArray out;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        if (!out.isEmpty())
            out += '\n';
        out += '[';
        if (section.key().isEmpty()) {
            out += "General";
        } else if (section.key().compare(QLatin1String("general"), Qt::CaseInsensitive) == 0) {
            // A group of that name: its first letter escaped, or it would read as the top level.
            QByteArray name;
            appendKey(section.key().mid(1), name);
            out += '%' + QByteArray::number(section.key().at(0).unicode(), 16).toUpper() + name;
        } else {
            appendKey(section.key(), out);
        }
        out += "]\n";
        for (auto it = section.value().cbegin(); it != section.value().cend(); ++it)
            appendLine(it.key(), it.value(), out);
    }
    return out;
}
