/*
 * Byte-level helpers that pull addresses, domains, recipients and Received hosts out of header
 * text, and judge whether an address or a subject looks plausible. They work on QByteArrayView
 * slices, trim only spaces (not tabs) and lower-case ASCII letters only. The two rule searches
 * look an entry up through the list's search index, make it the list's current entry and answer
 * with its check state, so a caller reads Corrente() right after a true result.
 */
#include "filter/header_fields.h"

#include "filter/rule_index.h"
#include "filter/rule_list.h"

#include <algorithm>

namespace nettoria {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The text after the first `separator`, and whether there was one.
bool after(QByteArrayView text, QByteArrayView separator, QByteArrayView& rest) {
    const qsizetype pos = text.indexOf(separator);
    if (pos < 0)
        return false;
    rest = text.sliced(pos + separator.size());
    return true;
}

// Everything up to and including the first "@" dropped, then trimmed.
QByteArrayView afterAt(QByteArrayView text) {
    QByteArrayView rest;
    // Text without "@" is only trimmed; " a@ b " gives "b".
    return TrimBlanks(after(text, "@", rest) ? rest : text);
}

// Marks the entry found and gives its check state.
bool answer(ListaRegole& lista, int found) {
    // A found entry becomes current even when unchecked, and then the answer is false.
    if (found < 0)
        return false;
    lista.setCorrente(found);
    return lista.attiva(found);
}

} // namespace

QByteArrayView TrimBlanks(QByteArrayView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Only ' ' is removed from either end; tabs and other blanks stay.
    while (begin < end && text[begin] == ' ')
        ++begin;
    while (end > begin && text[end - 1] == ' ')
        --end;
    return text.sliced(begin, end - begin);
}

QByteArray AsciiLower(QByteArrayView text) {
    QByteArray lower(text.data(), text.size());
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    }
    return lower;
}

QByteArray EstraiIndirizzo(QByteArrayView s) {
    const qsizetype at = s.lastIndexOf('@');
    if (at < 0)
        return QByteArray();
    const auto stopsLeft = [](char c) { return c == ' ' || c == '<' || c == '"'; };
    const auto stopsRight = [](char c) { return c == ' ' || c == '>' || c == '"'; };
    qsizetype begin = at;
    while (begin > 0 && !stopsLeft(s[begin - 1]))
        --begin;
    qsizetype end = at + 1;
    while (end < s.size() && !stopsRight(s[end]))
        ++end;
    return AsciiLower(s.sliced(begin, end - begin));
}

QByteArray EstraiDominio(QByteArrayView s) {
    const QByteArray address = EstraiIndirizzo(s);
    const qsizetype at = address.indexOf('@');
    return at < 0 ? QByteArray() : address.mid(at);
}

QByteArray ProssimoDestinatario(QByteArrayView& s) {
    // The element ends before the first comma and the rest stays in `s`, so "a, b" gives "a" and
    // then "b". When `s` is empty, or two commas meet, the element is empty, which ends the
    // caller's loop.
    s = TrimBlanks(s);
    const qsizetype comma = s.indexOf(',');
    QByteArrayView element = s;
    if (comma < 0) {
        s = QByteArrayView();
    } else {
        element = s.first(comma);
        s = s.sliced(comma + 1);
    }
    return element.toByteArray();
}

// True for a named group with no members, such as "undisclosed-recipients:;" or "<x:;>". The name
// must be non-empty and hold no "@", ":", "<" or ";".
bool IsEmptyGroup(QByteArrayView element) {
    QByteArrayView t = TrimBlanks(element);
    if (t.startsWith('<') && t.endsWith('>'))
        t = TrimBlanks(t.sliced(1, t.size() - 2));
    if (!t.endsWith(';'))
        return false;
    t = TrimBlanks(t.first(t.size() - 1));
    if (!t.endsWith(':'))
        return false;
    const QByteArrayView name = TrimBlanks(t.first(t.size() - 1));
    return !name.isEmpty() && name.indexOf('@') < 0 && name.indexOf(':') < 0 &&
           name.indexOf('<') < 0 && name.indexOf(';') < 0;
}

