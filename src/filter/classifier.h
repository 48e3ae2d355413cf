#pragma once

#include "filter/learned_filter.h"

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

    // The learned filter, which judges what the rules and the built-in tests let through (never a
    // friend's message, never a message without body text), once its store is open and has
    // learned enough of both kinds.
    LearnedFilter& learned() { return m_learned; }
    // Start-up: opens the store of `folder`; a store that cannot be opened is told in the
    // log. The options chkLearn and txtLearnCutoff say whether it judges and from which
    // score a message is spam.
    void openLearning(const QString& folder);
    // The learned filter's score of the last message judged; -1 when it did not judge it.
    double lastScore() const { return m_lastScore; }

    // True when the message is spam. `sReport` gets one CR LF line per reason found;
    // `sFrom`, `sTo`, `sSubject` the header fields. With `updateCounters`, the reason
    // counters, Amici and the rules' hit counts grow. A file that is missing or cannot be
    // read is never spam. A message that the rules and the built-in tests pass, from a sender who
    // is no friend, with body text, is then judged by the learned filter.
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
    LearnedFilter m_learned;
    double m_lastScore = -1.0;
};

} // namespace nettoria
