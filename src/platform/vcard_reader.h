#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>

namespace nettoria {

// Adds the e-mail addresses of the vCards in `data` (versions 2.1, 3.0 and 4.0) to `book`,
// lower-case address -> display name; an address already in `book` keeps its entry. Folded
// lines, quoted-printable and base64 values, CHARSET parameters and backslash escapes are
// understood. An entry's display name is its FN, else its N, else the address itself.
// With `maxAddresses` (not negative), the reading stops, false, where a new address would
// take `book` past that many.
bool ReadVCards(QByteArrayView data, QHash<QString, QString>& book, qsizetype maxAddresses = -1);

} // namespace nettoria
