#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QVector>
#include <memory>

namespace nettoria {

class RuleIndex;

// One entry of a rule list: its display text (system rules carry the prefix "#  ") and
// whether it is applied.
struct VoceRegola {
    QString Dicitura;
    bool Attiva = false;
};

// One rule list: entries kept in ascending order of Dicitura without regard to case, a
// current entry, and the INI section the list is stored in. Every change of an entry's
// check state emits `itemCheck`.
class ListaRegole : public QAbstractListModel {
    Q_OBJECT
public:
    static inline const QString kSystemPrefix = QStringLiteral("#  ");

    explicit ListaRegole(const QString& section, QObject* parent = nullptr);
    ~ListaRegole() override;

    QString section() const { return m_section; }

    void clear();
    // Adds an entry at its sorted place, unchecked unless `attiva`; returns its index. Adding
    // is no check-state change: `itemCheck` is not emitted.
    int add(const QString& dicitura, bool attiva = false);
    void remove(int index);
    int count() const { return int(m_entries.size()); }
    const QString& dicitura(int index) const { return m_entries[index].Dicitura; }
    bool attiva(int index) const { return m_entries[index].Attiva; }
    void setAttiva(int index, bool attiva);
    // The current entry (-1 none): where the last search stopped, or the person's choice.
    // Adding or removing another entry keeps it on the same entry.
    int Corrente() const { return m_corrente; }
    void setCorrente(int index) { m_corrente = index; }

    // The entry is a system rule (its Dicitura begins with "#  ").
    static bool isSystemRule(const QString& dicitura);
    // The rule text: the Dicitura without a system prefix.
    static QString ruleText(const QString& dicitura);
    // The INI key: the rule text with "=" written as "{u}".
    static QString ruleKey(const QString& dicitura);

    // The search index over the entries, rebuilt on the first lookup after a change.
    const RuleIndex& searchIndex() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void itemCheck(int index);

private:
    QString m_section;
    QVector<VoceRegola> m_entries;
    int m_corrente = -1;
    mutable std::unique_ptr<RuleIndex> m_index;
};

// The six lists of the filter.
struct RuleLists {
    ListaRegole lstFrom{QStringLiteral("From")};
    ListaRegole lstDomain{QStringLiteral("Domain")};
    ListaRegole lstTLD{QStringLiteral("TLD")};
    ListaRegole lstTesto{QStringLiteral("Body")};
    ListaRegole lstSubj{QStringLiteral("Subject")};
    ListaRegole lstFriends{QStringLiteral("Friends")};
};

} // namespace nettoria
