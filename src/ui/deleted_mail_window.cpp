/*
 * Lays out "Posta eliminata" around a DeletedMailModel. The search box drives the model's filter,
 * the table shows the model, and refresh copies the model's selection, preview, status and action
 * state onto the widgets. The selection travels two ways: from the view to the model through
 * currentRowChanged, and from the model back to the view in refresh. m_selecting keeps those two
 * paths from feeding each other. The window's place is read from nettoria.ini in the hub's folder
 * when it is built and written back on close.
 */
#include "ui/deleted_mail_window.h"

#include "hub/nettoria.h"
#include "ui/named_button.h"
#include "ui/window_placement.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nettoria {

// The title getter captures the hub by reference, so the hub must outlive this window.
DeletedMailWindow::DeletedMailWindow(Nettoria& hub, DeletedMailStore& store, UiPort& ui,
                                     QWidget* parent)
    : QWidget(parent),
      m_model(store, hub.rules().lstFriends, hub.ruleFiles(), ui, [&hub] { return hub.title(); }),
      m_iniFile(hub.folder() + u"/nettoria.ini"_s) {
    // The model is handed pointers into the hub's classifier and options.
    m_model.setLearnedFilter(&hub.classifier().learned(), &hub.options());
    setObjectName(u"frmEliminati"_s);
    setWindowTitle(u"Posta eliminata"_s);
    // Qt::Window keeps it a separate top-level window even when it has a parent.
    setWindowFlag(Qt::Window);

    auto* info = new QLabel(
        u"I messaggi che Nettoria ha eliminato dal server. Un messaggio buono eliminato per "
        u"errore torna nella posta in arrivo alla prossima verifica della posta."_s,
        this);
    info->setObjectName(u"lblInfo"_s);
    info->setWordWrap(true);

    m_txtCerca = new QLineEdit(this);
    m_txtCerca->setObjectName(u"txtCerca"_s);
    m_txtCerca->setPlaceholderText(u"Mittente, oggetto, account o motivo"_s);
    m_txtCerca->setClearButtonEnabled(true);
    auto* cerca = new QLabel(u"&Cerca:"_s, this);
    cerca->setBuddy(m_txtCerca);

    m_lstEliminati = new QTableView(this);
    m_lstEliminati->setObjectName(u"lstEliminati"_s);
    m_lstEliminati->setModel(&m_model);
    m_lstEliminati->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lstEliminati->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lstEliminati->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lstEliminati->setWordWrap(false);
    m_lstEliminati->verticalHeader()->hide();
    m_lstEliminati->horizontalHeader()->setHighlightSections(false);

    // Text only: no markup is interpreted and nothing is fetched.
    m_txtAnteprima = new QPlainTextEdit(this);
    m_txtAnteprima->setObjectName(u"txtAnteprima"_s);
    m_txtAnteprima->setReadOnly(true);
    m_txtAnteprima->setToolTip(u"Il messaggio selezionato: intestazioni e testo"_s);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(m_lstEliminati);
    splitter->addWidget(m_txtAnteprima);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);

    m_lblStato = new QLabel(this);
    m_lblStato->setObjectName(u"lblStato"_s);
    m_lblStato->setWordWrap(true);

    m_cmdRipristina = NamedButton(this, u"cmdRipristina"_s, u"&Ripristina"_s,
                                  u"Rimette il messaggio nella posta in arrivo"_s);
    m_cmdRipristinaAmici =
        NamedButton(this, u"cmdRipristinaAmici"_s, u"Ripristina e aggiungi agli &Amici"_s,
                    u"Rimette il messaggio nella posta in arrivo e non elimina più la posta "
                    u"del suo mittente"_s);
    m_cmdElimina = NamedButton(this, u"cmdElimina"_s, u"&Elimina definitivamente"_s,
                               u"Cancella la copia conservata del messaggio"_s);
    auto* cmdChiudi = NamedButton(this, u"cmdChiudi"_s, u"C&hiudi"_s, u"Chiude la finestra"_s);

    auto* search = new QHBoxLayout;
    search->addWidget(cerca);
    search->addWidget(m_txtCerca);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_cmdRipristina);
    buttons->addWidget(m_cmdRipristinaAmici);
    buttons->addWidget(m_cmdElimina);
    buttons->addStretch();
    buttons->addWidget(cmdChiudi);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(info);
    layout->addLayout(search);
    layout->addWidget(splitter, 1);
    layout->addWidget(m_lblStato);
    layout->addLayout(buttons);

    connect(m_txtCerca, &QLineEdit::textChanged, &m_model, &DeletedMailModel::setSearch);
    // When refresh moves the view to the model's row, m_selecting is set, and without this check
    // the model would be asked to select the row it already holds.
    connect(m_lstEliminati->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!m_selecting)
                    m_model.select(current.row());
            });
    connect(m_cmdRipristina, &QPushButton::clicked, &m_model, &DeletedMailModel::cmdRipristina);
    connect(m_cmdRipristinaAmici, &QPushButton::clicked, &m_model,
            &DeletedMailModel::cmdRipristinaAmici);
    connect(m_cmdElimina, &QPushButton::clicked, &m_model, &DeletedMailModel::cmdElimina);
    connect(cmdChiudi, &QPushButton::clicked, this, &QWidget::close);
    connect(&m_model, &DeletedMailModel::selectionChanged, this, &DeletedMailWindow::refresh);
    // A reset forgets the view's current row: the model's selection puts it back.
    connect(&m_model, &QAbstractItemModel::modelReset, this, &DeletedMailWindow::refresh);

    // The centred 960 by 600 rectangle is what loadPosition receives with the ini path. The
    // rectangle it returns is applied, and KeepOnScreen then has the last word on the place.
    resize(960, 600);
    CentreOnScreen(*this);
    const QRect place = DeletedMailModel::loadPosition(geometry(), m_iniFile);
    move(place.topLeft());
    resize(place.size());
    KeepOnScreen(*this);
    // Rows are the font height plus 8 pixels: a 16-pixel font gives 24-pixel rows.
    m_lstEliminati->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    // The subject takes the room the other columns leave.
    const auto width = [this](const QString& sample) {
        // A column is as wide as its sample text plus 16 pixels of margin.
        return fontMetrics().horizontalAdvance(sample) + 16;
    };
    m_lstEliminati->setColumnWidth(DeletedMailModel::Account, width(u"mario#pop.example.it"_s));
    m_lstEliminati->setColumnWidth(DeletedMailModel::Sender,
                                   width(u"Mario Rossi <mario@example"_s));
    m_lstEliminati->setColumnWidth(DeletedMailModel::Reason, width(u"Destinatario vuoto o"_s));
    m_lstEliminati->setColumnWidth(DeletedMailModel::State, width(u"Ripristinato"_s));
    m_lstEliminati->horizontalHeader()->setSectionResizeMode(DeletedMailModel::Subject,
                                                             QHeaderView::Stretch);
    refresh();
}

