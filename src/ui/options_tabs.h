#pragma once

#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace nettoria {

class Nettoria;
struct RuleEditors;

// One page of tabConfig: its caption and what builds it.
struct OptionsTab {
    QString caption;
    std::function<QWidget*()> build;
};
// The pages of tabConfig in order, every control named as the option it shows (values,
// enabled states and actions come from the window's binder and the editors). A new page is
// one more entry here.
std::vector<OptionsTab> OptionsTabs(Nettoria& hub, RuleEditors& editors);

} // namespace nettoria
