/*
 * Runs the store's expiry once at start() and then hourly, but only acts when the calendar date
 * differs from the date of the last run, so a day normally sees one expiry. Each run reads the
 * keep settings through the callback at that moment, turns megabytes into bytes and logs how many
 * messages went.
 */
#include "deleted/expiry_schedule.h"

#include "core/activity_log.h"
#include "core/options.h"
#include "deleted/deleted_mail_store.h"

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// How often the day is looked at: a computer that slept past midnight expires soon after.
constexpr int kCheckMs = 60 * 60 * 1000;

} // namespace

KeepSettings ReadKeepSettings(const Options& options) {
    return {options.chkKeepDeleted(), options.txtKeepDaysNumber(), options.txtKeepMBNumber()};
}

ExpirySchedule::ExpirySchedule(DeletedMailStore& store, std::function<KeepSettings()> settings,
                               QObject* parent)
    : QObject(parent), m_store(store), m_settings(std::move(settings)) {
    m_check.setInterval(kCheckMs);
    connect(&m_check, &QTimer::timeout, this, [this] {
        // m_lastRun comes from the `now` given to expireNow, so a run with another date makes the
        // next hourly check run again.
        if (QDate::currentDate() != m_lastRun)
            expireNow();
    });
}

void ExpirySchedule::start() {
    expireNow();
    m_check.start();
}

int ExpirySchedule::expireNow(const QDateTime& now) {
    m_lastRun = now.date();
    const KeepSettings settings = m_settings();
    // The cast comes before the multiplication so large settings do not overflow int: 4096 MB
    // gives 4294967296 bytes.
    const int removed =
        m_store.expire(now, settings.days, qint64(settings.megabytes) * 1024 * 1024);
    if (removed > 0)
        ScriviLog(2, u"Posta eliminata: "_s + QString::number(removed) +
                         (removed == 1 ? u" messaggio scaduto rimosso"_s
                                       : u" messaggi scaduti rimossi"_s));
    return removed;
}

} // namespace nettoria
