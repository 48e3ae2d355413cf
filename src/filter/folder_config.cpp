/*
 * Reads a folder's rule file names, then every option row in table order, from the options'
 * settings file.
 */
#include "filter/folder_config.h"

#include "core/ini_file.h"
#include "core/options.h"
#include "filter/rule_files.h"

using namespace Qt::StringLiterals;

namespace nettoria {

void LoadFolderConfig(const QString& folder, Options& options, RuleFiles& files,
                      const std::function<void(const OptionRow&)>& afterRow) {
    const QString section = u"Nettoria"_s;
    files.sFileRegole = LeggiIni(section, u"RulesSys"_s, folder + u"/rules.ini", options.iniFile());
    files.sFileUtente = LeggiIni(section, u"RulesUser"_s, folder + u"/user.ini", options.iniFile());
    // Rows load in table order, and afterRow runs right after each one, so it sees every earlier
    // row already applied.
    for (const OptionRow& row : Options::table()) {
        options.loadRow(row);
        if (afterRow)
            afterRow(row);
    }
}

} // namespace nettoria
