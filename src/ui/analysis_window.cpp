/*
 * Shows a message file's headers, relay hosts and body so that parts of it can be added to the
 * rule lists. The parsing and the adding belong to the SpamAnalysis model m_model; its public
 * fields hold the state and the widgets only mirror it. A file comes from the browse dialog or a
 * drop and goes to Analizza. refresh then copies every field into the widgets and sets each
 * button's enabled state. Typing and selecting feed back into the model, and the model's
 * fieldsChanged signal also triggers refresh.
 */
#include "ui/analysis_window.h"

#include "core/ui_port.h"
#include "hub/nettoria.h"
#include "ui/italian.h"
#include "ui/named_button.h"
#include "ui/window_placement.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

QLineEdit* makeField(QWidget* parent, const QString& name) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    // Wide enough that long headers stay readable; showFromStart shows their beginning.
    field->setMinimumWidth(360);
    return field;
}

// A header longer than its box shows its beginning, as it reads.
void showFromStart(QLineEdit* field, const QString& text) {
    // Unchanged text is left alone, so a refresh during typing does not move the user's cursor.
    if (field->text() == text)
        return;
    field->setText(text);
    field->setCursorPosition(0);
}

// The first local file among dropped data, or empty.
QString droppedFile(const QMimeData* data) {
    // Non-local URLs are skipped, and only the first local file is used.
    if (!data || !data->hasUrls())
        return QString();
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return QString();
}

} // namespace

