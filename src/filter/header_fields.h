#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The text procedures of the filter, over message bytes. Case folding is ASCII-only, so
// UTF-8 and 8-bit text alike pass through unchanged apart from A-Z; trimming removes
// blanks (spaces) only, never tabs.
namespace nettoria {

class ListaRegole;

// `text` without leading and trailing blanks.
QByteArrayView TrimBlanks(QByteArrayView text);
// `text` with A-Z turned into a-z.
QByteArray AsciiLower(QByteArrayView text);

// The bare address of a header value, in lower case; empty when there is no "@". The
// stretch around the last "@" ends at a blank, "<", ">" or a double quote.
QByteArray EstraiIndirizzo(QByteArrayView s);

// "@" and the domain of EstraiIndirizzo(s), in lower case; empty when there is none.
QByteArray EstraiDominio(QByteArrayView s);

// Takes the next element off a comma-separated recipient list: `s` is trimmed, then the
// text before the first "," (not trimmed) is returned and `s` keeps what follows it. The
// list ends at the first empty element.
QByteArray ProssimoDestinatario(QByteArrayView& s);

// An empty group ("undisclosed-recipients:;", "Undisclosed recipients: ;",
// "<Undisclosed-Recipient:;>"): a name and a colon before the semicolon that ends the group,
// no address. It is how mail systems write a recipient field whose recipients were all
// hidden (Bcc).
bool IsEmptyGroup(QByteArrayView element);

// The plausibility test of an address or recipient element: a local part of two or more
// characters beside punctuation, a dotted domain of five or more characters that is not
// mostly digits and has no label made of digits only.
bool IndirizzoValido(QByteArrayView s);

// Number of decimal digits in `s`.
int ContaCifre(QByteArrayView s);

// Removes from `s` every occurrence of every character of `set`.
void RimuoviCaratteri(QByteArray& s, QByteArrayView set);

// `s` trimmed, every run of blanks reduced to one blank.
QByteArray CompattaSpazi(QByteArrayView s);

// The invalid-subject heuristic: ten blanks or ten "_" in a row, a line-end or no-break
// space byte, or more than half of the bytes above 176.
bool OggettoNonValido(QByteArrayView s);

// True when the first entry of `lista` (display order) whose rule text occurs in `s`
// (ASCII case folded) is checked; the list's current entry moves to it. An empty `s`
// matches nothing and leaves Corrente alone.
bool CercaRegolaNelTesto(QByteArrayView s, ListaRegole& lista);

// As CercaRegolaNelTesto, but the entry must end `s` (trimmed, one final ";" dropped);
// a leading "@" of an entry is not part of what must match.
bool CercaRegolaInCoda(QByteArrayView s, ListaRegole& lista);

// The host names of one Received value: either a by-host, or a from-host with its HELO
// name (either may be empty), or nothing.
struct HostRicevuto {
    enum class Tipo { Nessuno, By, From };
    Tipo tipo = Tipo::Nessuno;
    QByteArray byHost;
    QByteArray fromHost;
    QByteArray helo;
};
HostRicevuto EstraiHostRicevuto(QByteArrayView value);

} // namespace nettoria
