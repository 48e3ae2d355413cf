/*
 * Builds the options window's pages as widget trees whose controls get only objectNames, captions
 * and tool tips; this file connects no signal, so values and enabled states come from whatever
 * later matches those names, as the options binder does. Filter pages share one shape from
 * filterTab: an optional switch above a frame holding the rule list and any extras. OptionsTabs
 * returns title and factory pairs, and a page is built only when its factory is called.
 */
#include "ui/options_tabs.h"

#include "filter/rule_editor.h"
#include "hub/nettoria.h"
#include "ui/connections_tab.h"
#include "ui/learning_frame.h"
#include "ui/rising_scroll_bar.h"
#include "ui/rule_list_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Tool tip shared by the switches of the filter pages.
const QString kFiltroTip = u"Attiva/disattiva il filtro"_s;

// Returns the same pointer type it was given, so callers keep the concrete widget; an empty tip
// leaves the tool tip unset.
template <typename W> W* named(W* widget, const QString& name, const QString& tip = {}) {
    widget->setObjectName(name);
    if (!tip.isEmpty())
        widget->setToolTip(tip);
    return widget;
}

// The box has no parent until a layout takes it.
QCheckBox* check(const QString& name, const QString& caption, const QString& tip = {}) {
    return named(new QCheckBox(caption), name, tip);
}

QLineEdit* numberField(const QString& name, const QString& tip) {
    auto* edit = named(new QLineEdit, name, tip);
    // Wide enough for five digits, such as port 65535, plus 12 pixels for the frame.
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(u"00000"_s) + 12);
    edit->setAlignment(Qt::AlignRight);
    return edit;
}

// A row: a label before the field, an optional unit after it.
QHBoxLayout* fieldRow(const QString& before, QWidget* field, const QString& after = {}) {
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(before);
    // Making the field the label's buddy lets a mnemonic in the label move the focus to the field.
    label->setBuddy(field);
    row->addWidget(label);
    // The stretch pushes field and unit to the right, so the fields of successive rows line up in
    // one column.
    row->addStretch(1);
    row->addWidget(field);
    if (!after.isEmpty())
        row->addWidget(new QLabel(after));
    return row;
}

// A filter tab: its switch above the frame that it enables, the rule list inside the frame.
QWidget* filterTab(QCheckBox* heading, QGroupBox* frame, RuleListTab* list,
                   const QList<QWidget*>& below = {}, QLayout* belowRow = nullptr) {
    auto* page = new QWidget;
    // The frame gets its layout here, so it must not have one yet.
    auto* frameLayout = new QVBoxLayout(frame);
    // Only the list stretches; the widgets and row below it keep their natural height.
    frameLayout->addWidget(list, 1);
    for (QWidget* widget : below)
        frameLayout->addWidget(widget);
    if (belowRow)
        frameLayout->addLayout(belowRow);
    auto* layout = new QVBoxLayout(page);
    // A null heading leaves the page without a switch.
    if (heading)
        layout->addWidget(heading);
    // The frame takes all spare height under the switch.
    layout->addWidget(frame, 1);
    return page;
}

QGroupBox* frame(const QString& name, const QString& title = {}) {
    return named(new QGroupBox(title), name);
}

