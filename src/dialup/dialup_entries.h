#pragma once

#include "dialup/dialup_backend.h"

#include <QObject>
#include <QString>
#include <QVector>
#include <memory>

namespace nettoria {

// One phone-book entry with its outgoing mail server.
struct VoceRAS {
    QString Nome;
    QString SMTP;
};

// The table of phone-book entries and the entry treated as connected.
class Dialup : public QObject {
    Q_OBJECT
public:
    explicit Dialup(std::unique_ptr<DialupBackend> backend, QObject* parent = nullptr);
    ~Dialup() override;

    DialupBackend& backend() { return *m_backend; }

    QVector<VoceRAS> ElencoRAS;
    // Index into ElencoRAS of the entry treated as connected; -1 none.
    int ConnessioneAttiva = -1;

    // Rebuilds ElencoRAS from the phone book and section "RAS" of `iniFile`.
    void AggiornaRAS(const QString& iniFile);
    // Index of the first active connection's entry (exact name match), or -1.
    int RASActiveEntry();
    // At least one active connection, known entry or not.
    bool RASConnected();

private:
    std::unique_ptr<DialupBackend> m_backend;
};

} // namespace nettoria