AnalysisWindow::AnalysisWindow(Nettoria& hub, RuleEditors& editors, UiPort& ui,
                               const QString& startPath, QWidget* parent)
    : QDialog(parent), m_model(hub.folder(), hub.options(), hub.contatori(), editors, ui,
                               [&hub] { return hub.title(); }),
      m_ui(ui), m_title(hub.title()), m_startPath(startPath) {
    setObjectName(u"frmAnalisi"_s);
    setWindowTitle(u"Analisi messaggi spam non riconosciuti"_s);
    m_model.setLearnedFilter(&hub.classifier().learned());
    setAcceptDrops(true);

    m_lblInfo = new QLabel(this);
    m_lblInfo->setObjectName(u"lblInfo"_s);
    m_lblInfo->setAlignment(Qt::AlignCenter);
    m_lblInfo->setWordWrap(true);
    QFont bold = m_lblInfo->font();
    bold.setBold(true);
    m_lblInfo->setFont(bold);

    m_txtFile = makeField(this, u"txtFile"_s);
    // Filled only from a browse or a drop, never by typing.
    m_txtFile->setReadOnly(true);
    m_txtFile->setEnabled(false);
    auto* cmdSfoglia =
        NamedButton(this, u"cmdSfoglia"_s, u"Sfoglia..."_s, u"Seleziona il file da analizzare"_s);
    m_txtFrom = makeField(this, u"txtFrom"_s);
    m_cmdAddFrom = NamedButton(this, u"cmdAddFrom"_s, u"Aggiungi..."_s, u"Aggiungi mittente"_s);
    m_txtTo = makeField(this, u"txtTo"_s);
    m_txtTo->setReadOnly(true);
    m_txtSubject = makeField(this, u"txtSubject"_s);
    m_cmdAddSubject =
        NamedButton(this, u"cmdAddSubject"_s, u"Aggiungi..."_s, u"Aggiungi oggetto"_s);
    m_lstHosts = new QListWidget(this);
    m_lstHosts->setObjectName(u"lstHosts"_s);
    m_lstHosts->setFixedHeight(90);
    m_cmdAddHost = NamedButton(this, u"cmdAddHost"_s, u"Aggiungi..."_s, u"Aggiungi dominio"_s);
    m_txtBody = new QPlainTextEdit(this);
    m_txtBody->setObjectName(u"txtBody"_s);
    m_txtBody->setToolTip(u"Corpo del messaggio ricevuto"_s);
    // Selectable, not typable: the selection is what the body's button adds.
    m_txtBody->setReadOnly(true);
    m_txtBody->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // No wrapping and both scrollbars always shown, so lines keep their layout and the box never
    // reflows.
    m_txtBody->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_txtBody->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_txtBody->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_txtBody->setFixedHeight(150);
    m_cmdAddBody =
        NamedButton(this, u"cmdAddBody"_s, u"Aggiungi..."_s, u"Aggiungi il testo selezionato"_s);
    m_cmdVisualizza = NamedButton(this, u"cmdVisualizza"_s, u"Visualizza"_s,
                                  u"Carica nel blocco note l'intero messaggio"_s);
    auto* cmdInfoAnalisi = NamedButton(this, u"cmdInfoAnalisi"_s, u"Informazioni..."_s,
                                       u"Come usare l'analisi messaggi"_s);
    auto* cmdEsci = NamedButton(this, u"cmdEsci"_s, u"Esci"_s, u"Esci dall'analisi messaggi"_s);

    auto* grid = new QGridLayout;
    // Each label is its field's buddy. Labels and buttons align to the top so they sit by the
    // first line of the taller list and body.
    const auto row = [&](int r, const QString& caption, QWidget* field, QWidget* button) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(field);
        grid->addWidget(label, r, 0, Qt::AlignRight | Qt::AlignTop);
        grid->addWidget(field, r, 1);
        if (button)
            grid->addWidget(button, r, 2, Qt::AlignTop);
    };
    row(0, u"Nome file:"_s, m_txtFile, cmdSfoglia);
    row(1, u"Mittente:"_s, m_txtFrom, m_cmdAddFrom);
    row(2, u"Destinatario:"_s, m_txtTo, nullptr);
    row(3, u"Oggetto:"_s, m_txtSubject, m_cmdAddSubject);
    row(4, u"Percorso:"_s, m_lstHosts, m_cmdAddHost);
    row(5, u"Testo:"_s, m_txtBody, m_cmdAddBody);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_cmdVisualizza);
    buttons->addWidget(cmdInfoAnalisi);
    buttons->addStretch();
    buttons->addWidget(cmdEsci);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_lblInfo);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdSfoglia, &QPushButton::clicked, this, &AnalysisWindow::browse);
    // textEdited fires only on user input, not on refresh's setText, so the model receives typed
    // text without refresh feeding back into itself.
    connect(m_txtFrom, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model.txtFrom = text;
        m_cmdAddFrom->setEnabled(m_model.cmdAddFromEnabled());
    });
    connect(m_txtSubject, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model.txtSubject = text;
        m_cmdAddSubject->setEnabled(m_model.cmdAddSubjectEnabled());
    });
    // The host button follows the selected row; refresh sets the row to -1 after each refill.
    connect(m_lstHosts, &QListWidget::currentRowChanged, this,
            [this](int row) { m_cmdAddHost->setEnabled(SpamAnalysis::cmdAddHostEnabled(row)); });
    connect(m_txtBody, &QPlainTextEdit::selectionChanged, this, &AnalysisWindow::updateBodyButton);
    connect(m_cmdAddFrom, &QPushButton::clicked, this, [this] { m_model.cmdAddFrom(); });
    connect(m_cmdAddSubject, &QPushButton::clicked, this, [this] { m_model.cmdAddSubject(); });
    connect(m_cmdAddHost, &QPushButton::clicked, this,
            [this] { m_model.cmdAddHost(m_lstHosts->currentRow()); });
    // QTextCursor::selectedText returns a multi-line selection with U+2029 in place of line
    // breaks; the model receives it as is.
    connect(m_cmdAddBody, &QPushButton::clicked, this,
            [this] { m_model.cmdAddBody(m_txtBody->textCursor().selectedText()); });
    connect(m_cmdVisualizza, &QPushButton::clicked, this, [this] { m_model.cmdVisualizza(); });
    connect(cmdInfoAnalisi, &QPushButton::clicked, this, [this] {
        // Uses the title copied at construction, not the live one the model reads.
        m_ui.messageBox(SpamAnalysis::usageNotes(Nettoria::kWebBase), UiPort::Icon::Information,
                        UiPort::Buttons::Ok, UiPort::Answer::Ok, m_title);
    });
    connect(cmdEsci, &QPushButton::clicked, this, &QDialog::reject);
    connect(&m_model, &SpamAnalysis::fieldsChanged, this, &AnalysisWindow::refresh);

    // Filled before adjustSize, so the fixed size fits the first content before the window is
    // centred and kept on screen.
    refresh();
    adjustSize();
    CentreOnScreen(*this);
    KeepOnScreen(*this);
}

