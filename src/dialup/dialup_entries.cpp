/*
 * Fills a table of phone-book entries from the backend, pairing each name with a server taken from
 * its stored value, and finds the entry of the first active connection.
 */
#include "dialup/dialup_entries.h"

#include "core/ini_file.h"
#include "core/text.h"

namespace nettoria {

namespace {
constexpr int kMaxEnumerated = 256;
}

Dialup::Dialup(std::unique_ptr<DialupBackend> backend, QObject* parent)
    : QObject(parent), m_backend(std::move(backend)) {}

Dialup::~Dialup() = default;

void Dialup::AggiornaRAS(const QString& iniFile) {
    ElencoRAS.clear();
    const QStringList names = m_backend->entries().mid(0, kMaxEnumerated);
    for (const QString& name : names) {
        QString value = LeggiIni(u"RAS"_s, name, QString(), iniFile);
        VoceRAS voce;
        voce.Nome = name;
        // Only the name and the EstraiParte result of the stored value with separator "|" are
        // kept.
        voce.SMTP = EstraiParte(value, u"|"_s, QString());
        ElencoRAS.append(voce);
    }
}

int Dialup::RASActiveEntry() {
    // Capped at the same 256 records as the entry list.
    const auto connections = m_backend->activeConnections().mid(0, kMaxEnumerated);
    for (const auto& connection : connections) {
        for (int i = 0; i < ElencoRAS.size(); ++i) {
            if (ElencoRAS[i].Nome == connection.entryName)
                return i;
        }
    }
    return -1;
}

bool Dialup::RASConnected() {
    return !m_backend->activeConnections().isEmpty();
}

} // namespace nettoria
