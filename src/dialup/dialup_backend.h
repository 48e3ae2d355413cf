#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace nettoria {

// The system's connection entries and active connections (the dial-up phone book).
class DialupBackend {
public:
    struct ActiveConnection {
        QString handle; // what HangUp needs
        QString entryName;
    };

    virtual ~DialupBackend() = default;
    // Entry names in the system's order (at most 256 are used).
    virtual QStringList entries() = 0;
    // Active connections in the system's order (at most 256 are used).
    virtual QList<ActiveConnection> activeConnections() = 0;
    virtual void hangUp(const QString& handle) = 0;
    // Starts connecting the named entry; returns at once.
    virtual bool dial(const QString& entryName) = 0;
};

// No phone book at all: no entries, no connections.
class NoDialupBackend : public DialupBackend {
public:
    QStringList entries() override { return {}; }
    QList<ActiveConnection> activeConnections() override { return {}; }
    void hangUp(const QString&) override {}
    bool dial(const QString&) override { return false; }
};

} // namespace nettoria