QString AnalysisWindow::lastPath() const {
    // Before any file is analysed the model's path is empty, so the path given at construction is
    // used.
    return m_model.lastPath().isEmpty() ? m_startPath : m_model.lastPath();
}

void AnalysisWindow::browse() {
    QFileDialog cmnSelect(this, u"Selezione messaggio spam"_s);
    cmnSelect.setObjectName(u"cmnSelect"_s);
    MakeItalian(cmnSelect);
    cmnSelect.setFileMode(QFileDialog::ExistingFile);
    cmnSelect.setAcceptMode(QFileDialog::AcceptOpen);
    cmnSelect.setNameFilters({u"E-mail (*.eml)"_s, u"File testo (*.txt)"_s, u"Tutti i file (*)"_s});
    cmnSelect.setDefaultSuffix(u"eml"_s);
    // Preselects the last file so the dialog opens where it was.
    if (!lastPath().isEmpty())
        cmnSelect.selectFile(lastPath());
    // Cancelling, or a dialog that returns no file, leaves the window as it was.
    if (cmnSelect.exec() != QDialog::Accepted || cmnSelect.selectedFiles().isEmpty())
        return;
    m_model.Analizza(cmnSelect.selectedFiles().constFirst());
    // Refreshed here as well as on fieldsChanged. A second refresh is harmless, since unchanged
    // headers and body are skipped.
    refresh();
}

void AnalysisWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Without a local file the drag is not accepted, so no drop follows.
    if (!droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void AnalysisWindow::dropEvent(QDropEvent* event) {
    const QString path = droppedFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    m_model.Analizza(path);
    refresh();
}

void AnalysisWindow::refresh() {
    m_lblInfo->setText(m_model.lblInfo);
    m_txtFile->setText(m_model.txtFile);
    showFromStart(m_txtFrom, m_model.txtFrom);
    showFromStart(m_txtTo, m_model.txtTo);
    showFromStart(m_txtSubject, m_model.txtSubject);
    m_lstHosts->clear();
    m_lstHosts->addItems(m_model.lstHosts);
    // The list is rebuilt on each refresh and left with no row selected.
    m_lstHosts->setCurrentRow(-1);
    // Replaced only when different, so a refresh keeps the body's selection and scroll position.
    if (m_txtBody->toPlainText() != m_model.txtBody)
        m_txtBody->setPlainText(m_model.txtBody);
    // The three header fields and the host list share the model's fieldsEnabled flag.
    for (QWidget* field : {static_cast<QWidget*>(m_txtFrom), static_cast<QWidget*>(m_txtTo),
                           static_cast<QWidget*>(m_txtSubject), static_cast<QWidget*>(m_lstHosts)})
        field->setEnabled(m_model.fieldsEnabled);
    m_cmdAddFrom->setEnabled(m_model.cmdAddFromEnabled());
    m_cmdAddSubject->setEnabled(m_model.cmdAddSubjectEnabled());
    m_cmdAddHost->setEnabled(SpamAnalysis::cmdAddHostEnabled(m_lstHosts->currentRow()));
    m_cmdVisualizza->setEnabled(m_model.cmdVisualizzaEnabled);
    updateBodyButton();
}

void AnalysisWindow::updateBodyButton() {
    // Enabled by the selection's length, read anew on each call.
    m_cmdAddBody->setEnabled(
        SpamAnalysis::cmdAddBodyEnabled(m_txtBody->textCursor().selectedText().size()));
}

} // namespace nettoria
