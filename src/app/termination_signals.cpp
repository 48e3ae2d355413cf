/*
 * Turns SIGINT and SIGTERM into events on the Qt thread. The handler only writes one byte into a
 * socket pair; a notifier on the other end reads it and asks the hub to unload as at the end of a
 * session. catchTerminationSignals must run first, since the notifier watches the pair it creates.
 */
#include "app/termination_signals.h"

#include "hub/nettoria.h"

#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace nettoria {

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

bool catchTerminationSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return true;
}

void handleTerminationSignals(Nettoria& hub) {
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &hub);
    QObject::connect(notifier, &QSocketNotifier::activated, &hub, [&hub, notifier] {
        char byte;
        [[maybe_unused]] const auto read = ::read(g_signalPipe[0], &byte, 1);
        // Disabled after the first byte, so a repeated signal does not start a second close.
        notifier->setEnabled(false);
        if (hub.QueryUnload(Nettoria::UnloadMode::SessionEnd))
            hub.Unload();
    });
}

} // namespace nettoria
