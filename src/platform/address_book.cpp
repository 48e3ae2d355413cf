#include "platform/address_book.h"

#include "core/text.h"
#include "platform/mail_program_books.h"
#include "platform/vcard_reader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// The vCard files of a folder (and its subfolders) in a fixed order, or the one file.
QStringList vCardFiles(const QString& location) {
    QStringList files;
    if (QFileInfo(location).isDir()) {
        QDirIterator it(location, {u"*.vcf"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        files.sort(); // the same entry wins on every start
    } else if (QFileInfo(location).isFile()) {
        files.append(location);
    }
    return files;
}

} // namespace

bool AddressBook::Open(const QString& file) {
    m_nameByAddress.clear();
    m_sources.clear();
    m_selectedName.clear();
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString location = file.isEmpty() ? dataHome + u"/contacts" : file;

    if (QFileInfo::exists(location)) {
        QHash<QString, QString> found;
        for (const QString& path : vCardFiles(location)) {
            QFile vcf(path);
            if (vcf.open(QIODevice::ReadOnly))
                ReadVCards(vcf.readAll(), found);
        }
        add(u"vCard"_s, location, found);
    }
    if (!file.isEmpty())
        return !m_nameByAddress.isEmpty();

    const QString home = QDir::homePath();
    const struct {
        QString kind;
        QStringList paths;
        bool (*read)(const QString&, QHash<QString, QString>&, QString&);
    } programs[] = {
        {u"Thunderbird"_s, ThunderbirdBooks(home), ReadThunderbirdBook},
        {u"Evolution"_s, EvolutionBooks(home, dataHome), ReadEvolutionBook},
    };
    for (const auto& program : programs) {
        for (const QString& path : program.paths) {
            QHash<QString, QString> found;
            QString error;
            if (program.read(path, found, error))
                add(program.kind, path, found);
            else
                m_sources.append({1, u"Rubrica "_s + program.kind + u" (" + path +
                                         u") non letta: " + error + u'.'});
        }
    }
    return !m_nameByAddress.isEmpty();
}

void AddressBook::add(const QString& kind, const QString& path,
                      const QHash<QString, QString>& found) {
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        if (!m_nameByAddress.contains(it.key()))
            m_nameByAddress.insert(it.key(), it.value());
    }
    const QString count = QString::number(found.size());
    m_sources.append({2, u"Rubrica "_s + kind + u" (" + path + u"): " + count +
                             (found.size() == 1 ? u" indirizzo." : u" indirizzi.")});
}

int AddressBook::GetCount() const {
    return int(m_nameByAddress.size());
}

int AddressBook::SelectByEmail(const QString& address) {
    const auto found = m_nameByAddress.constFind(address.trimmed().toLower());
    if (found == m_nameByAddress.constEnd()) {
        m_selectedName.clear();
        return 0;
    }
    m_selectedName = found.value();
    return 1;
}

QString AddressBook::GetValue(const QString& field) const {
    return field.compare(u"name"_s, Qt::CaseInsensitive) == 0 ? m_selectedName : QString();
}

} // namespace nettoria
