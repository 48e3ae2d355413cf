#include "ui/status_panel.h"

#include "hub/nettoria.h"
#include "ui/window_placement.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

struct Figure {
    QString caption;
    QString name;
    QString initial = u"0"_s;
    bool bold = false;
};

// Caption and value label pairs, one per row.
void addFigures(QGridLayout* grid, std::initializer_list<Figure> figures,
                const std::function<QLabel*(const QString&, const QString&)>& value) {
    int row = grid->rowCount();
    for (const Figure& figure : figures) {
        auto* caption = new QLabel(figure.caption);
        if (figure.bold) {
            QFont font = caption->font();
            font.setBold(true);
            caption->setFont(font);
        }
        grid->addWidget(caption, row, 0);
        grid->addWidget(value(figure.name, figure.initial), row, 1);
        ++row;
    }
    grid->setColumnStretch(0, 1);
}

} // namespace

StatusPanel::StatusPanel(Nettoria& hub, UiPort& ui, QWidget* parent)
    : QWidget(parent), m_hub(hub), m_model(hub, ui) {
    setObjectName(u"frmStato"_s);
    setWindowTitle(hub.title() + u" Pannello di stato");

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(u"tabAttivita"_s);
    m_tabs->addTab(buildActivityTab(), u"Riepilogo"_s);
    m_tabs->addTab(buildStatisticsTab(), u"Statistiche"_s);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);

    // First start: the initial size, centred; a stored place then overrides it. This
    // system's fonts are larger than the ones the twips minimum was made for, so the panel
    // never gets smaller than its controls need.
    setMinimumSize(StatusPanelModel::minimumSize().expandedTo(layout->minimumSize()));
    QRect place({}, StatusPanelModel::initialSize().expandedTo(minimumSize()));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        place.moveCenter(screen->availableGeometry().center());
    place = m_model.loadPosition(place);
    move(place.topLeft());
    resize(place.size());
    // A place stored on a larger screen, or on one no longer there, comes back on screen.
    KeepOnScreen(*this);
    m_tabs->setCurrentIndex(0);
    // The native window exists from now on, so its flags change in place (setFlags) and
    // the clicks on it can be watched.
    create();
    windowHandle()->installEventFilter(this);

    const bool session = hub.bSessioneAttiva();
    for (QPushButton* b : m_sessionButtons)
        b->setEnabled(!session);
    // Counters already read (a panel made after start-up) show at once.
    if (!hub.contatori().UltimoReset.isEmpty())
        AggiornaStatistiche();

    connect(&hub, &Nettoria::captionChanged, this, &QWidget::setWindowTitle);
    connect(&hub, &Nettoria::statisticsChanged, this, &StatusPanel::AggiornaStatistiche);
    connect(&hub, &Nettoria::statusPanelShown, this, &StatusPanel::MostraStato);
    connect(&hub, &Nettoria::sessionActiveChanged, this, [this](bool active) {
        for (QPushButton* b : m_sessionButtons)
            b->setEnabled(!active);
    });
    connect(&hub, &Nettoria::ended, this, [this] {
        m_ending = true;
        close();
    });
}