// Builds the general page: options, general rules, what to do for each spam, the product box and
// the guide button.
QWidget* BuildGeneraleTab() {
    auto* page = new QWidget;

    // The ampersand gives the frame a keyboard mnemonic.
    auto* opzioni = frame(u"fraOpzioni"_s, u"&Opzioni"_s);
    auto* logLevel =
        named(new QComboBox, u"cmbLogLevel"_s, u"Livello di dettaglio del log attività"_s);
    // The items' order fixes the index the binder stores: 0 Minimo, 1 Normale, 2 Dettagliato.
    logLevel->addItems({u"Minimo"_s, u"Normale"_s, u"Dettagliato"_s});
    auto* opzioniLayout = new QVBoxLayout(opzioni);
    opzioniLayout->addLayout(fieldRow(u"Dettaglio eventi"_s, logLevel));
    opzioniLayout->addLayout(
        fieldRow(u"Timeout del server"_s,
                 numberField(u"txtTimeout"_s, u"Secondi per considerare in timeout il server"_s),
                 u"secondi"_s));
    opzioniLayout->addLayout(
        fieldRow(u"Porta pop3 (110)"_s,
                 numberField(u"txtPop3Server"_s, u"Numero della porta POP3 (default=110)"_s)));
    opzioniLayout->addLayout(
        fieldRow(u"Porta smtp (25)"_s,
                 numberField(u"txtSmtpServer"_s, u"Numero della porta SMTP locale (default=25)"_s),
                 u"(0=disab.)"_s));
    opzioniLayout->addWidget(check(u"chkAutoStart"_s, u"Esegui Nettoria alla partenza"_s,
                                   u"Esegue Nettoria ad ogni attivazione del PC (consigliato)"_s));
    opzioniLayout->addWidget(check(u"chkSplash"_s, u"Mostra benvenuto all'avvio"_s,
                                   u"Mostra la maschera di benvenuto"_s));
    opzioniLayout->addWidget(check(u"chkShowEventi"_s, u"Pannello eventi automatico"_s,
                                   u"Apre il pannello eventi ad ogni session"_s));
    opzioniLayout->addWidget(check(u"chkShowLoad"_s, u"Mostra informazioni caricamento"_s,
                                   u"Mostra un pannellino con lo stato dell'attivazione"_s));
    opzioniLayout->addWidget(check(u"chkLocalIP"_s, u"Accetta solo connessioni locali"_s,
                                   u"Impedisce l'uso di Nettoria da altri sistemi"_s));
    opzioniLayout->addWidget(check(u"chkSalvaStat"_s, u"Salva automaticam. statistiche CSV"_s,
                                   u"Salva ogni mese le statistiche in un file CSV"_s));
    opzioniLayout->addWidget(check(u"chkSalvaStatReset"_s, u"Statistiche mensili"_s,
                                   u"Azzera le statistiche ad ogni salvataggio"_s));
    opzioniLayout->addStretch(1);

    auto* regole = frame(u"fraRules"_s, u"&Regole generali"_s);
    auto* regoleLayout = new QGridLayout(regole);
    regoleLayout->addWidget(
        check(u"chkNoFrom"_s, u"Mittente vuoto"_s, u"Blocca messaggi senza mittente"_s), 0, 0, 1,
        3);
    regoleLayout->addWidget(check(u"chkNoTo"_s, u"Destinatario vuoto o invalido"_s,
                                  u"Blocca destinatari vuoti o con indirizzi non validi"_s),
                            1, 0, 1, 3);
    regoleLayout->addWidget(check(u"chkSelf"_s, u"Destinatario uguale al mittente"_s,
                                  u"Blocca Destinatari identici al mittente"_s),
                            2, 0, 1, 3);
    regoleLayout->addWidget(check(u"chkMaxDest"_s, u"Numero max destinatari:"_s,
                                  u"Blocca i messaggi inviati a troppi destinatari"_s),
                            3, 0);
    // The label gets no text here; the binder fills it from the options' lblMaxDest getter through
    // its shown-label table, while the scroll bar beside it is bound to the field vscMaxDest.
    auto* maxDest = named(new QLabel, u"lblMaxDest"_s, u"Numero massimo di destinatari"_s);
    // Keeps room for three digits.
    maxDest->setMinimumWidth(maxDest->fontMetrics().horizontalAdvance(u"000"_s));
    maxDest->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    regoleLayout->addWidget(maxDest, 3, 1);
    auto* scroll = named(new RisingScrollBar, u"vscMaxDest"_s);
    // The bar is 16 pixels taller than the label's line.
    scroll->setFixedHeight(maxDest->sizeHint().height() + 16);
    regoleLayout->addWidget(scroll, 3, 2);
    regoleLayout->addWidget(
        check(u"chkNoSubj"_s, u"Oggetto vuoto"_s, u"Blocca messaggi senza Subject"_s), 4, 0, 1, 3);
    regoleLayout->addWidget(check(u"chkSubjSpaces"_s, u"Oggetto non valido"_s,
                                  u"Blocca messaggi con troppi spazi nel Subject"_s),
                            5, 0, 1, 3);
    // Column 0 takes spare width; the empty row 6 takes spare height, keeping the rules at the
    // top.
    regoleLayout->setColumnStretch(0, 1);
    regoleLayout->setRowStretch(6, 1);

    auto* spam = frame(u"Frame3"_s, u"Ad ogni me&ssaggio indesiderato"_s);
    auto* spamLayout = new QVBoxLayout(spam);
    spamLayout->addWidget(
        check(u"chkPlaySound"_s, u"Riproduci un suono (spam.wav)"_s, u"Riproduce un file WAV"_s));
    spamLayout->addWidget(check(u"chkFlash"_s, u"Fai lampeggiare l'icona"_s));
    spamLayout->addWidget(check(u"chkSaveHeaders"_s, u"Salva le intestazioni del messaggio"_s,
                                u"Salva solo le intestazioni degli spam cancellati"_s));
    spamLayout->addWidget(check(u"chkSaveBody"_s, u"Salva il testo del messaggio"_s,
                                u"Salva il testo degli spam cancellati"_s));
    spamLayout->addLayout(fieldRow(
        u"Salva max"_s, numberField(u"txtSalvaLinee"_s, u"Numero massimo di linee da salvare"_s),
        u"linee"_s));
    spamLayout->addWidget(check(u"chkKeepDeleted"_s, u"Conservalo per poterlo ripristinare"_s,
                                u"Conserva il messaggio intero in \"Posta eliminata\", da dove "
                                u"può tornare nella posta in arrivo"_s));
    spamLayout->addLayout(
        fieldRow(u"Per"_s,
                 numberField(u"txtKeepDays"_s, u"Giorni di conservazione dei messaggi eliminati"_s),
                 u"giorni"_s));
    spamLayout->addLayout(fieldRow(
        u"Fino a"_s,
        numberField(u"txtKeepMB"_s, u"Spazio massimo occupato dai messaggi eliminati"_s), u"MB"_s));

    // The product box: the emblem, the name, the program's and the rules' versions.
    auto* product = named(new QGroupBox, u"Picture1"_s);
    auto* emblem = named(new QLabel, u"imgNettoria"_s);
    emblem->setPixmap(QIcon(u":/icons/nettoria.svg"_s).pixmap(48, 48));
    auto* name = new QLabel(u"Nettoria"_s);
    QFont big = name->font();
    // The name is drawn 1.6 times the default size, e.g. 9 points becomes 14.4.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    name->setFont(big);
    auto* productLayout = new QGridLayout(product);
    productLayout->addWidget(emblem, 0, 0, 3, 1);
    productLayout->addWidget(name, 0, 1);
    productLayout->addWidget(named(new QLabel, u"lblVersione"_s), 1, 1);
    productLayout->addWidget(named(new QLabel, u"lblVersioneRegole"_s), 2, 1);
    productLayout->setColumnStretch(1, 1);

    // Nothing is connected to the button here; it is found by its name.
    auto* manuale = named(new QPushButton(u"Guida"_s), u"cmdManuale"_s, u"Mostra il manuale"_s);

    auto* layout = new QGridLayout(page);
    // Opzioni fills the left column over all three rows; the rules and the spam frame span both
    // right columns, and the product box shares the last row with Guida, held at its bottom.
    layout->addWidget(opzioni, 0, 0, 3, 1);
    layout->addWidget(regole, 0, 1, 1, 2);
    layout->addWidget(spam, 1, 1, 1, 2);
    layout->addWidget(product, 2, 1);
    layout->addWidget(manuale, 2, 2, Qt::AlignBottom);
    return page;
}

