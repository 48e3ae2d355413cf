#include "ui/connections_tab.h"

#include "dialup/dialup.h"
#include "dialup/dialup_tab.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

const QString kCostoTip = u"Costo in centesimi di Euro al minuto"_s;

QLabel* label(const QString& text, QWidget* parent) {
    return new QLabel(text, parent);
}

} // namespace

ConnectionsTab::ConnectionsTab(Dialup& dialup, QWidget* parent)
    : QWidget(parent), m_dialup(dialup), m_tab(dialup.tab()), m_list(new QListWidget(this)),
      m_modifica(new QPushButton(u"Registra"_s, this)) {
    auto* usaRAS = new QCheckBox(u"Connessione dial-up (modem, ISDN...)"_s, this);
    usaRAS->setObjectName(u"chkUsaRAS"_s);
    usaRAS->setToolTip(
        u"Se selezionato, riconosce automaticamente la presenza della connessione di rete"_s);

    auto* frame = new QGroupBox(this);
    frame->setObjectName(u"fraRAS"_s);
    m_list->setObjectName(u"lstRAS"_s);

    QLineEdit* nome =
        addField(u"txtRASNome"_s, u"Nome della connessione RAS"_s, &DialupTab::txtRASNome);
    nome->setReadOnly(true);
    QPalette grey = nome->palette();
    grey.setColor(QPalette::Base, grey.color(QPalette::Button));
    nome->setPalette(grey);
    QLineEdit* smtp =
        addField(u"txtRASSMTP"_s, u"Server SMTP da utilizzare"_s, &DialupTab::txtRASSMTP);
    QLineEdit* risposta = addField(u"txtRASCostoRisposta"_s, {}, &DialupTab::txtRASCostoRisposta);
    QLineEdit* inizioPunta =
        addField(u"txtRASOraInizioPunta"_s, {}, &DialupTab::txtRASOraInizioPunta);
    QLineEdit* minutoPunta =
        addField(u"txtRASCostoMinutoPunta"_s, kCostoTip, &DialupTab::txtRASCostoMinutoPunta);
    QLineEdit* inizioRidotta =
        addField(u"txtRASOraInizioRidotta"_s, {}, &DialupTab::txtRASOraInizioRidotta);
    QLineEdit* minutoRidotta =
        addField(u"txtRASCostoMinutoRidotta"_s, kCostoTip, &DialupTab::txtRASCostoMinutoRidotta);
    inizioPunta->setMaxLength(5);
    inizioRidotta->setMaxLength(5);

    auto* aggiorna = new QPushButton(u"Aggiorna"_s, this);
    aggiorna->setObjectName(u"cmdRASAggiorna"_s);
    aggiorna->setToolTip(u"Aggiorna l'elenco della connessioni RAS"_s);
    m_modifica->setObjectName(u"cmdRASModifica"_s);
    m_modifica->setToolTip(u"Registra le modifiche"_s);
    m_modifica->setEnabled(false);

    auto* costi = new QGroupBox(u"Costi/tariffe"_s, frame);
    costi->setObjectName(u"fraCosti"_s);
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
    frameLayout->addWidget(m_list, 0, 0, 7, 1);
    frameLayout->addWidget(label(u"Nome connessione:"_s, frame), 0, 1, 1, 2);
    frameLayout->addWidget(nome, 1, 1, 1, 2);
    frameLayout->addWidget(label(u"Server di posta in uscita (SMTP):"_s, frame), 2, 1, 1, 2);
    frameLayout->addWidget(smtp, 3, 1, 1, 2);
    frameLayout->addWidget(costi, 4, 1, 1, 2);
    frameLayout->addWidget(aggiorna, 5, 1);
    frameLayout->addWidget(m_modifica, 5, 2);
    frameLayout->setRowStretch(6, 1);
    frameLayout->setColumnStretch(0, 1);
    frameLayout->setColumnStretch(1, 1);
    frameLayout->setColumnStretch(2, 1);

    auto* defaultSmtp = new QLineEdit(this);
    defaultSmtp->setObjectName(u"txtDefaultSMTP"_s);
    defaultSmtp->setToolTip(u"Server SMTP da utilizzare"_s);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(usaRAS);
    layout->addWidget(frame, 1);
    layout->addWidget(label(u"Server predefinito di posta in uscita (SMTP):"_s, this));
    layout->addWidget(defaultSmtp);

    for (const Field& field : m_fields) {
        field.edit->installEventFilter(this);
        connect(field.edit, &QLineEdit::textChanged, this, [this, field](const QString& text) {
            if (m_showing)
                return;
            if (field.text == &DialupTab::txtRASSMTP)
                m_tab.setTxtRASSMTP(text);
            else
                m_tab.*field.text = text;
        });
    }
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_showing && row >= 0)
            m_tab.selectEntry(row);
    });
    connect(aggiorna, &QPushButton::clicked, &m_tab, &DialupTab::cmdRASAggiorna);
    connect(m_modifica, &QPushButton::clicked, &m_tab, &DialupTab::cmdRASModifica);
    connect(&m_tab, &DialupTab::fieldsChanged, this, &ConnectionsTab::showFields);
    connect(&m_dialup, &Dialup::entriesChanged, this, &ConnectionsTab::fillList);
    connect(&m_dialup, &Dialup::buttonsChanged, this, &ConnectionsTab::showButtons);
    fillList();
    showFields();
    showButtons();
}

