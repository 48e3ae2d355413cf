#pragma once

#include <QString>
#include <QStringList>

namespace nettoria {

// The commands over the folder's deleted mail; each works beside a running copy of the
// program, and each returns the exit status (2 for an unknown id or a wrong command line).

// `--deleted`: one tab-separated line per kept message, the oldest first: id, date and
// time, account, sender, subject, reasons, and "ripristinato" or "consegnato" once restored.
int RunDeletedList(const QString& folder, const QStringList& args);

// `--deleted-show ID`: the message's bytes on standard output, exactly as kept.
int RunDeletedShow(const QString& folder, const QStringList& args);

// `--restore ID [--friend]`: queues the message for its account's next session, logged in
// the folder's log; with `--friend` its sender also becomes a friend.
int RunRestore(const QString& folder, const QStringList& args);

} // namespace nettoria