QWidget* BuildMittenteTab(RuleEditors& editors) {
    // chkVirus goes inside fraFrom, under the rule list.
    return filterTab(check(u"chkFrom"_s, u"&Filtra mittenti indesiderati"_s, kFiltroTip),
                     frame(u"fraFrom"_s), new RuleListTab(editors.From),
                     {check(u"chkVirus"_s, u"Mittente da e-mail virus (Badtrans)"_s)});
}

QWidget* BuildDominioTab(RuleEditors& editors) {
    return filterTab(check(u"chkDomain"_s, u"Filtra &dominii indesiderati"_s, kFiltroTip),
                     frame(u"fraDomain"_s), new RuleListTab(editors.Domain));
}

QWidget* BuildOggettoTab(RuleEditors& editors) {
    return filterTab(check(u"chkSubj"_s, u"Filtra &oggetti indesiderati"_s, kFiltroTip),
                     frame(u"fraSubj"_s), new RuleListTab(editors.Subj));
}

QWidget* BuildTestoTab(RuleEditors& editors, LearningModel& learning, const Options& options) {
    auto* lines = numberField(u"txtAnalizzaTesto"_s, u"Numero massimo di linee da salvare"_s);
    // Built by hand rather than with fieldRow: the stretch comes last, so label, field and unit
    // stay together at the left.
    auto* row = new QHBoxLayout;
    auto* before = new QLabel(u"Analizza le prime"_s);
    before->setBuddy(lines);
    row->addWidget(before);
    row->addWidget(lines);
    row->addWidget(new QLabel(u"linee di testo"_s));
    row->addStretch(1);
    QWidget* page = filterTab(check(u"chkTesto"_s, u"Filtra per testo indesiderato"_s, kFiltroTip),
                              frame(u"fraTesto"_s, u"Testo indesiderato"_s),
                              new RuleListTab(editors.Testo), {}, row);
    // The learning frame goes onto the page's own column below fraTesto, outside that frame, so
    // fraTesto's enabled state does not reach it.
    page->layout()->addWidget(new LearningFrame(learning, options));
    return page;
}

