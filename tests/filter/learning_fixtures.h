/*
 * Builds small numbered spam and legitimate messages for the learning tests and teaches a filter
 * with runs of them. The number appears in the subject and Message-ID, so each n gives a different
 * message, while words such as pills appear in every spam message.
 */
#pragma once

#include "filter/learned_filter.h"

#include <QByteArray>
#include <vector>

namespace nettoria::test {

// A small made-up message of one kind, different for every `n` (its Message-ID and a word
// or two), in the scan's form.
inline QByteArray learningMessage(bool spam, int n) {
    const QByteArray number = QByteArray::number(n);
    if (spam) {
        // The sender's domain cycles with n % 7 and the last word alternates with n % 2, so some
        // tokens occur in only part of a run.
        return "From: Deals Team <offers" + number + "@bestdeals" + QByteArray::number(n % 7) +
               ".example>\r\n"
               "To: someone@example.net\r\n"
               "Subject: Cheap pills offer " +
               number +
               "\r\n"
               "Message-ID: <" +
               number +
               ".deal@bestdeals.example>\r\n"
               "\r\n"
               "Buy discount pills now, limited offer for a winner like you.\r\n"
               "Visit http://cheap-pills.example/buy?id=" +
               number + " casino bonus " + (n % 2 ? "guaranteed" : "amazing") + "\r\n";
    }
    // Senders repeat every five messages: n = 3 and n = 8 both come from colleague3.
    return "From: Colleague <colleague" + QByteArray::number(n % 5) +
           "@work.example>\r\n"
           "To: me@example.net\r\n"
           "Subject: Meeting notes " +
           number +
           "\r\n"
           "Message-ID: <" +
           number +
           ".notes@work.example>\r\n"
           "\r\n"
           "The patch for the kernel build is ready for review.\r\n"
           "See you at the meeting on " +
           (n % 2 ? "Tuesday" : "Thursday") + ", bring the agenda.\r\n";
}

inline std::vector<QByteArray> learningMessages(bool spam, int count, int first = 0) {
    std::vector<QByteArray> messages;
    // Numbers run from first to first + count - 1: (true, 300, 500) gives spam 500 to 799.
    for (int n = first; n < first + count; ++n)
        messages.push_back(learningMessage(spam, n));
    return messages;
}

// Teaches `filter` `spam` spam and `ham` legitimate messages.
inline void teach(LearnedFilter& filter, int spam, int ham) {
    // Spam is taught before ham; both outcomes are discarded, and callers check the store's counts
    // instead.
    TokenStore::Outcome outcome;
    filter.learn(learningMessages(true, spam), true, outcome);
    filter.learn(learningMessages(false, ham), false, outcome);
}

} // namespace nettoria::test
