#pragma once

class QWidget;

namespace nettoria {

class Dialup;
class LearningModel;
struct RuleEditors;

// The pages of tabConfig, in order, with every control named as the option it shows. Values,
// enabled states and actions come from the window's binder and the editors.
QWidget* BuildGeneraleTab();
QWidget* BuildMittenteTab(RuleEditors& editors);
QWidget* BuildDominioTab(RuleEditors& editors);
QWidget* BuildOggettoTab(RuleEditors& editors);
// The "Testo" tab also holds the learned filter's frame, which judges the body text too.
QWidget* BuildTestoTab(RuleEditors& editors, LearningModel& learning);
QWidget* BuildAmiciTab(RuleEditors& editors);
QWidget* BuildTLDTab(RuleEditors& editors);
QWidget* BuildConnessioniTab(Dialup& dialup);

} // namespace nettoria
