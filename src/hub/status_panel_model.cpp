/*
 * Backs the status panel with data and actions from the hub. figures formats the hub's counters
 * for the statistics tab, and the position methods read and write the "LogEventi" entry of the
 * settings file in the hub's folder. The button handlers open files through a DocumentOpener or
 * report through the UI port's message boxes. The save and spam handlers take the day as an
 * argument, so the caller fixes which file is used.
 */
#include "hub/status_panel_model.h"

#include "core/ui_port.h"
#include "core/window_position.h"
#include "hub/nettoria.h"
#include "pop3/pop3_protocol.h"
#include "stats/statistics_report.h"
#include "stats/status_figures.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace nettoria {

QMap<QString, QString> StatusPanelModel::figures(const QLocale& locale) const {
    // Built by StatusFigures from the counters and report rules, formatted with the given locale.
    return StatusFigures(m_hub.contatori(), m_hub.reportRules(), locale);
}

StatusPanelModel::StatusPanelModel(Nettoria& hub, UiPort& ui)
    : m_hub(hub), m_ui(ui), m_opener(ui, [&hub] { return hub.title(); }) {}

QSize StatusPanelModel::initialSize() {
    return {twipsToPixels(6660), twipsToPixels(4590)};
}

QSize StatusPanelModel::minimumSize() {
    return {twipsToPixels(6780), twipsToPixels(4995)};
}

// The panel exists from the start of start-up on, before the hub has named its settings file.
QString StatusPanelModel::settingsFile() const {
    // Loading and saving both use this same path.
    return m_hub.folder() + u"/nettoria.ini";
}

QRect StatusPanelModel::loadPosition(const QRect& current) const {
    return CaricaPosizione(u"LogEventi"_s, current, settingsFile());
}

void StatusPanelModel::savePosition(const QRect& geometry) const {
    SalvaPosizione(u"LogEventi"_s, geometry, settingsFile());
}

void StatusPanelModel::cmdVisualizzaLog() {
    m_opener.ApriDocumento(m_hub.log().file());
}

bool StatusPanelModel::cmdShowSpam(const QDate& today) {
    const QString archive = spamArchivePath(m_hub.folder(), today);
    // Returns true only when the archive exists and is handed to the opener.
    if (QFileInfo::exists(archive)) {
        m_opener.ApriDocumento(archive);
        return true;
    }
    m_ui.messageBox(noSpamMessage(m_hub.folder()), UiPort::Icon::Information, UiPort::Buttons::Ok,
                    UiPort::Answer::Ok, m_hub.title());
    return false;
}

void StatusPanelModel::cmdClearLog() {
    // Empties only the in-memory lines of the log.
    m_hub.log().lines()->clear();
}

void StatusPanelModel::cmdReset() {
    // No is the default answer, so only an explicit Yes resets the statistics.
    if (m_ui.messageBox(u"Vuoi veramente azzerare le statistiche?"_s, UiPort::Icon::Question,
                        UiPort::Buttons::YesNo, UiPort::Answer::No,
                        u"Nettoria"_s) == UiPort::Answer::Yes)
        m_hub.ResetStatistiche();
}

void StatusPanelModel::cmdSalva(const QDate& today) {
    save(0, today);
}

void StatusPanelModel::cmdSalvaCSV(const QDate& today) {
    save(1, today);
}

void StatusPanelModel::save(int formato, const QDate& today) {
    // formato 0 means text and 1 means CSV. SalvaStatistiche gets the stem without an extension,
    // and the full path is built here only for the messages; formato 1 gives "<folder>/stats.csv".
    const QString stem = m_hub.folder() + u"/stats";
    const QString path = stem + (formato == 0 ? u".txt"_s : u".csv"_s);
    if (SalvaStatistiche(stem, formato, false, m_hub.contatori(), m_hub.reportRules(), today))
        m_ui.messageBox(u"Le statistiche sono state registrate nel file "_s + path,
                        UiPort::Icon::Information, UiPort::Buttons::Ok, UiPort::Answer::Ok,
                        m_hub.title());
    else
        m_ui.messageBox(u"Impossibile registrare le statistiche nel file "_s + path + u'.',
                        UiPort::Icon::Error, UiPort::Buttons::Ok, UiPort::Answer::Ok,
                        m_hub.title());
}

QString StatusPanelModel::spamArchivePath(const QString& folder, const QDate& day) {
    // Uses the pop3 code's archive name for the day, so the panel looks for the same name.
    return folder + u'/' + pop3::ArchiveName(day);
}

QString StatusPanelModel::noSpamMessage(const QString& folder) {
    // The two lines are separated with a CR LF pair.
    return u"Non esistono messaggi spam archiviati per oggi.\r\n"_s +
           u"Per visualizzare i messaggi spam ricevuti in precedenza, puoi " +
           u"trovarli nella directory " + folder + u" con il nome 'spamYYMMDD.txt'.";
}

} // namespace nettoria
