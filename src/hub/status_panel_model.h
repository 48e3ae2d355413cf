#pragma once

#include "core/document_opener.h"
#include "core/italian_locale.h"

#include <QDate>
#include <QLocale>
#include <QMap>
#include <QRect>
#include <QSize>
#include <QString>

namespace nettoria {

class Nettoria;
class UiPort;

// What the status panel shows and what its buttons do, over the hub; the window only lays
// out, binds and forwards. Messages and documents go through the UI port.
class StatusPanelModel {
public:
    StatusPanelModel(Nettoria& hub, UiPort& ui);

    // The panel's first size and its smallest one, in pixels (6660 x 4590 and 6780 x 4995
    // twips).
    static QSize initialSize();
    static QSize minimumSize();

    // The texts of the "Statistiche" tab's value labels, keyed by label name.
    QMap<QString, QString> figures(const QLocale& locale = ItalianLocale()) const;

    // The panel's place ("LogEventi" of the settings file): `current` for what is not stored.
    QRect loadPosition(const QRect& current) const;
    void savePosition(const QRect& geometry) const;

    // "&Visualizza log": opens the log file (ApriDocumento tells of a failure). The panel
    // hides afterwards, opened or not.
    void cmdVisualizzaLog();
    // "&Mostra spam": opens the day's spam archive and returns true (the panel hides), or
    // tells the person there is none and returns false.
    bool cmdShowSpam(const QDate& today = QDate::currentDate());
    // "A&zzera" of the activity tab: empties the activity list; the log file stays.
    void cmdClearLog();
    // "Azzera" of the statistics tab: asks (No by default) and on Yes resets the counters.
    void cmdReset();
    // "Salva" (text report) and "Salva CSV": append to stats.txt / stats.csv in the folder
    // and say where it went, or that it could not be written.
    void cmdSalva(const QDate& today = QDate::currentDate());
    void cmdSalvaCSV(const QDate& today = QDate::currentDate());

    // The day's spam archive in `folder`: "spamYYMMDD.txt".
    static QString spamArchivePath(const QString& folder, const QDate& day);
    // What "&Mostra spam" says on a day without an archive.
    static QString noSpamMessage(const QString& folder);

private:
    QString settingsFile() const;
    void save(int formato, const QDate& today);

    Nettoria& m_hub;
    UiPort& m_ui;
    DocumentOpener m_opener;
};

} // namespace nettoria