QLineEdit* ConnectionsTab::addField(const QString& name, const QString& tip,
                                    QString DialupTab::*text) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setToolTip(tip);
    m_fields.push_back({edit, text});
    return edit;
}

void ConnectionsTab::fillList() {
    m_showing = true;
    m_list->clear();
    for (const VoceRAS& voce : m_dialup.ElencoRAS)
        m_list->addItem(voce.Nome);
    if (m_dialup.ElencoRAS.isEmpty()) {
        // Says that there is nothing to choose, and cannot be chosen itself.
        auto* none = new QListWidgetItem(Dialup::kNessunProfilo, m_list);
        none->setFlags(Qt::NoItemFlags);
    }
    m_list->setCurrentRow(m_tab.lstRASIndex());
    m_showing = false;
}

void ConnectionsTab::showFields() {
    m_showing = true;
    for (const Field& field : m_fields)
        field.edit->setText(m_tab.*field.text);
    m_list->setCurrentRow(m_tab.lstRASIndex());
    m_showing = false;
}

void ConnectionsTab::showButtons() {
    m_modifica->setEnabled(m_dialup.cmdRASModificaEnabled());
    const QPalette::ColorRole role = m_dialup.usaRASColours() ? QPalette::Base : QPalette::Button;
    for (QWidget* widget : {static_cast<QWidget*>(m_list), findChild<QWidget*>(u"txtRASSMTP"_s)}) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Base, QWidget::palette().color(role));
        widget->setPalette(palette);
    }
}

bool ConnectionsTab::eventFilter(QObject* watched, QEvent* event) {
    const QString name = watched->objectName();
    if (event->type() == QEvent::KeyPress) {
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        if (name != u"txtRASSMTP" && name != u"txtRASNome" && typed.size() == 1 &&
            (typed[0].isPrint() || typed[0] == QChar(8)) && !DialupTab::acceptsKey(name, typed[0]))
            return true;
    } else if (name == u"txtRASSMTP" && event->type() == QEvent::FocusIn) {
        // After the line edit's own focus handling, which places the cursor.
        auto* edit = static_cast<QLineEdit*>(watched);
        QMetaObject::invokeMethod(
            edit, [edit] { edit->setSelection(0, 99); }, Qt::QueuedConnection);
    } else if (name == u"txtRASSMTP" && event->type() == QEvent::FocusOut &&
               static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason &&
               static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        // Another window taking the focus is no leaving of the field.
        m_tab.txtRASSMTPLostFocus();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace nettoria