QWidget* StatusPanel::buildActivityTab() {
    auto* page = new QWidget;
    m_lstLog = new QListView;
    m_lstLog->setObjectName(u"lstLog"_s);
    m_lstLog->setModel(m_hub.log().lines());
    m_lstLog->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lstLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lines differ in length: the list measures each, so a long one gets the horizontal
    // scroll bar (at most 101 lines are kept).
    m_lstLog->setUniformItemSizes(false);
    connect(m_hub.log().lines(), &QAbstractItemModel::rowsInserted, this,
            &StatusPanel::showLastLine);

    auto* visualizza =
        button(u"cmdVisualizzaLog"_s, u"&Visualizza log"_s, u"Visualizza l'intero file di log"_s);
    auto* mostraSpam = button(u"cmdShowSpam"_s, u"&Mostra spam"_s,
                              u"Mostra il file contenente i messaggi cancellati"_s);
    auto* analisi = button(u"cmdSpam"_s, u"Analisi spam"_s,
                           u"analisi messaggi spam non bloccati da Nettoria"_s);
    auto* eliminati = button(u"cmdEliminati"_s, u"Posta &eliminata"_s,
                             u"I messaggi eliminati, da ripristinare se erano buoni"_s);
    auto* azzera = button(u"cmdClearLog"_s, u"A&zzera"_s, u"Ripulisce la lista attività"_s);
    m_sessionButtons = {visualizza, mostraSpam, analisi};

    connect(visualizza, &QPushButton::clicked, this, [this] {
        m_model.cmdVisualizzaLog();
        conceal();
    });
    connect(mostraSpam, &QPushButton::clicked, this, [this] {
        if (m_model.cmdShowSpam())
            conceal();
    });
    connect(analisi, &QPushButton::clicked, this, [this] {
        setOnTop(false);
        emit analysisRequested();
    });
    connect(eliminati, &QPushButton::clicked, this, &StatusPanel::deletedMailRequested);
    connect(azzera, &QPushButton::clicked, this, [this] { m_model.cmdClearLog(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(visualizza);
    buttons->addWidget(mostraSpam);
    buttons->addWidget(analisi);
    buttons->addWidget(eliminati);
    buttons->addStretch();
    buttons->addWidget(azzera);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_lstLog);
    layout->addLayout(buttons);
    return page;
}

QWidget* StatusPanel::buildStatisticsTab() {
    auto* page = new QWidget;
    const auto value = [this](const QString& name, const QString& initial) {
        return valueLabel(name, initial);
    };

    auto* totals = new QGridLayout;
    addFigures(totals,
               {{u"Statistiche dal:"_s, u"lblUltimoReset"_s, u"00/00/0000"_s},
                {u"Totale sessioni:"_s, u"lblSessioni"_s},
                {u"Messaggi analizzati:"_s, u"lblMessaggi"_s},
                {u"Messaggi/sessione"_s, u"lblMediaMsg"_s},
                {u"Messaggi spam:"_s, u"lblSpam"_s},
                {u"Spam/messaggi"_s, u"lblPercentuale"_s, u"0.0%"_s, true},
                {u"Spam non riconosciuti:"_s, u"lblSpamNonRiconosciuti"_s},
                {u"Efficienza"_s, u"lblEfficienza"_s, u"0.0%"_s, true}},
               value);

    auto* regole = new QGroupBox(u"Regole"_s);
    regole->setObjectName(u"fraRegole"_s);
    auto* regoleGrid = new QGridLayout(regole);
    addFigures(regoleGrid,
               {{u"Versione:"_s, u"lblRuleVersion"_s},
                {u"Mittenti:"_s, u"lblRuleFrom"_s},
                {u"Oggetti:"_s, u"lblRuleSubj"_s},
                {u"Dominii:"_s, u"lblRuleDomain"_s}},
               value);

    auto* dettaglio = new QGroupBox(u"Dettaglio tipologie dei messaggi spam"_s);
    dettaglio->setObjectName(u"fraDettaglio"_s);
    auto* dettaglioGrid = new QGridLayout(dettaglio);
    addFigures(dettaglioGrid,
               {{u"Mittente indesiderato:"_s, u"lblMittente"_s},
                {u"Mittente vuoto:"_s, u"lblMittVuoto"_s},
                {u"Destinatario vuoto:"_s, u"lblDestVuoto"_s},
                {u"Destinatario=Mittente:"_s, u"lblDestMitt"_s},
                {u"Oggetto indesiderato:"_s, u"lblOggetto"_s},
                {u"Oggetto vuoto o spazi:"_s, u"lblOggVuoto"_s},
                {u"Domino indesiderato:"_s, u"lblDominio"_s},
                {u"TLD indesiderato"_s, u"lblTLD"_s},
                {u"Testo indesiderato"_s, u"lblTesto"_s},
                {u"Filtro statistico"_s, u"lblStatistico"_s},
                {u"Tenuti dal filtro statistico"_s, u"lblTenuti"_s}},
               value);

    auto* salva = button(u"cmdSalva"_s, u"Salva"_s);
    auto* salvaCsv = button(u"cmdSalvaCSV"_s, u"Salva CSV"_s);
    auto* azzera = button(u"cmdReset"_s, u"Azzera"_s);
    connect(salva, &QPushButton::clicked, this, [this] { m_model.cmdSalva(); });
    connect(salvaCsv, &QPushButton::clicked, this, [this] { m_model.cmdSalvaCSV(); });
    connect(azzera, &QPushButton::clicked, this, [this] { m_model.cmdReset(); });

    auto* left = new QVBoxLayout;
    left->addLayout(totals);
    left->addWidget(regole);
    left->addStretch();
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addWidget(dettaglio, 1, Qt::AlignTop);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(salva);
    buttons->addWidget(salvaCsv);
    buttons->addStretch();
    buttons->addWidget(azzera);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(columns, 1);
    layout->addLayout(buttons);
    return page;
}

QLabel* StatusPanel::valueLabel(const QString& name, const QString& initial) {
    auto* label = new QLabel(initial);
    label->setObjectName(name);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for a date, kept clear of the frame on both sides.
    const int frame = label->frameWidth();
    const int side = frame + 4;
    label->setContentsMargins(side, frame, side, frame);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(u"00/00/0000"_s) + 2 * side + 4);
    m_values.insert(name, label);
    return label;
}

QPushButton* StatusPanel::button(const QString& name, const QString& caption, const QString& tip) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    b->setToolTip(tip);
    return b;
}

