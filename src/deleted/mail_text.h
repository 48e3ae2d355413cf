#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Reading a stored message for a person: header values decoded, the text of its parts. Pure
// functions over the message's bytes; nothing is ever run or fetched.
namespace nettoria {

// The header block of a message: its bytes up to the first empty line (the whole message
// when there is none).
QByteArray HeaderBlock(const QByteArray& message);

// The value of the first field `name` (without regard to case) of a header block, its
// continuation lines unfolded; empty when there is none.
QByteArray HeaderField(const QByteArray& headers, QByteArrayView name);

// A whole message as text to read: its main header fields, then the text of every text part
// (quoted-printable and base64 undone, in its charset), an HTML part as its text with the
// markup dropped, and one line naming each other part. At most `limit` characters.
QString PreviewText(const QByteArray& message, qsizetype limit = 256 * 1024);

} // namespace nettoria
