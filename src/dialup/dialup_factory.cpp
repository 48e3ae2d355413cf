/*
 * Probes the system D-Bus once and returns the NetworkManager backend if its service is
 * registered, otherwise the empty backend.
 */
#include "dialup/dialup_factory.h"

#include "dialup/networkmanager_backend.h"

namespace nettoria {

std::unique_ptr<DialupBackend> createDialupBackend() {
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (NetworkManagerBackend::available(bus))
        return std::make_unique<NetworkManagerBackend>(bus);
    return std::make_unique<NoDialupBackend>();
}

} // namespace nettoria
