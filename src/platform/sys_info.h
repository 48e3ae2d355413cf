#pragma once

#include <QByteArray>
#include <QString>

namespace nettoria {

// The two environment lines of the start-up log, from this system's own figures
// ("CPU: …, …Mb RAM" and "OS: … build …").
QString BannerCpu();
QString BannerOs();

// The same lines from given figures. The processor is the first "model name" of
// `cpuinfo` in capitals, else a name by the machine type (`machine` as uname gives it);
// the memory is MemTotal of `meminfo` (`fallbackBytes` when it has none).
QString CpuBannerFrom(const QByteArray& cpuinfo, const QByteArray& meminfo, const QString& machine,
                      qint64 fallbackBytes);
// "OS: " + `sysname` + " " + the release's major.minor + " build " + the rest of the release.
QString OsBannerFrom(const QString& sysname, const QString& release);

} // namespace nettoria