bool IndirizzoValido(QByteArrayView s) {
    QByteArrayView t = TrimBlanks(s);
    if (t.isEmpty())
        return false;

    // A quoted display name goes with everything before it.
    const qsizetype quote = t.indexOf('"');
    if (quote >= 0) {
        const qsizetype second = t.indexOf('"', quote + 1);
        if (second >= 0)
            t = TrimBlanks(t.sliced(second + 1));
    }

    QByteArray text = t.toByteArray();
    // A comment in parentheses is dropped.
    const qsizetype open = text.indexOf('(');
    if (open >= 0) {
        const qsizetype close = text.indexOf(')', open + 1);
        if (close >= 0)
            text = TrimBlanks(QByteArray(text.left(open) + text.mid(close + 1))).toByteArray();
    }
    if (text.startsWith('<')) {
        text.remove(0, 1);
        const qsizetype gt = text.indexOf('>');
        if (gt >= 0)
            text.truncate(gt);
    }

    const qsizetype at = text.indexOf('@');
    if (at < 0)
        return false;
    QByteArray local = text.left(at);
    QByteArray domain = text.mid(at + 1);
    // Punctuation is removed before the length test, so "a.b" still passes as "ab" but "a." fails
    // as "a".
    RimuoviCaratteri(local, " .,:;?/!\\|-_");
    if (local.size() <= 1 || domain.size() <= 4)
        return false;

    // At least two bytes must follow the first dot: "abcd.e" is refused, "abc.de" is accepted.
    const qsizetype dot = domain.indexOf('.') + 1; // counted from 1; 0 when none
    if (dot == 0 || dot >= domain.size() - 1)
        return false;

    const int digits = ContaCifre(domain);
    if (digits >= 5 || digits >= double(domain.size()) / 2.0)
        return false;

    // Label by label: the end of the labels (or an empty one) accepts, a numeric one refuses.
    QByteArrayView labels = domain;
    for (;;) {
        const qsizetype next = labels.indexOf('.');
        const QByteArrayView label = next < 0 ? labels : labels.first(next);
        labels = next < 0 ? QByteArrayView() : labels.sliced(next + 1);
        // An empty label ends the check, so labels after "host..x" are never examined.
        if (label.isEmpty())
            return true;
        // "mail.12.example.com" passes the digit count but is refused here for its label "12".
        if (std::all_of(label.begin(), label.end(), isDigit))
            return false;
    }
}

int ContaCifre(QByteArrayView s) {
    return int(std::count_if(s.begin(), s.end(), isDigit));
}

void RimuoviCaratteri(QByteArray& s, QByteArrayView set) {
    // Every occurrence of each byte in `set` is removed.
    for (const char c : set)
        s.removeIf([c](char x) { return x == c; });
}

// Runs of spaces shrink to one and the ends are trimmed: "  a   b " gives "a b".
QByteArray CompattaSpazi(QByteArrayView s) {
    const QByteArrayView t = TrimBlanks(s);
    QByteArray compact;
    compact.reserve(t.size());
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == ' ' && i > 0 && t[i - 1] == ' ')
            continue;
        compact.append(t[i]);
    }
    return compact;
}

