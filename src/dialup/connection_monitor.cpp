/*
 * Polls the system's dial-up state on a timer and follows one call from the moment a known entry
 * is seen to its end. tick records the start, the entry's index and a copy of the entry when the
 * call begins. When the connection drops, it logs the end, prices the call with the entry's
 * current rates (or the saved copy), appends a line to the month's costs file and resets the hub.
 * The timer interval is shortened while connected and lengthened after a call ends.
 */
#include "dialup/connection_monitor.h"

#include "core/activity_log.h"
#include "core/text.h"
#include "dialup/call_cost.h"
#include "dialup/dialup.h"
#include "hub/nettoria.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace nettoria {

ConnectionMonitor::ConnectionMonitor(Nettoria& hub, Dialup& dialup)
    : m_hub(hub), m_dialup(dialup), m_clock([] { return QDateTime::currentDateTime(); }) {
    m_timer.setInterval(kIntervalConnected);
    connect(&m_timer, &QTimer::timeout, this, &ConnectionMonitor::tick);
}

void ConnectionMonitor::setEnabled(bool enabled) {
    if (!enabled)
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start();
}

QDateTime ConnectionMonitor::now() const {
    const QDateTime t = m_clock();
    // The milliseconds are dropped: 10:00:05.730 becomes 10:00:05.
    return t.addMSecs(-t.time().msec());
}

void ConnectionMonitor::tick() {
    // Nothing is done while m_hub.bCaricamento() is true.
    if (m_hub.bCaricamento())
        return;
    Dialup& d = m_dialup;

    if (d.RASConnected()) {
        if (!m_inCall) {
            // Until a known entry shows up, each tick takes its start anew.
            const QDateTime start = now();
            m_hub.setInizioConnessione(start);
            const int active = d.refreshActiveEntry();
            m_timer.setInterval(kIntervalConnected);
            // -1 means no known entry yet; the call is not followed until one is found.
            if (active != -1) {
                m_inCall = true;
                m_index = active;
                m_voce = d.ElencoRAS()[m_index];
                m_start = start;
                ScriviLog(1, u"Connessione remota attiva ("_s + m_voce.Nome + u')');
            }
        } else if (d.ConnessioneAttiva() == -1) {
            // During a call, the active entry is only looked up again when it was lost; m_start
            // and m_voce stay as they were.
            d.refreshActiveEntry();
        }
    } else {
        d.clearActiveEntry();
        if (m_inCall) {
            m_inCall = false;
            ScriviLog(1, u"Connessione remota terminata."_s);
            // The tariff as it stands now, unless the table no longer holds the entry.
            const VoceRAS voce =
                m_index < d.ElencoRAS().size() && d.ElencoRAS()[m_index].Nome == m_voce.Nome
                    ? d.ElencoRAS()[m_index]
                    : m_voce;
            // A call is priced only when the entry has both period times.
            if (!voce.OraInizioRidotta.isEmpty() && !voce.OraInizioPunta.isEmpty())
                priceCall(voce);
            d.clearActiveEntry();
            m_hub.Resetta();
            m_timer.setInterval(kIntervalEnded);
        }
    }
    // The RAS buttons are refreshed on every tick, whatever the state.
    d.AbilitaBottoniRAS();
}

void ConnectionMonitor::priceCall(const VoceRAS& voce) {
    const QDateTime end = now();
    const CallCost cost = nettoria::priceCall(voce, m_start, end);
    // A call that costs nothing, or less, is neither logged nor written.
    if (cost.cost <= Currency())
        return;
    ScriviLog(1, QString::number(cost.seconds) + u" sec., costo approssimativo: " + cost.costText);
    const QString path = m_hub.folder() + u'/' + costsFileName(end);
    QFile file(path);
    // The file is opened for appending, and a failed open or write is logged with the path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) ||
        file.write(costsLine(m_start, end, voce.Nome, cost)) < 0)
        ScriviLog(0, u"ERRORE: impossibile scrivere "_s + path + u" (" + file.errorString() + u')');
}

} // namespace nettoria
