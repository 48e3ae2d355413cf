#pragma once

#include <QString>
#include <QStringList>

namespace nettoria {

// `--learn-spam PATH... --learn-ham PATH... --unlearn PATH...`: teaches the learned filter
// of the folder from message files, folders of messages, maildirs and mbox files, or takes
// messages out of what it learned; prints how many of each it learned. Returns the exit
// status: 0, or 2 for a path it cannot read or a malformed command line.
int RunLearn(const QString& folder, const QStringList& args);

} // namespace nettoria