void StatusPanel::AggiornaStatistiche() {
    const auto figures = m_model.figures(locale());
    for (auto it = figures.begin(); it != figures.end(); ++it) {
        if (QLabel* label = m_values.value(it.key()))
            label->setText(it.value());
    }
}

void StatusPanel::showActivity() {
    m_tabs->setCurrentIndex(0);
    bringToFront(true);
}

void StatusPanel::setNoTrayMode(QMenu* trayMenu) {
    m_trayMenu = trayMenu;
    auto* menu = new QPushButton(u"Menu"_s);
    menu->setObjectName(u"cmdMenu"_s);
    m_tabs->setCornerWidget(menu, Qt::TopRightCorner);
    menu->show();
    connect(menu, &QPushButton::clicked, this, [this, menu] {
        if (m_trayMenu)
            m_trayMenu->popup(menu->mapToGlobal(QPoint(0, menu->height())));
    });
}

void StatusPanel::MostraStato(bool mostra) {
    if (mostra) {
        m_tabs->setCurrentIndex(0);
        setOnTop(true);
        // A check runs while the person works in another program: the panel comes up above
        // it without taking its keyboard.
        bringToFront(false);
    } else {
        setOnTop(false);
        conceal();
    }
}

void StatusPanel::bringToFront(bool activate) {
    // A window manager gives the keyboard to a window it maps, and to one it raises, unless
    // the window refuses it: not asking for it is not enough.
    setTakesFocus(activate);
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    if (activate)
        activateWindow();
}

void StatusPanel::conceal() {
    if (m_trayMenu)
        showMinimized();
    else
        hide();
}

void StatusPanel::setOnTop(bool onTop) {
    setFlags(windowFlags().setFlag(Qt::WindowStaysOnTopHint, onTop));
}

void StatusPanel::setTakesFocus(bool takes) {
    setAttribute(Qt::WA_ShowWithoutActivating, !takes);
    setFlags(windowFlags().setFlag(Qt::WindowDoesNotAcceptFocus, !takes));
}

// QWidget::setWindowFlags re-creates the window hidden, and the window manager would take
// showing it again for a new window (the keyboard goes to it): a window that exists gets
// its new flags in place.
void StatusPanel::setFlags(Qt::WindowFlags flags) {
    if (flags == windowFlags())
        return;
    if (QWindow* window = windowHandle()) {
        overrideWindowFlags(flags);
        window->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void StatusPanel::showLastLine() {
    const int last = m_lstLog->model()->rowCount() - 1;
    if (last < 0)
        return;
    const QModelIndex index = m_lstLog->model()->index(last, 0);
    m_lstLog->setCurrentIndex(index);
    m_lstLog->scrollTo(index);
}

// A click on a panel that a check brought up is the person turning to it: from then on it
// takes the keyboard like any window.
bool StatusPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::MouseButtonPress &&
        windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
        setTakesFocus(true);
        activateWindow();
    }
    return QWidget::eventFilter(watched, event);
}

void StatusPanel::closeEvent(QCloseEvent* event) {
    m_model.savePosition(QRect(pos(), size()));
    if (m_ending) {
        event->accept();
        return;
    }
    event->ignore();
    conceal();
}

void StatusPanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LocaleChange)
        AggiornaStatistiche();
    QWidget::changeEvent(event);
}

} // namespace nettoria
