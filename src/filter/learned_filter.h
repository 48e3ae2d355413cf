#pragma once

#include "filter/token_store.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <vector>

namespace nettoria {

// The filter that learns from the user's own mail: a message's tokens (message_tokens.h)
// each give a spam probability from how often they were seen in learned spam and learned
// legitimate mail, pulled towards one half when seen rarely; the most telling of them are
// combined by two chi-square tests into a score from 0 (legitimate) to 1 (spam).
class LearnedFilter {
public:
    // It judges only once it has learned this many messages of each kind.
    static constexpr int kMinimumLearned = 200;
    // The score from which a message is spam unless the user chose another (the option
    // txtLearnCutoff starts with it).
    static constexpr double kDefaultCutoff = 0.998;
    // Below this score a message is legitimate to the filter: its legitimate evidence clearly
    // outweighs its spam evidence (between this and the cut-off, it is unsure).
    static constexpr double kLegitimateBelow = 0.2;
    // From this many messages of the kind it knows less of, a store judges at the cut-off
    // chosen; below, more carefully (cutoffFor).
    static constexpr int kMatureStore = 1000;
    // The store's file in the program's folder.
    static inline const QString kStoreName = QStringLiteral("tokens.db");
    // How many body lines of a message to learn when the scan fetches `readLines`: as many,
    // or, when it fetches none, as many as the text filter's usual setting, so that what is
    // learned still serves once the body is judged.
    static int learningLines(int readLines) { return readLines > 0 ? readLines : 50; }

    // Opens the store of `folder` (creating it when missing; with `readOnly`, only an
    // existing one, for judging alone). False with store().error() when it cannot be opened:
    // the filter then judges nothing.
    bool open(const QString& folder, bool readOnly = false);
    TokenStore& store() { return m_store; }

    // Open, and enough of both kinds learned.
    bool ready();
    // The score of a message in the scan's form (header lines, an empty line, body lines),
    // from 0 to 1; -1 when the filter is not ready.
    double score(QByteArrayView message);
    // What the learned filter makes of a message in the scan's form: the score of the whole
    // message (-1 without body text) and that of its header's identity
    // (HeaderIdentityTokens).
    struct Scores {
        double whole = -1.0;
        double header = -1.0;
        // How much it looks like spam: the higher of the two.
        double spam() const { return std::max(whole, header); }
        // How much it looks like spam when asked whether it is clearly legitimate: the whole
        // message, which holds the most evidence, or the header when there is no body.
        double legitimate() const { return whole >= 0 ? whole : header; }
    };
    // Both scores; -1 for both when the filter is not ready.
    Scores judge(QByteArrayView message, bool hasBodyText);
    // The cut-off this store judges at when the user chose `cutoff`: a young store allows
    // as much less error (1 - cutoff) as it has learned less than kMatureStore messages of
    // the kind it knows less of, so that the noise of a few hundred messages does not
    // delete the newsletters it has not seen yet.
    double cutoffFor(double cutoff) const;

    // Learns messages in the scan's form as spam or as legitimate mail, in one batch; a
    // message learned before as the other kind is moved. `progress` runs after each message
    // is stored. False with store().error() when nothing was stored.
    bool learn(const std::vector<QByteArray>& messages, bool spam, TokenStore::Outcome& outcome,
               const std::function<void(int)>& progress = {});
    // Takes messages out of what was learned.
    bool unlearn(const std::vector<QByteArray>& messages, TokenStore::Outcome& outcome);
    // A whole message (as saved or kept) learned as spam or as legitimate mail, cut as the
    // scan fetches `bodyLines` body lines; a learning as the other kind is moved. False with
    // store().error() when it could not be stored (an empty message has nothing to store).
    bool learnWhole(const QByteArray& message, int bodyLines, bool spam);

    // The digest by which a message is known: its header lines, without those added on the
    // recipient's side (a mail program's status flags, delivery fields), so the same
    // message read from the server, from a saved file or from a mail folder is one message.
    static QByteArray digest(QByteArrayView message);

    // Messages made ready for the store: their digests and tokens (safe in any thread).
    static std::vector<TokenStore::Message> prepare(const std::vector<QByteArray>& messages);

private:
    double scoreTokens(const std::vector<quint64>& tokens) const;

    TokenStore m_store;
};

// The combination of the most telling token probabilities, from 0 to 1 (exposed for tests).
double ChiSquareScore(std::vector<double> probabilities);

} // namespace nettoria
