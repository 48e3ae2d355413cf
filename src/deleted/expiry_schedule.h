#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>

namespace nettoria {

class DeletedMailStore;
class Options;

// How deleted messages are kept: options "KeepDeleted", "KeepDays" and "KeepMB".
struct KeepSettings {
    bool keep = true; // the scan keeps every message it deletes
    int days = 30;
    int megabytes = 500;
};

// The keep settings as the live options hold them.
KeepSettings ReadKeepSettings(const Options& options);

// The expiry of the kept messages: at start() and then once a day, with the settings read
// at that moment.
class ExpirySchedule : public QObject {
    Q_OBJECT
public:
    ExpirySchedule(DeletedMailStore& store, std::function<KeepSettings()> settings,
                   QObject* parent = nullptr);

    // Expires now, then at the first check of every later day.
    void start();
    // Expires as of `now`; one log line when messages went. Returns how many.
    int expireNow(const QDateTime& now = QDateTime::currentDateTime());

private:
    DeletedMailStore& m_store;
    std::function<KeepSettings()> m_settings;
    QTimer m_check;
    QDate m_lastRun;
};

} // namespace nettoria