namespace {

// The length of the valid UTF-8 sequence that begins at `at`: 1 for ASCII, 2 to 4 for a
// well-formed multi-byte character, 0 when none begins there.
qsizetype utf8Length(QByteArrayView s, qsizetype at) {
    // The ranges refuse overlong forms and surrogates: after E0 the second byte must be at least
    // A0, after ED at most 9F, after F0 at least 90, after F4 at most 8F. C0, C1, F5 and above,
    // continuation bytes and a sequence cut short by the end all give 0.
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b = byte(at);
    if (b < 0x80)
        return 1;
    qsizetype n = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0)
            low = 0xA0;
        else if (b == 0xED)
            high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0)
            low = 0x90;
        else if (b == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (at + n > s.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (qsizetype i = 2; i < n; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return n;
}

} // namespace

// True on ten spaces or ten underscores in a row, any CR or LF, any no-break space, or a subject
// with more than half its bytes above 176.
bool OggettoNonValido(QByteArrayView s) {
    qsizetype lineEnds = 0;
    qsizetype noBreak = 0;
    qsizetype high = 0;
    // Byte 160 is a no-break space on its own or as UTF-8 C2 A0; inside any other UTF-8
    // character ("à" is C3 A0) it is part of a letter.
    qsizetype characterEnd = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (i >= characterEnd) {
            const qsizetype n = utf8Length(s, i);
            // A byte that starts no valid sequence still moves on by one.
            characterEnd = i + std::max<qsizetype>(n, 1);
            // C2 A0 counts, but in C3 A0 the A0 lies inside the character and is never looked at
            // alone. A lone A0 (length 0) counts too.
            if (n == 2 && b == 0xC2 && static_cast<unsigned char>(s[i + 1]) == 160)
                ++noBreak;
            else if (n < 2 && b == 160)
                ++noBreak;
        }
        if (b == 10 || b == 13)
            ++lineEnds;
        else if (b > 176)
            ++high;
    }
    // The rounded share of high bytes is 1 exactly when it is above one half.
    const bool mostlyHigh = !s.isEmpty() && high * 2 > s.size();
    return s.contains(QByteArrayView("          ")) || s.contains(QByteArrayView("__________")) ||
           mostlyHigh || lineEnds > 0 || noBreak > 0;
}

bool CercaRegolaNelTesto(QByteArrayView s, ListaRegole& lista) {
    // Empty text returns false without changing the current entry.
    if (s.isEmpty())
        return false;
    return answer(lista, lista.searchIndex().firstOccurring(s));
}

bool CercaRegolaInCoda(QByteArrayView s, ListaRegole& lista) {
    // " Host.IT;" is looked up as "host.it": trimmed, lower-cased and one final ";" dropped.
    QByteArray h = AsciiLower(TrimBlanks(s));
    if (h.endsWith(';'))
        h.chop(1);
    return answer(lista, lista.searchIndex().firstEnding(h));
}

HostRicevuto EstraiHostRicevuto(QByteArrayView value) {
    HostRicevuto hosts;
    QByteArrayView rest;
    // Any "by " in the value makes it a By line, even after a "from " part; the host is the word
    // that follows it, or that word's part after "@".
    if (after(value, "by ", rest)) {
        const qsizetype blank = rest.indexOf(' ');
        QByteArrayView host = blank < 0 ? rest : rest.first(blank);
        QByteArrayView domain;
        if (after(host, "@", domain))
            host = domain;
        hosts.tipo = HostRicevuto::Tipo::By;
        hosts.byHost = host.toByteArray();
        return hosts;
    }
    // With neither "by " nor "from " the hosts are returned as default-built.
    if (!after(value, "from ", rest))
        return hosts;

    hosts.tipo = HostRicevuto::Tipo::From;
    QByteArrayView fromHost;
    QByteArrayView helo;
    const qsizetype blank = rest.indexOf(' ');
    if (blank < 0) {
        fromHost = rest;
    } else {
        const QByteArrayView firstWord = rest.first(blank);
        const QByteArrayView then = TrimBlanks(rest.sliced(blank + 1));
        if (!then.startsWith('(')) {
            fromHost = firstWord;
        } else {
            const QByteArrayView inside = then.sliced(1);
            const qsizetype close = inside.indexOf(')');
            if (close < 0) {
                fromHost = inside;
            } else {
                fromHost = inside.first(close);
                const qsizetype bracket = fromHost.indexOf('[');
                if (bracket >= 0)
                    fromHost = fromHost.first(bracket);
                helo = firstWord;
            }
        }
    }
    // Any "user@" part is dropped and the result trimmed.
    hosts.fromHost = afterAt(fromHost).toByteArray();
    hosts.helo = afterAt(helo).toByteArray();
    return hosts;
}

} // namespace nettoria
