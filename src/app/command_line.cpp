#include "app/command_line.h"

#include "core/program_folder.h"

using namespace Qt::StringLiterals;

namespace nettoria {

CommandLine ParseCommandLine(QStringList arguments) {
    CommandLine line;
    QString folderArgument;
    const qsizetype folderAt = arguments.indexOf(u"--folder"_s);
    if (folderAt >= 0) {
        if (folderAt + 1 >= arguments.size()) {
            line.error = u"--folder needs a folder"_s;
            return line;
        }
        folderArgument = arguments.at(folderAt + 1);
        arguments.remove(folderAt, 2);
    }
    line.folder = ProgramFolder(folderArgument);
    line.rest = arguments;
    return line;
}

} // namespace nettoria
