#include "platform/HttpClient.h"

namespace hv {

namespace {

bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isSchemeCharacter(QChar c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == QLatin1Char('+') || c == QLatin1Char('.') ||
           c == QLatin1Char('-');
}

// A scheme begins a word: the character before it, if any, is no ASCII word character.
bool beginsWord(QStringView text, qsizetype at) {
    return at == 0 || !(isAsciiLetter(text.at(at - 1)) || isAsciiDigit(text.at(at - 1)) ||
                        text.at(at - 1) == QLatin1Char('_'));
}

// The blanks that end a URL in a text.
bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || (c >= QLatin1Char('\t') && c <= QLatin1Char('\r'));
}

} // namespace

qsizetype urlSchemeEnd(QStringView text, qsizetype from) {
    for (qsizetype slashes = text.indexOf(u"://", from); slashes >= 0;
         slashes = text.indexOf(u"://", slashes + 1)) {
        // ":" and "/" end a scheme, so the run before these slashes starts after the previous ones.
        qsizetype run = slashes;
        while (run > from && isSchemeCharacter(text.at(run - 1)))
            --run;
        for (qsizetype start = run; start < slashes; ++start)
            if (isAsciiLetter(text.at(start)) && beginsWord(text, start)) return slashes + 3;
    }
    return -1;
}

QString withoutUrlQueries(const QString& text) {
    // Scheme, authority and path are kept; everything from the first '?' or '#' to the next blank goes.
    QString result;
    qsizetype copied = 0;
    for (qsizetype at = urlSchemeEnd(text, 0); at >= 0; at = urlSchemeEnd(text, at)) {
        while (at < text.size() && !isBlank(text.at(at)) && text.at(at) != QLatin1Char('?') &&
               text.at(at) != QLatin1Char('#'))
            ++at;
        if (at == text.size() || isBlank(text.at(at))) continue;
        result += QStringView(text).mid(copied, at - copied);
        while (at < text.size() && !isBlank(text.at(at)))
            ++at;
        copied = at;
    }
    if (copied == 0) return text;
    result += QStringView(text).mid(copied);
    return result;
}

} // namespace hv