QWidget* BuildAmiciTab(RuleEditors& editors) {
    // With a null heading the Amici page has no switch; its three check boxes sit inside the frame
    // under the rule list.
    return filterTab(
        nullptr, frame(u"fraFriends"_s, u"Mittenti affidabili"_s), new RuleListTab(editors.Friends),
        {check(u"chkRubrica"_s, u"Considera automaticamente \"Amici\" gli indirizzi in rubrica"_s),
         check(u"chkSentFriends"_s, u"Considera amici i destinatari dei messaggi inviati"_s),
         check(u"chkRegistraAmici"_s,
               u"Visualizza nel log eventi i messaggi ricevuti dagli amici"_s)});
}

QWidget* BuildTLDTab(RuleEditors& editors) {
    return filterTab(check(u"chkTLD"_s, u"Filtra Top Level Domain indesiderati"_s, kFiltroTip),
                     frame(u"fraTLD"_s), new RuleListTab(editors.TLD));
}

QWidget* BuildConnessioniTab(Dialup& dialup) {
    return new ConnectionsTab(dialup);
}

} // namespace

// The factories capture pointers by value, not the references themselves, so hub and editors must
// outlive every later call to them; each call builds a new page.
std::vector<OptionsTab> OptionsTabs(Nettoria& hub, RuleEditors& editors) {
    RuleEditors* e = &editors;
    Nettoria* h = &hub;
    // The Testo and Connessioni factories ask the hub for the learning model, the options and
    // dialup only when called, not while this list is built.
    return {
        {u"Generale"_s, [] { return BuildGeneraleTab(); }},
        {u"Mittente"_s, [e] { return BuildMittenteTab(*e); }},
        {u"Dominio"_s, [e] { return BuildDominioTab(*e); }},
        {u"Oggetto"_s, [e] { return BuildOggettoTab(*e); }},
        {u"Testo"_s, [e, h] { return BuildTestoTab(*e, h->learning(), h->options()); }},
        {u"Amici"_s, [e] { return BuildAmiciTab(*e); }},
        {u"TLD"_s, [e] { return BuildTLDTab(*e); }},
        {u"Connessioni"_s, [h] { return BuildConnessioniTab(h->dialup()); }},
    };
}

} // namespace nettoria
