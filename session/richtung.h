#pragma once

// The direction letters every driver of the motors hands the session: "a"
// (off), "r" (right) and "l" (left). Whatever the way in, text becomes a
// letter only here, so that a character is never taken for one by its low
// byte.

#include <QChar>

#include <optional>

namespace bxsession {

constexpr bool ist_richtung(char c)
{
    return c == 'a' || c == 'r' || c == 'l';
}

// The letter that `zeichen` is, as a whole character; nothing for any other.
// With `behalten`, also the '-' that leaves a motor as it is.
inline std::optional<char> richtung_von(QChar zeichen, bool behalten = false)
{
    if (zeichen.unicode() > 0x7f)
        return std::nullopt;
    const char c = char(zeichen.unicode());
    if (ist_richtung(c) || (behalten && c == '-'))
        return c;
    return std::nullopt;
}

} // namespace bxsession
