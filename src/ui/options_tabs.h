#pragma once

class QWidget;

namespace nettoria {

class Dialup;
struct RuleEditors;

// The pages of tabConfig, in order, with every control named as the option it shows. Values,
// enabled states and actions come from the window's binder and the editors.
QWidget* BuildGeneraleTab();
QWidget* BuildMittenteTab(RuleEditors& editors);
QWidget* BuildDominioTab(RuleEditors& editors);
QWidget* BuildOggettoTab(RuleEditors& editors);
QWidget* BuildTestoTab(RuleEditors& editors);
QWidget* BuildAmiciTab(RuleEditors& editors);
QWidget* BuildTLDTab(RuleEditors& editors);
QWidget* BuildConnessioniTab(Dialup& dialup);

} // namespace nettoria
