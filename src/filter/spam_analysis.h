#pragma once

#include "core/text.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace nettoria {

class LearnedFilter;
class Options;
class UiPort;
struct RuleEditors;
struct TipoContatori;

// The analysis of a spam message that got through: reads a saved message file's header
// lines and first body lines into the fields the analysis window shows, moves the file into
// the archive folder and counts it as missed spam; and the four actions that turn a field
// into a new rule. Questions and messages go through the UI port with the application title.
class SpamAnalysis : public QObject {
    Q_OBJECT
public:
    // `folder` is the program's folder (the archive folder is made in it); the counters are
    // stored in the options' settings file.
    SpamAnalysis(const QString& folder, const Options& options, TipoContatori& contatori,
                 RuleEditors& editors, UiPort& ui, std::function<QString()> title,
                 QObject* parent = nullptr);

    // The window's fields. The window writes back what the user edits in txtFrom and
    // txtSubject.
    QString lblInfo = QStringLiteral("Attenzione: i messaggi da analizzare vanno registrati in un "
                                     "file in formato TESTO, e COMPLETI di tutte le linee di "
                                     "intestazione.");
    QString txtFile;
    QString txtFrom;
    QString txtTo;
    QString txtSubject;
    QStringList lstHosts; // in travel order: the origin host first
    QString txtBody;
    // lstHosts, txtFrom, txtTo and txtSubject are enabled (after a successful analysis).
    bool fieldsEnabled = false;
    bool cmdVisualizzaEnabled = false;
    // The archived copy of the last file analysed with success; empty after a file without
    // header lines.
    QString FileArchiviato;
    // The last file chosen; the file dialog starts there.
    QString lastPath() const { return m_lastPath; }

    // The learned filter that learns every message analysed with success as spam (none:
    // nothing is learned).
    void setLearnedFilter(LearnedFilter* filter) { m_learned = filter; }

    // The analysis of the file chosen in the dialog.
    void Analizza(const QString& path);

    // Enabled states of the add buttons.
    bool cmdAddFromEnabled() const { return !txtFrom.isEmpty(); }
    bool cmdAddSubjectEnabled() const { return !txtSubject.isEmpty(); }
    static bool cmdAddHostEnabled(int hostIndex) { return hostIndex >= 0; }
    static bool cmdAddBodyEnabled(qsizetype selectedLength) { return selectedLength > 7; }

    // The add actions: ask with the field as default, refuse, add, confirm.
    void cmdAddFrom();
    void cmdAddSubject();
    void cmdAddHost(int hostIndex);
    void cmdAddBody(const QString& selectedText);
    // Opens the archived copy; failures are ignored.
    void cmdVisualizza();

    // "Informazioni...": the usage notes naming the product's web address.
    static QString usageNotes(const QString& webAddress);

signals:
    // The fields were rewritten by an analysis.
    void fieldsChanged();
    // The counters were stored: the status figures are to be refreshed.
    void statisticsChanged();

private:
    struct AddAction;
    void add(const AddAction& action, const QString& initial);
    void archive(const QString& path);
    void learnAsSpam(const QByteArray& message);

    QString m_folder;
    const Options& m_options;
    TipoContatori& m_contatori;
    RuleEditors& m_editors;
    UiPort& m_ui;
    std::function<QString()> m_title;
    QString m_lastPath;
    LearnedFilter* m_learned = nullptr;
};

} // namespace nettoria
