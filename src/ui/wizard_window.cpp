/*
 * Builds the setup wizard dialog: a logo beside a stack of five pages (welcome, connection,
 * protection level, mail client set-up, end) and the Indietro, Avanti and Annulla buttons. The
 * window only lays out controls, named as the SetupWizard model knows them, and hands them with
 * itself to a FormBinder. Buttons, links and window events are forwarded to the model or the link
 * opener, and a timer recolours one notice from a model flag. The dialog ends when the model emits
 * closed(); Esc goes to the model as Back and the close box as Cancel.
 */
#include "ui/wizard_window.h"

#include "hub/nettoria.h"
#include "hub/setup_wizard.h"
#include "ui/form_binder.h"
#include "ui/window_placement.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Period of the notice's timer; each tick sets the notice's background from the model's tmrFlash1
// flag.
constexpr int kFlashMs = 600;
// The notice's background while the model's flag is false; it is white while the flag is true.
const QColor kLightYellow(0xff, 0xff, 0xc0);

QLabel* text(QWidget* parent, const QString& name, const QString& caption) {
    // Every page text is built here, word-wrapped and carrying its object name.
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

QFont scaled(const QFont& base, double factor, bool bold) {
    // Copies the font and multiplies its point size, so a 9-point base at 1.3 becomes 11.7 points,
    // bold as asked.
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

// A control of a page, named as the model knows it.
template <typename W> W* named(W* widget, const QString& name) {
    // Returns the same pointer with its own type, so a control can be named inside the addWidget
    // call that places it.
    widget->setObjectName(name);
    return widget;
}

QLabel* bordered(QLabel* label) {
    // A boxed label with a 4-pixel margin, used for the notice and for the display labels
    // lblRASNome and lblDescrLiv.
    label->setFrameShape(QFrame::Box);
    label->setMargin(4);
    return label;
}

// A page: its title, the line under it, then the controls given.
QWidget* page(const QString& name, int index, const QString& title, QWidget* owner) {
    // Child names are numbered by `index`: index 2 gives lblTitolo2 and linTop2. The title is bold
    // at 1.3 times the owner's font, and the zero margins let the page fill its slot in the stack.
    auto* widget = new QWidget(owner);
    widget->setObjectName(name);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = text(widget, u"lblTitolo"_s + QString::number(index), title);
    label->setFont(scaled(owner->font(), 1.3, true));
    layout->addWidget(label);
    auto* line = new QFrame(widget);
    line->setObjectName(u"linTop"_s + QString::number(index));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    return widget;
}

QVBoxLayout* layoutOf(QWidget* page) {
    // The static cast holds only for widgets made by page(), whose layout is a QVBoxLayout.
    return static_cast<QVBoxLayout*>(page->layout());
}

// A disabled field takes the button face, an enabled one the window background.
void faceWhenDisabled(QWidget* field) {
    QPalette palette = field->palette();
    // Only the Disabled group's Base colour changes, so an enabled field keeps the style's own
    // background.
    palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Button));
    field->setPalette(palette);
}

} // namespace

