#include "updates/AppVersion.h"

#include <algorithm>

namespace {
// Pre-release texts compare piece by piece, digits as numbers: "beta.2" < "beta.10" < "rc1".
int comparePreRelease(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a.at(endA).isDigit())
                ++endA;
            while (endB < b.size() && b.at(endB).isDigit())
                ++endB;
            // Compare as numbers without overflow: strip leading zeros, then length, then text.
            QStringView na = QStringView(a).mid(i, endA - i);
            QStringView nb = QStringView(b).mid(j, endB - j);
            while (na.size() > 1 && na.front() == u'0')
                na = na.mid(1);
            while (nb.size() > 1 && nb.front() == u'0')
                nb = nb.mid(1);
            if (na.size() != nb.size())
                return na.size() < nb.size() ? -1 : 1;
            if (const int c = na.compare(nb); c != 0)
                return c < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        const QChar ca = a.at(i).toLower();
        const QChar cb = b.at(j).toLower();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}
} // namespace

AppVersion::AppVersion(const QString& text) : text_(text.trimmed())
{
    qsizetype i = 0;
    if (i < text_.size() && (text_.at(i) == u'v' || text_.at(i) == u'V'))
        ++i;
    if (i >= text_.size() || !text_.at(i).isDigit())
        return;
    valid_ = true;
    while (i < text_.size() && text_.at(i).isDigit()) {
        quint64 number = 0;
        while (i < text_.size() && text_.at(i).isDigit()) {
            const quint64 digit = static_cast<quint64>(text_.at(i).digitValue());
            // A component beyond 64 bits is held at the maximum rather than wrapping around.
            number = number > (UINT64_MAX - digit) / 10 ? UINT64_MAX : number * 10 + digit;
            ++i;
        }
        numbers_.append(number);
        if (i + 1 < text_.size() && text_.at(i) == u'.' && text_.at(i + 1).isDigit())
            ++i;
        else
            break;
    }
    // Whatever follows the numbers, less its separator, is the pre-release text.
    QString rest = text_.mid(i);
    while (!rest.isEmpty() && (rest.front() == u'-' || rest.front() == u'.' ||
                               rest.front() == u'+' || rest.front() == u'~'))
        rest.remove(0, 1);
    preRelease_ = rest;
    while (numbers_.size() > 1 && numbers_.last() == 0)
        numbers_.removeLast();
}

int AppVersion::compare(const AppVersion& a, const AppVersion& b)
{
    if (a.valid_ != b.valid_)
        return a.valid_ ? 1 : -1;
    if (!a.valid_)
        return 0;
    const qsizetype count = std::max(a.numbers_.size(), b.numbers_.size());
    for (qsizetype k = 0; k < count; ++k) {
        const quint64 x = k < a.numbers_.size() ? a.numbers_.at(k) : 0;
        const quint64 y = k < b.numbers_.size() ? b.numbers_.at(k) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    // A release is newer than any of its pre-releases.
    if (a.preRelease_.isEmpty() != b.preRelease_.isEmpty())
        return a.preRelease_.isEmpty() ? 1 : -1;
    return comparePreRelease(a.preRelease_, b.preRelease_);
}

int AppVersion::compare(const QString& a, const QString& b)
{
    return compare(AppVersion(a), AppVersion(b));
}
