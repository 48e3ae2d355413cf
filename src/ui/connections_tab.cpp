/*
 * Builds the "Connessioni" tab and names every control, since a FormBinder pairs each named widget
 * with the DialupTab model field of the same name. The two buttons are wired straight to the
 * model's commands, and the colours of the list and the server field follow Dialup through
 * showColours. showColours runs once when the tab is built and again on each buttonsChanged.
 * Controls are created in the order Tab visits them, so moving a construction line also moves that
 * control in keyboard navigation.
 */
#include "ui/connections_tab.h"

#include "dialup/dialup.h"
#include "dialup/dialup_tab.h"
#include "ui/form_binder.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Shared by both per-minute cost fields; the other tariff fields get no tip.
const QString kCostoTip = u"Costo in centesimi di Euro al minuto"_s;

QLabel* label(const QString& text, QWidget* parent) {
    return new QLabel(text, parent);
}

// The object name set here is the key FormBinder looks up in the model; a name the model has no
// value for leaves the edit unbound.
QLineEdit* field(const QString& name, const QString& tip, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setToolTip(tip);
    return edit;
}

} // namespace

// The controls are made in the order Tab visits them.
ConnectionsTab::ConnectionsTab(Dialup& dialup, QWidget* parent)
    : QWidget(parent), m_dialup(dialup) {
    auto* usaRAS = new QCheckBox(u"Connessione dial-up (modem, ISDN...)"_s, this);
    usaRAS->setObjectName(u"chkUsaRAS"_s);
    usaRAS->setToolTip(
        u"Se selezionato, riconosce automaticamente la presenza della connessione di rete"_s);

    auto* frame = new QGroupBox(this);
    frame->setObjectName(u"fraRAS"_s);
    auto* list = new QListWidget(frame);
    list->setObjectName(u"lstRAS"_s);

    QLineEdit* nome = field(u"txtRASNome"_s, u"Nome della connessione RAS"_s, frame);
    // The connection name is only shown, never typed: its base is painted in the button colour so
    // it reads as inactive while staying selectable.
    nome->setReadOnly(true);
    QPalette grey = nome->palette();
    grey.setColor(QPalette::Base, grey.color(QPalette::Button));
    nome->setPalette(grey);
    QLineEdit* smtp = field(u"txtRASSMTP"_s, u"Server SMTP da utilizzare"_s, frame);

    auto* costi = new QGroupBox(u"Costi/tariffe"_s, frame);
    costi->setObjectName(u"fraCosti"_s);
    // An empty tip leaves these fields without a tooltip.
    QLineEdit* risposta = field(u"txtRASCostoRisposta"_s, {}, costi);
    QLineEdit* inizioPunta = field(u"txtRASOraInizioPunta"_s, {}, costi);
    QLineEdit* minutoPunta = field(u"txtRASCostoMinutoPunta"_s, kCostoTip, costi);
    QLineEdit* inizioRidotta = field(u"txtRASOraInizioRidotta"_s, {}, costi);
    QLineEdit* minutoRidotta = field(u"txtRASCostoMinutoRidotta"_s, kCostoTip, costi);

    auto* aggiorna = new QPushButton(u"Aggiorna"_s, frame);
    aggiorna->setObjectName(u"cmdRASAggiorna"_s);
    aggiorna->setToolTip(u"Aggiorna l'elenco della connessioni RAS"_s);
    auto* modifica = new QPushButton(u"Registra"_s, frame);
    modifica->setObjectName(u"cmdRASModifica"_s);
    modifica->setToolTip(u"Registra le modifiche"_s);

    // Parented to the tab, not the frame, so it lies outside the dial-up group box.
    auto* defaultSmtp = field(u"txtDefaultSMTP"_s, u"Server SMTP da utilizzare"_s, this);

    auto* costiLayout = new QGridLayout(costi);
    costiLayout->addWidget(label(u"Alla risposta"_s, costi), 0, 0);
    costiLayout->addWidget(risposta, 0, 1);
    costiLayout->addWidget(label(u"Ora inizio"_s, costi), 1, 1);
    costiLayout->addWidget(label(u"cent/min"_s, costi), 1, 3);
    costiLayout->addWidget(label(u"Tariffa normale"_s, costi), 2, 0);
    costiLayout->addWidget(inizioPunta, 2, 1);
    costiLayout->addWidget(label(u"hh:mm"_s, costi), 2, 2);
    costiLayout->addWidget(minutoPunta, 2, 3);
    costiLayout->addWidget(label(u"Tariffa ridotta"_s, costi), 3, 0);
    costiLayout->addWidget(inizioRidotta, 3, 1);
    costiLayout->addWidget(label(u"hh:mm"_s, costi), 3, 2);
    costiLayout->addWidget(minutoRidotta, 3, 3);

    auto* frameLayout = new QGridLayout(frame);
    // The entry list fills column 0 across rows 0 to 6, beside every field and both buttons.
    frameLayout->addWidget(list, 0, 0, 7, 1);
    frameLayout->addWidget(label(u"Nome connessione:"_s, frame), 0, 1, 1, 2);
    frameLayout->addWidget(nome, 1, 1, 1, 2);
    frameLayout->addWidget(label(u"Server di posta in uscita (SMTP):"_s, frame), 2, 1, 1, 2);
    frameLayout->addWidget(smtp, 3, 1, 1, 2);
    frameLayout->addWidget(costi, 4, 1, 1, 2);
    frameLayout->addWidget(aggiorna, 5, 1);
    frameLayout->addWidget(modifica, 5, 2);
    // Row 6 holds nothing in columns 1 and 2, so it takes the spare height and keeps the fields
    // packed at the top.
    frameLayout->setRowStretch(6, 1);
    // Equal stretch keeps the list and the field column the same width.
    frameLayout->setColumnStretch(0, 1);
    frameLayout->setColumnStretch(1, 1);
    frameLayout->setColumnStretch(2, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(usaRAS);
    layout->addWidget(frame, 1);
    layout->addWidget(label(u"Server predefinito di posta in uscita (SMTP):"_s, this));
    layout->addWidget(defaultSmtp);

    DialupTab& tab = dialup.tab();
    // The binder is made only after every child exists, because it scans the children once, when
    // it is built. It is parented to the tab and dies with it.
    new FormBinder(tab, *this);
    connect(aggiorna, &QPushButton::clicked, &tab, &DialupTab::cmdRASAggiorna);
    connect(modifica, &QPushButton::clicked, &tab, &DialupTab::cmdRASModifica);
    // buttonsChanged is Dialup's cue that the dial-up state behind usaRASColours may have moved.
    connect(&dialup, &Dialup::buttonsChanged, this, &ConnectionsTab::showColours);
    showColours();
}

// The list and the server field take the window's colour while dial-up is on, the
// buttons' colour while it is off.
void ConnectionsTab::showColours() {
    // The colour comes from the tab's own palette, so the list and field look either like an
    // ordinary input or like a button face.
    const QPalette::ColorRole role = m_dialup.usaRASColours() ? QPalette::Base : QPalette::Button;
    for (const QString& name : {u"lstRAS"_s, u"txtRASSMTP"_s}) {
        // The lookup relies on the object names set in the constructor; renaming either control
        // there must be matched here.
        auto* widget = findChild<QWidget*>(name);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Base, QWidget::palette().color(role));
        widget->setPalette(palette);
    }
}

} // namespace nettoria