// Clears the status only when the window was hidden, so reopening starts with no message while a
// visible window keeps its own. The model is re-read on every call.
void DeletedMailWindow::showWindow() {
    // Opened again: what was done the last time is no news.
    if (!isVisible())
        m_model.clearStatus();
    m_model.refresh();
    // show() alone leaves a minimised window minimised.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

// Runs on the model's selectionChanged and modelReset and once at construction, copying every
// piece of model state onto the widgets.
void DeletedMailWindow::refresh() {
    // Dates take the width the user's format needs.
    m_lstEliminati->resizeColumnToContents(DeletedMailModel::Date);
    const int row = m_model.selectedRow();
    // The selection is touched only when it differs, and m_selecting is held for the duration so
    // the currentRowChanged handler ignores the change.
    if (m_lstEliminati->currentIndex().row() != row) {
        m_selecting = true;
        if (row < 0)
            m_lstEliminati->selectionModel()->clear();
        else
            m_lstEliminati->selectRow(row);
        m_selecting = false;
    }
    // Setting equal text again would reset the preview's scroll position and cursor, so it is set
    // only when it changed.
    if (m_txtAnteprima->toPlainText() != m_model.preview())
        m_txtAnteprima->setPlainText(m_model.preview());
    m_lblStato->setText(m_model.status());
    // An empty status hides the label so it takes no room.
    m_lblStato->setVisible(!m_model.status().isEmpty());
    // One flag drives all three action buttons; "Chiudi" is always enabled.
    const bool enabled = m_model.actionsEnabled();
    for (QPushButton* button : {m_cmdRipristina, m_cmdRipristinaAmici, m_cmdElimina})
        button->setEnabled(enabled);
}

void DeletedMailWindow::closeEvent(QCloseEvent* event) {
    // Saves pos() and size(), not the frame geometry. Closing only hides the widget, so the model
    // and its state survive until the next showWindow.
    DeletedMailModel::savePosition(QRect(pos(), size()), m_iniFile);
    QWidget::closeEvent(event);
}

} // namespace nettoria
