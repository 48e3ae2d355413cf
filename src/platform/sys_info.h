#pragma once

#include <QString>

namespace nettoria {

// The two environment lines of the start-up log, from this system's own figures
// ("CPU: …, …Mb RAM" and "OS: … build …").
QString BannerCpu();
QString BannerOs();

} // namespace nettoria
