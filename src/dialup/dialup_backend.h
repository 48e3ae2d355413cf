#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace nettoria {

// The system's connection entries and active connections (the dial-up phone book).
// A backend that cannot reach the system reports no entries and no connections.
class DialupBackend {
public:
    struct ActiveConnection {
        QString handle; // what hangUp needs
        QString entryName;
    };

    virtual ~DialupBackend() = default;
    // Entry names in the system's order.
    virtual QStringList entries() = 0;
    // Active connections in the system's order.
    virtual QList<ActiveConnection> activeConnections() = 0;
    // Ends the connection; false with `error` set when the system refused.
    virtual bool hangUp(const QString& handle, QString& error) = 0;
    // Starts connecting the named entry and returns at once; false with `error` set when
    // the system refused.
    virtual bool dial(const QString& entryName, QString& error) = 0;
};

// No phone book at all: no entries, no connections.
class NoDialupBackend : public DialupBackend {
public:
    QStringList entries() override { return {}; }
    QList<ActiveConnection> activeConnections() override { return {}; }
    bool hangUp(const QString&, QString&) override { return false; }
    bool dial(const QString&, QString&) override { return false; }
};

} // namespace nettoria
