/*
 * A Qt list model that keeps one rule list's entries in case-insensitive order, together with a
 * current row and a search index built on demand. clear, add and remove each go through the
 * model's begin/end notifications and drop the cached RuleIndex, which searchIndex rebuilds on the
 * next lookup. Check-state changes go through setAttiva: setData calls it, and it emits
 * dataChanged and then itemCheck.
 */
#include "filter/rule_list.h"

#include "filter/rule_index.h"

#include <algorithm>

namespace nettoria {

ListaRegole::ListaRegole(const QString& section, QObject* parent)
    : QAbstractListModel(parent), m_section(section) {}

ListaRegole::~ListaRegole() = default;

void ListaRegole::clear() {
    beginResetModel();
    m_entries.clear();
    m_corrente = -1;
    // Dropping the index on every change invalidates any RuleIndex reference that searchIndex
    // returned earlier.
    m_index.reset();
    endResetModel();
}

int ListaRegole::add(const QString& dicitura, bool attiva) {
    // After every entry that sorts equal, so that equal entries keep their order of arrival.
    const auto it =
        std::upper_bound(m_entries.begin(), m_entries.end(), dicitura,
                         [](const QString& text, const VoceRegola& entry) {
                             return QString::compare(text, entry.Dicitura, Qt::CaseInsensitive) < 0;
                         });
    const int row = int(it - m_entries.begin());
    beginInsertRows(QModelIndex(), row, row);
    m_entries.insert(row, VoceRegola{dicitura, attiva});
    // An insert at or before the current row moves it down one; for example, current 2 with an
    // insert at 1 becomes 3.
    if (m_corrente >= row)
        ++m_corrente;
    m_index.reset();
    endInsertRows();
    return row;
}

void ListaRegole::remove(int index) {
    if (index < 0 || index >= count())
        return;
    beginRemoveRows(QModelIndex(), index, index);
    m_entries.remove(index);
    // Removing the current entry leaves no current entry; removing one above it moves it up one.
    if (m_corrente == index)
        m_corrente = -1;
    else if (m_corrente > index)
        --m_corrente;
    m_index.reset();
    endRemoveRows();
}

void ListaRegole::setAttiva(int index, bool attiva) {
    // An unchanged state returns early, so no signal fires for it.
    if (index < 0 || index >= count() || m_entries[index].Attiva == attiva)
        return;
    m_entries[index].Attiva = attiva;
    const QModelIndex changed = createIndex(index, 0);
    // Views are told first, and only then the itemCheck listeners.
    emit dataChanged(changed, changed, {Qt::CheckStateRole});
    emit itemCheck(index);
}

bool ListaRegole::isSystemRule(const QString& dicitura) {
    return dicitura.startsWith(kSystemPrefix);
}

QString ListaRegole::ruleText(const QString& dicitura) {
    return isSystemRule(dicitura) ? dicitura.mid(kSystemPrefix.size()) : dicitura;
}

QString ListaRegole::ruleKey(const QString& dicitura) {
    QString key = ruleText(dicitura);
    // aggiungiChiavi turns "{u}" back into "=" when it loads the key.
    key.replace(u'=', QStringLiteral("{u}"));
    return key;
}

const RuleIndex& ListaRegole::searchIndex() const {
    if (!m_index)
        m_index = std::make_unique<RuleIndex>(m_entries);
    return *m_index;
}

int ListaRegole::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent has no rows.
    return parent.isValid() ? 0 : count();
}

QVariant ListaRegole::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return QVariant();
    const VoceRegola& entry = m_entries[index.row()];
    if (role == Qt::DisplayRole)
        return entry.Dicitura;
    if (role == Qt::CheckStateRole)
        return entry.Attiva ? Qt::Checked : Qt::Unchecked;
    return QVariant();
}

bool ListaRegole::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() >= count() || role != Qt::CheckStateRole)
        return false;
    // Any valid checkable row reports success, even when its state was already the one asked for.
    setAttiva(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

Qt::ItemFlags ListaRegole::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

} // namespace nettoria
