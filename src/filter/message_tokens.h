#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <functional>
#include <string_view>
#include <vector>

namespace nettoria {

// The tokens by which the learned filter knows a message, cut from the message as the
// mailbox scan stores it: header lines, an empty line, the first body lines (LF or CR LF
// ends; a leading "." is the server's byte-stuffing). Header tokens carry their field's
// name ("subject:offer", "from:dom:example.com", "received:ip:10.1"); body tokens are the
// words of the text parts, decoded from quoted-printable and base64, with HTML markup
// dropped but its links kept, and the parts of links ("url:...") and addresses ("email:...").
void ForEachToken(QByteArrayView message, const std::function<void(std::string_view)>& token);

// Header fields added on the recipient's side (delivery, the user's own spam checks, a mail
// program's storage flags): they say nothing of the message, so they give no tokens.
bool IsRecipientSideField(QByteArrayView name);

// The hash by which the token store keeps a token (stable across runs and versions).
quint64 TokenHash(std::string_view token);

// Every token's hash once, in the order the tokens come.
std::vector<quint64> MessageTokens(QByteArrayView message);

// The tokens of the header alone that say who sent the message and what it is about: the
// sender's addresses and names, the hosts that handed it on, the message-ID's domain, the
// organization, the list, the subject's words. Left out is its make (format, encodings,
// mail program, field names, shapes) and the recipients: newsletters share their make with
// spam, and the recipients are the user. Each hash once.
std::vector<quint64> HeaderIdentityTokens(QByteArrayView message);

} // namespace nettoria
