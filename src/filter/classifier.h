#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

namespace nettoria {

class Options;
class AddressBook;
struct RuleLists;
struct RuleFiles;
struct TipoContatori;

// Judges one message file (header lines, an empty line, body lines) with the six rule
// lists, the friends and the built-in tests.
class Classifier {
public:
    Classifier(const Options& options, RuleLists& lists, const RuleFiles& files,
               TipoContatori& counters);

    // The address book and its number of addresses (0: not consulted).
    void setAddressBook(AddressBook* book, int lVociRubrica);

    // True when the message is spam. `sReport` gets one CR LF line per reason found;
    // `sFrom`, `sTo`, `sSubject` the header fields. With `updateCounters`, the reason
    // counters, Amici and the rules' hit counts grow. A file that is missing or cannot be
    // read is never spam.
    bool MessaggioSPAM(const QString& sFile, bool updateCounters, QString& sReport,
                       QByteArray& sFrom, QByteArray& sTo, QByteArray& sSubject);

    // The same judgement over a message already open for reading (read line by line from
    // its current position; LF or CR LF line ends).
    bool classify(QIODevice& message, bool updateCounters, QString& sReport, QByteArray& sFrom,
                  QByteArray& sTo, QByteArray& sSubject);

    // The mark of the Badtrans worm: the sender begins with "_" and the subject, trimmed,
    // with "RE:" in any case.
    static bool IsWormVirus(const QByteArray& sFromAddress, const QByteArray& sSubject);

private:
    const Options& m_options;
    RuleLists& m_lists;
    const RuleFiles& m_files;
    TipoContatori& m_contatori;
    AddressBook* m_rubrica = nullptr;
    int m_lVociRubrica = 0;
};

} // namespace nettoria
