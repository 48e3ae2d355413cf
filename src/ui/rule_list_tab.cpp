/*
 * Builds the tab for one rule list around a RuleEditor: the view shows the editor's own model, and
 * the buttons and keys go to the editor. The selection flows both ways: the person's current-row
 * changes reach the editor through Click, and the editor's currentChanged comes back through
 * showCurrent. m_rowsMoving stops the second path from echoing into the first, and stops the
 * view's own row moves during inserts, removals and resets from reaching the editor. Cancella
 * first points the editor at the row the view shows, then deletes.
 */
#include "ui/rule_list_tab.h"

#include "filter/rule_editor.h"
#include "filter/rule_list.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace nettoria {

RuleListTab::RuleListTab(RuleEditor& editor, QWidget* parent)
    : QWidget(parent), m_editor(editor), m_list(new QListView(this)) {
    ListaRegole& model = editor.list();
    m_list->setObjectName(editor.listName());
    m_list->setToolTip(editor.listTip());
    m_list->setUniformItemSizes(true);
    m_list->setModel(&model);
    m_list->installEventFilter(this);

    auto* nuovo = new QPushButton(u"Nuovo"_s, this);
    nuovo->setObjectName(editor.nuovoName());
    nuovo->setToolTip(editor.nuovoTip());
    auto* cancella = new QPushButton(u"Cancella"_s, this);
    cancella->setObjectName(editor.cancellaName());
    cancella->setToolTip(editor.cancellaTip());
    cancella->setEnabled(editor.cmdCancellaEnabled());
    auto* description = new QLabel(editor.description(), this);
    // The label's name is the list's name with its first three characters swapped for "lbl" and
    // "Descrizione" added: a list named "lstX" gives "lblXDescrizione".
    description->setObjectName(u"lbl"_s + editor.listName().mid(3) + u"Descrizione");
    description->setWordWrap(true);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The list spans rows 0 to 2 of column 0, and the buttons sit in rows 0 and 1 of column 1. Row
    // 2 takes the stretch so the buttons stay at the top, and the description spans both columns
    // in row 3.
    layout->addWidget(m_list, 0, 0, 3, 1);
    layout->addWidget(nuovo, 0, 1);
    layout->addWidget(cancella, 1, 1);
    layout->setRowStretch(2, 1);
    layout->addWidget(description, 3, 0, 1, 2);

    connect(nuovo, &QPushButton::clicked, &editor, &RuleEditor::Nuovo);
    connect(cancella, &QPushButton::clicked, this, &RuleListTab::cancella);
    connect(&editor, &RuleEditor::cmdCancellaEnabledChanged, cancella, &QWidget::setEnabled);
    connect(&editor, &RuleEditor::currentChanged, this, &RuleListTab::showCurrent);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // An invalid current index, such as after the selection is cleared, reaches the
                // editor as row -1.
                if (!m_rowsMoving)
                    m_editor.Click(current.isValid() ? current.row() : -1);
            });
    // While rows come and go the view moves its current row by itself; the editor says
    // afterwards which entry is current.
    const auto moving = [this] { m_rowsMoving = true; };
    const auto moved = [this] { m_rowsMoving = false; };
    connect(&model, &QAbstractItemModel::rowsAboutToBeInserted, this, moving);
    connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, this, moving);
    connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, moving);
    connect(&model, &QAbstractItemModel::rowsInserted, this, moved);
    connect(&model, &QAbstractItemModel::rowsRemoved, this, moved);
    connect(&model, &QAbstractItemModel::modelReset, this, moved);
}

void RuleListTab::showCurrent(int index) {
    const QModelIndex current = m_list->model()->index(index, 0);
    // setCurrentIndex and clear emit currentChanged; with the flag set, the lambda above does not
    // send the editor's own choice back to Click.
    m_rowsMoving = true;
    // An index past the model's rows, or -1, is invalid, so the view drops its selection instead.
    if (current.isValid())
        m_list->setCurrentIndex(current);
    else
        m_list->selectionModel()->clear();
    m_rowsMoving = false;
}

// Cancella acts on the entry the list shows selected. The list's current entry can have
// moved without the view (the filter's lookups during a mail check move it), and the
// question must name what the person sees.
void RuleListTab::cancella() {
    const QModelIndex shown = m_list->currentIndex();
    // Row -1 goes to the editor when the view has no current row.
    m_editor.Click(shown.isValid() ? shown.row() : -1);
    m_editor.Cancella();
}

bool RuleListTab::eventFilter(QObject* watched, QEvent* event) {
    // This reacts to the key's release, not its press.
    if (watched == m_list && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete)
            cancella();
        else
            m_editor.KeyUp(key);
    }
    // The event is not consumed, so the view still handles the key itself.
    return QWidget::eventFilter(watched, event);
}

} // namespace nettoria
