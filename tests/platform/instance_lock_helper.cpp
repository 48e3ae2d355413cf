// Holds the instance lock of a folder, as a second copy of the program would: prints
// "acquired" and keeps the lock until its standard input closes, or prints "busy" and
// exits with 1.
#include "core/text.h"
#include "platform/instance_lock.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // As the programs do: the application name differs from the executable's.
    QCoreApplication::setApplicationName(QStringLiteral("Nettoria"));
    if (argc != 2)
        return 2;
    nettoria::InstanceLock lock(QString::fromLocal8Bit(argv[1]));
    if (!lock.acquire()) {
        std::puts("busy");
        return 1;
    }
    std::puts("acquired");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
