#pragma once

#include <functional>

class QString;

namespace nettoria {

class Options;
struct OptionRow;
struct RuleFiles;

// Loads a folder's configuration as start-up does: the names of its system and user rule
// files (keys RulesSys and RulesUser of the options' settings file, by default rules.ini
// and user.ini in `folder`) into `files`, then every option row in the option table's order.
// `afterRow`, when set, runs after each row is loaded.
void LoadFolderConfig(const QString& folder, Options& options, RuleFiles& files,
                      const std::function<void(const OptionRow&)>& afterRow = {});

} // namespace nettoria