// The flags leave only the title and the close box, with no minimise or maximise. The model is a
// child of the dialog and is created before any page, because the page builders connect to it. The
// title lambda holds `hub` by reference, so the hub must outlive the window.
WizardWindow::WizardWindow(Nettoria& hub, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_model(new SetupWizard(hub, this)), m_opener(hub.ui(), [&hub] { return hub.title(); }) {
    setObjectName(u"frmWizard"_s);
    setWindowTitle(u"Configurazione guidata Nettoria"_s);

    auto* imgLogo = new QLabel(this);
    imgLogo->setObjectName(u"imgLogo"_s);
    imgLogo->setPixmap(QIcon(u":/icons/nettoria.svg"_s).pixmap(128, 128));
    imgLogo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    imgLogo->setContentsMargins(8, 8, 8, 8);

    // The adding order gives the stack indices 0 to 4, the same numbers the pages carry in their
    // title and line names.
    auto* tabWizard = new QStackedWidget(this);
    tabWizard->setObjectName(u"tabWizard"_s);
    tabWizard->addWidget(welcomePage());
    tabWizard->addWidget(connectionPage());
    tabWizard->addWidget(levelPage());
    tabWizard->addWidget(clientPage());
    tabWizard->addWidget(endPage());

    auto* cmdBack = new QPushButton(u"< &Indietro"_s, this);
    cmdBack->setObjectName(u"cmdBack"_s);
    auto* cmdNext = new QPushButton(u"&Avanti >"_s, this);
    cmdNext->setObjectName(u"cmdNext"_s);
    // Enter presses Avanti from anywhere in the dialog.
    cmdNext->setDefault(true);
    auto* cmdCancel = new QPushButton(u"Annulla"_s, this);
    cmdCancel->setObjectName(u"cmdCancel"_s);
    // The buttons only forward their clicks; what Back, Next and Cancel do is up to the model.
    connect(cmdBack, &QPushButton::clicked, m_model, &SetupWizard::cmdBack);
    connect(cmdNext, &QPushButton::clicked, m_model, &SetupWizard::cmdNext);
    connect(cmdCancel, &QPushButton::clicked, m_model, &SetupWizard::cmdCancel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdBack);
    buttons->addWidget(cmdNext);
    buttons->addSpacing(12);
    buttons->addWidget(cmdCancel);

    auto* body = new QHBoxLayout;
    body->addWidget(imgLogo);
    body->addWidget(tabWizard, 1);
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addWidget(separator);
    layout->addLayout(buttons);
    // The dialog takes its layout's size hint and cannot be resized; it changes size only as the
    // pages' contents do.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_tmrFlash1 = new QTimer(this);
    m_tmrFlash1->setObjectName(u"tmrFlash1"_s);
    m_tmrFlash1->setInterval(kFlashMs);
    connect(m_tmrFlash1, &QTimer::timeout, this, &WizardWindow::flash);
    // The timer starts with the window, before it is shown, and runs until the model's closed()
    // stops it.
    m_tmrFlash1->start();

    // Created after every page, so all the named controls already exist when it receives the
    // dialog.
    new FormBinder(*m_model, *this);
    connect(m_model, &SetupWizard::closed, this, [this] {
        // m_closing is set first so that later reject and close events no longer send commands to
        // the model. The timer stops before done() ends the dialog as Accepted.
        m_closing = true;
        m_tmrFlash1->stop();
        done(QDialog::Accepted);
    });
    // The dialog is centred once, at construction.
    CentreOnScreen(*this);
}

WizardWindow::~WizardWindow() = default;

QWidget* WizardWindow::welcomePage() {
    // Page 0. The product name is 2.4 times the dialog font, bold and red.
    QWidget* w = page(u"Welcome"_s, 0, u"Benvenuto nel programma di configurazione di"_s, this);
    auto* layout = layoutOf(w);
    auto* name = text(w, u"lblProductName1"_s, u"Nettoria"_s);
    name->setFont(scaled(font(), 2.4, true));
    name->setStyleSheet(u"color: red;"_s);
    layout->addWidget(name);
    layout->addWidget(
        text(w, u"lblWarning"_s, u"il primo sistema italiano per la lotta contro lo spam!"_s));
    layout->addWidget(text(
        w, u"Label11"_s,
        u"Se è la prima volta che esegui Nettoria (oppure hai appena fatto l'upgrade da una "
        u"precedente versione), grazie a questa procedura guidata per la configurazione potrai "
        u"attivare in pochi secondi tutte le principali funzioni di filtraggio anti-spam e "
        u"anti-worm che il programma ti mette a disposizione, scegliendo tra i livelli "
        u"predefiniti di protezione."_s));
    layout->addWidget(text(w, u"Label1"_s,
                           u"Inoltre potrai configurare i server SMTP e troverai anche alcune "
                           u"istruzioni per una corretta configurazione del tuo programma di "
                           u"posta!"_s));
    // The notice that flash() recolours. It must fill its background; otherwise the palette's
    // Window colour is never painted and the colour changes would not show.
    m_lblFlash1 =
        bordered(text(w, u"lblFlash1"_s,
                      u"Fai click su \"Avanti\" per iniziare la configurazione guidata o su "
                      u"\"Annulla\" per mantenere le impostazioni correnti o predefinite."_s));
    m_lblFlash1->setFont(scaled(font(), 1.0, true));
    m_lblFlash1->setAutoFillBackground(true);
    layout->addWidget(m_lblFlash1);
    layout->addStretch();

    // A flat button showing the maker's picture. Its object name imgBrivolta is also the key for
    // its tooltip address and for openLink.
    auto* maker = new QPushButton(w);
    maker->setObjectName(u"imgBrivolta"_s);
    maker->setFlat(true);
    maker->setIcon(QIcon(u":/icons/maker.svg"_s));
    maker->setIconSize(QSize(120, 40));
    maker->setCursor(Qt::PointingHandCursor);
    // A picture to click, as the links: it never keeps the keyboard, so Enter still means
    // "Avanti" after a click.
    maker->setFocusPolicy(Qt::NoFocus);
    // It also never becomes the default button, so Avanti keeps that role.
    maker->setAutoDefault(false);
    maker->setToolTip(SetupWizard::linkAddress(u"imgBrivolta"_s));
    connect(maker, &QPushButton::clicked, this, [this] { openLink(u"imgBrivolta"_s); });
    layout->addWidget(maker, 0, Qt::AlignRight);
    return w;
}

QWidget* WizardWindow::connectionPage() {
    QWidget* w =
        page(u"Connessione"_s, 1, u"Quale tipo di connessione alla rete utilizzi?"_s, this);
    auto* layout = layoutOf(w);

    // optRAS0 and optRAS1 share the same parent widget, so as auto-exclusive radio buttons only
    // one of them can be checked.
    layout->addWidget(
        named(new QRadioButton(u"Ho una connessione permanente alla rete (LAN, ADSL...)"_s, w),
              u"optRAS0"_s));
    auto* fraDefaultSMTP = named(
        new QGroupBox(u"Server predefinito di posta in uscita (SMTP)"_s, w), u"fraDefaultSMTP"_s);
    auto* txtDefaultSMTP = named(new QLineEdit(fraDefaultSMTP), u"txtDefaultSMTP"_s);
    txtDefaultSMTP->setToolTip(u"Server SMTP da utilizzare"_s);
    faceWhenDisabled(txtDefaultSMTP);
    (new QVBoxLayout(fraDefaultSMTP))->addWidget(txtDefaultSMTP);
    layout->addWidget(fraDefaultSMTP);

    layout->addWidget(named(
        new QRadioButton(u"Connessione remota via modem (analogica, ISDN o ADSL dial-up):"_s, w),
        u"optRAS1"_s));
    auto* fraRAS =
        named(new QGroupBox(u"Definisci l'SMTP server per ogni connessione:"_s, w), u"fraRAS"_s);
    // Column 0 holds the prompt and, below it, the connection list over rows 1 to 5. Columns 1 and
    // 2 hold the chosen connection, the server field with Registra beside it, and the example. The
    // first two columns stretch equally.
    auto* grid = new QGridLayout(fraRAS);
    grid->addWidget(text(fraRAS, u"Label3"_s, u"Seleziona la connessione di accesso remoto:"_s), 0,
                    0);
    auto* lstRAS = named(new QListWidget(fraRAS), u"lstRAS"_s);
    lstRAS->setToolTip(u"Seleziona la connessione da modificare"_s);
    lstRAS->setMaximumHeight(90);
    faceWhenDisabled(lstRAS);
    grid->addWidget(lstRAS, 1, 0, 5, 1);
    grid->addWidget(text(fraRAS, u"Label4"_s, u"Quando sono connesso a:"_s), 0, 1, 1, 2);
    // lblRASNome starts empty; nothing here fills it.
    grid->addWidget(bordered(text(fraRAS, u"lblRASNome"_s, QString())), 1, 1, 1, 2);
    grid->addWidget(text(fraRAS, u"Label7"_s, u"uso il server di posta in uscita (SMTP):"_s), 2, 1,
                    1, 2);
    auto* txtRASSMTP = named(new QLineEdit(fraRAS), u"txtRASSMTP"_s);
    txtRASSMTP->setToolTip(u"Specifica il server SMTP da utilizzare"_s);
    faceWhenDisabled(txtRASSMTP);
    grid->addWidget(txtRASSMTP, 3, 1);
    auto* cmdRASModifica = named(new QPushButton(u"Registra"_s, fraRAS), u"cmdRASModifica"_s);
    cmdRASModifica->setToolTip(u"Registra le modifiche"_s);
    grid->addWidget(cmdRASModifica, 3, 2);
    auto* example = text(fraRAS, u"Label8"_s, u"(es. smtp.provider.it)"_s);
    QFont italic = example->font();
    italic.setItalic(true);
    example->setFont(italic);
    grid->addWidget(example, 4, 1, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    layout->addWidget(fraRAS);
    layout->addStretch();

    // Registra goes straight to the model, like the three navigation buttons.
    connect(cmdRASModifica, &QPushButton::clicked, m_model, &SetupWizard::cmdRASModifica);
    return w;
}

QWidget* WizardWindow::levelPage() {
    QWidget* w = page(u"Livello"_s, 2, u"Quale livello di protezione desideri?"_s, this);
    auto* layout = layoutOf(w);
    layout->addWidget(text(
        w, u"Label5"_s,
        u"Maggiore è il livello di protezione e maggiore sarà il numero di messaggi "
        u"indesiderati che verranno automaticamente eliminati, ma aumenta anche la possibilità, "
        u"seppur bassissima, che qualche messaggio \"buono\" venga scambiato per uno spam."_s));
    auto* sldLivello = named(new QSlider(Qt::Horizontal, w), u"sldLivello"_s);
    sldLivello->setTickPosition(QSlider::TicksBelow);
    sldLivello->setTickInterval(1);
    layout->addSpacing(12);
    layout->addWidget(sldLivello);
    auto* names = new QHBoxLayout;
    const QString captions[] = {u"0 - Basso"_s, u"1 - Medio"_s, u"2 - Alto"_s};
    const Qt::Alignment alignments[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    // Three captions sit under the slider, aligned left, centre and right with equal stretch, so
    // "0 - Basso" falls under its left end and "2 - Alto" under its right end.
    for (int i = 0; i < 3; ++i) {
        auto* name = text(w, u"lblNomeLivello"_s + QString::number(i), captions[i]);
        name->setAlignment(alignments[i]);
        names->addWidget(name, 1);
    }
    layout->addLayout(names);
    layout->addSpacing(12);
    auto* lblDescrLiv = bordered(text(w, u"lblDescrLiv"_s, QString()));
    lblDescrLiv->setMinimumHeight(90);
    lblDescrLiv->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(lblDescrLiv);
    layout->addStretch();
    return w;
}

QWidget* WizardWindow::clientPage() {
    QWidget* w =
        page(u"Config client"_s, 3, u"Ora devi configurare il tuo programma di posta!"_s, this);
    auto* layout = layoutOf(w);
    layout->addWidget(
        text(w, u"Label6"_s,
             u"Per utilizzare correttamente Nettoria, devi impostare 'localhost' come server della "
             u"posta in ingresso (o POP3) e, se usi l'accesso remoto con più provider, anche come "
             u"server della posta in uscita (o SMTP)."_s));
    layout->addWidget(text(
        w, u"Label9"_s,
        u"Se usi Thunderbird, seleziona il menu Strumenti, poi Impostazioni account quindi per "
        u"ogni account di posta entra in Impostazioni server e scrivi 'localhost' per entrambi "
        u"i server. Quindi aggiungi al nome utente il nome del server, separato dal simbolo "
        u"\"#\":"_s));
    auto* image = new QLabel(w);
    image->setObjectName(u"Image1"_s);
    image->setPixmap(QIcon(u":/icons/mailclient.svg"_s).pixmap(QSize(360, 170)));
    image->setAlignment(Qt::AlignHCenter);
    layout->addWidget(image);
    auto* more = new QHBoxLayout;
    more->addWidget(text(w, u"Label10"_s, u"Per ulteriori informazioni, leggi il"_s), 0);
    more->addWidget(link(u"lblManuale"_s, u"Manuale sul web"_s), 0);
    more->addStretch();
    // itemAt(0) is Label10, the first widget added to the row. text() made it wrap, and here it is
    // set back to one line so the sentence runs straight into the link beside it.
    static_cast<QLabel*>(more->itemAt(0)->widget())->setWordWrap(false);
    layout->addLayout(more);
    layout->addStretch();
    return w;
}

QWidget* WizardWindow::endPage() {
    QWidget* w = page(u"Fine"_s, 4, u"Configurazione completata."_s, this);
    auto* layout = layoutOf(w);
    // The end page's link captions are the addresses themselves, taken from the model's
    // linkAddress; fromUtf16 turns the literal names into strings.
    const auto address = [](const char16_t* name) {
        return SetupWizard::linkAddress(QString::fromUtf16(name));
    };
    layout->addWidget(text(w, u"Label13"_s,
                           u"Complimenti! Hai terminato le operazioni necessarie per iniziare ad "
                           u"utilizzare correttamente il programma!"_s));
    layout->addWidget(
        text(w, u"Label14"_s,
             u"Ovviamente Nettoria ti consente di personalizzare maggiormente le opzioni di "
             u"filtraggio automatico, quindi ti sarà utile leggere appena possibile il manuale del "
             u"programma disponibile on-line all'indirizzo:"_s));
    layout->addWidget(link(u"lblManuale1"_s, address(u"lblManuale1")));
    layout->addWidget(text(
        w, u"Label15"_s,
        u"Inoltre sappi che è disponibile un web forum di supporto grazie al quale potrai porre "
        u"domande, segnalare problemi dureante l'uso o la configurazione di Nettoria, e "
        u"discutere con gli altri utenti della lotta allo spam! Il forum è accessibile al "
        u"seguente indirizzo:"_s));
    layout->addWidget(link(u"lblForum"_s, address(u"lblForum")));
    layout->addWidget(
        text(w, u"Label16"_s,
             u"Per ulteriori informazioni sul programma e per prelevare gli aggiornamenti:"_s));
    layout->addWidget(link(u"lblHome"_s, address(u"lblHome")));
    layout->addWidget(text(w, u"Label2"_s,
                           u"Ora fai click su \"Fine\" per chiudere la procedura di "
                           u"configurazione guidata di Nettoria. E... "_s));
    auto* fight = text(w, u"Label12"_s, u"BUONA LOTTA ALLO SPAM!"_s);
    fight->setFont(scaled(font(), 1.2, true));
    fight->setStyleSheet(u"color: #800000;"_s);
    fight->setAlignment(Qt::AlignHCenter);
    layout->addWidget(fight);
    layout->addStretch();
    return w;
}

QLabel* WizardWindow::link(const QString& name, const QString& caption) {
    // The href "#" is never followed; a click only passes `name` to openLink. The caption is
    // HTML-escaped so characters such as & or < show as written.
    auto* label = new QLabel(
        u"<a href=\"#\" style=\"color: blue;\">"_s + caption.toHtmlEscaped() + u"</a>"_s, this);
    label->setObjectName(name);
    label->setTextFormat(Qt::RichText);
    // Clicked with the mouse, and never holding the keyboard afterwards: Enter is the
    // default button's, "Avanti".
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    label->setFocusPolicy(Qt::NoFocus);
    label->setCursor(Qt::PointingHandCursor);
    // The tooltip shows the address the link opens, the same one openLink looks up.
    label->setToolTip(SetupWizard::linkAddress(name));
    connect(label, &QLabel::linkActivated, this, [this, name] { openLink(name); });
    return label;
}

void WizardWindow::openLink(const QString& name) {
    // The model maps the control's name to its address, and m_opener's ApriDocumento receives that
    // address.
    m_opener.ApriDocumento(SetupWizard::linkAddress(name));
}

void WizardWindow::flash() {
    QPalette palette = m_lblFlash1->palette();
    // White while the model's tmrFlash1 is true and light yellow otherwise; the window keeps no
    // blink state of its own.
    palette.setColor(QPalette::Window, m_model->tmrFlash1() ? QColor(Qt::white) : kLightYellow);
    m_lblFlash1->setPalette(palette);
}

void WizardWindow::showEvent(QShowEvent* event) {
    // The base class runs first, then the model's Activate is called on every showing, not only
    // the first.
    QDialog::showEvent(event);
    m_model->Activate();
}

void WizardWindow::reject() {
    // Esc and any other rejection become the model's Back and never close the dialog themselves.
    // Once the model has closed it, nothing is sent.
    if (!m_closing)
        m_model->cmdBack();
}

void WizardWindow::closeEvent(QCloseEvent* event) {
    // The close box is "Annulla"; the model's closed() ends the window.
    if (!m_closing)
        m_model->cmdCancel();
    // The close is accepted either way, so the close box closes the window whatever the model does
    // with the cancel.
    event->accept();
}

} // namespace nettoria
