/*
 * Builds the CPU and OS banner lines. CpuBannerFrom and OsBannerFrom only parse the texts they are
 * handed. BannerCpu and BannerOs gather those texts from uname, sysconf and the /proc files, then
 * pass them on.
 */
#include "platform/sys_info.h"

#include "core/text.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <sys/utsname.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

QByteArray readProcFile(const char* path) {
    QFile file(QString::fromLatin1(path));
    // /proc files report a size of 0: read until the end instead.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value of the first "name : value" line of a /proc file whose name is `name`.
QByteArray procValue(const QByteArray& text, const QByteArray& name) {
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // A colon at position 0, or no colon at all, skips the line. The trimming matches names
        // padded with tabs, as in "model name\t: ...".
        if (colon > 0 && line.left(colon).trimmed() == name)
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

QString processorByMachine(const QString& machine) {
    // The classic x86 names; other machines are named by their own type.
    static const QList<std::pair<QString, QString>> kNames = {
        {u"i386"_s, u"80386"_s},
        {u"i486"_s, u"80486"_s},
        {u"i586"_s, u"Pentium"_s},
        {u"i686"_s, u"80686"_s},
    };
    for (const auto& [type, name] : kNames) {
        if (machine == type)
            return name;
    }
    // Any other type is given in capitals, so "x86_64" becomes "X86_64". An empty one gives
    // "Unknown".
    return machine.isEmpty() ? u"Unknown"_s : machine.toUpper();
}

} // namespace

QString CpuBannerFrom(const QByteArray& cpuinfo, const QByteArray& meminfo, const QString& machine,
                      qint64 fallbackBytes) {
    // Only the first "model name" line counts, so on a machine with many cores the name of the
    // first one is used. Runs of spaces inside it are reduced to one.
    QString processor = QString::fromUtf8(procValue(cpuinfo, "model name")).simplified().toUpper();
    if (processor.isEmpty())
        processor = processorByMachine(machine);

    qint64 bytes = fallbackBytes;
    const QByteArray memTotal = procValue(meminfo, "MemTotal");
    if (!memTotal.isEmpty())
        bytes = LeadingNumber(memTotal) * 1024; // "16318508 kB"
    // The size is turned into megabytes and then one is added. 16318508 kB is 16710152192 bytes,
    // then 15936, then "15937Mb RAM". A fallback of 0 gives "1Mb RAM".
    return u"CPU: "_s + processor + u", " + QString::number(bytes / 1024 / 1024 + 1) + u"Mb RAM";
}

QString OsBannerFrom(const QString& sysname, const QString& release) {
    // "6.1.0-18-amd64": version "6.1", build "0-18-amd64".
    static const QRegularExpression kRelease(u"^(\\d+\\.\\d+)(?:[.\\-+_~](.*))?$"_s);
    const QRegularExpressionMatch match = kRelease.match(release);
    // A release that does not match, such as "6", is used whole with an empty build. "5.15"
    // matches with an empty build.
    const QString version = match.hasMatch() ? match.captured(1) : release;
    const QString build = match.hasMatch() ? match.captured(2) : QString();
    return u"OS: "_s + sysname + u' ' + version + u" build " + build;
}

QString BannerCpu() {
    utsname names{};
    const QString machine = ::uname(&names) == 0 ? QString::fromUtf8(names.machine) : QString();
    const qint64 pages = ::sysconf(_SC_PHYS_PAGES);
    const qint64 pageSize = ::sysconf(_SC_PAGESIZE);
    return CpuBannerFrom(readProcFile("/proc/cpuinfo"), readProcFile("/proc/meminfo"), machine,
                         pages > 0 && pageSize > 0 ? pages * pageSize : 0);
}

QString BannerOs() {
    utsname names{};
    // With both texts empty the line reads "OS:  build ".
    if (::uname(&names) != 0)
        return OsBannerFrom(QString(), QString());
    return OsBannerFrom(QString::fromUtf8(names.sysname), QString::fromUtf8(names.release));
}

} // namespace nettoria
