/*
 * Scores messages from learned token counts and hands messages to the token store. scoreTokens
 * turns each token's spam and ham counts into a probability, weighted by the size of each learned
 * kind and pulled toward one half when rare. ChiSquareScore then combines the clear ones by
 * testing their product and their complements' product. score and judge call ready() first, which
 * refreshes the store. For learning, a message is identified by the digest of its header and split
 * into tokens; learnWhole first cuts a saved message the way the scan reads it.
 */
#include "filter/learned_filter.h"

#include "filter/mail_sources.h"
#include "filter/message_tokens.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace nettoria {

namespace {

// How strongly the prior (one half) holds a token's probability: a token seen in one spam
// and nothing else counts for about 0.84, not for certainty.
constexpr double kPriorStrength = 0.45;
// The probability a token gets with no evidence, and the score of a message with no telling
// tokens.
constexpr double kPrior = 0.5;
// Tokens nearer one half than this say too little to be counted.
constexpr double kMinimumDistance = 0.1;
// At most this many tokens, the most telling, are combined.
constexpr std::size_t kMaximumClues = 150;

// The probability that a chi-square variable with `freedom` (even) degrees exceeds `x2`.
double chiSquareTail(double x2, int freedom) {
    // Closed form for even degrees: e^-m times the sum of m^i/i! for i below freedom/2. With
    // freedom 2 and x2 = 2 it is e^-1 ≈ 0.368; min keeps rounding from going above 1.
    const double m = x2 / 2.0;
    double term = std::exp(-m);
    double sum = term;
    for (int i = 1; i < freedom / 2; ++i) {
        term *= m / i;
        sum += term;
    }
    return std::min(sum, 1.0);
}

} // namespace

double ChiSquareScore(std::vector<double> probabilities) {
    if (probabilities.empty())
        return kPrior;
    const auto distance = [](double p) { return std::abs(p - kPrior); };
    // nth_element moves the 150 values farthest from one half to the front, in no set order, and
    // the rest are dropped.
    if (probabilities.size() > kMaximumClues) {
        std::nth_element(probabilities.begin(), probabilities.begin() + kMaximumClues,
                         probabilities.end(),
                         [&](double a, double b) { return distance(a) > distance(b); });
        probabilities.resize(kMaximumClues);
    }
    // The logarithms of the product of the probabilities and of their complements, kept as
    // mantissa and exponent so that two logarithms do for all of them.
    double ham = 1.0;
    double spam = 1.0;
    int hamExponent = 0;
    int spamExponent = 0;
    for (const double p : probabilities) {
        ham *= p;
        spam *= 1.0 - p;
        // frexp returns a mantissa in [0.5, 1) and moves its power of two into the exponent, so
        // the products never underflow to zero.
        if (ham < 1e-200) {
            int e = 0;
            ham = std::frexp(ham, &e);
            hamExponent += e;
        }
        if (spam < 1e-200) {
            int e = 0;
            spam = std::frexp(spam, &e);
            spamExponent += e;
        }
    }
    // log(mantissa · 2^exponent) = log(mantissa) + exponent · ln 2.
    const double logHam = std::log(ham) + hamExponent * std::numbers::ln2;
    const double logSpam = std::log(spam) + spamExponent * std::numbers::ln2;
    const int freedom = 2 * int(probabilities.size());
    // A small tail means the product is unusually small. The complements' product is small when
    // the probabilities lie near 1, so spamminess then nears 1.
    const double spamminess = 1.0 - chiSquareTail(-2.0 * logSpam, freedom);
    const double hamminess = 1.0 - chiSquareTail(-2.0 * logHam, freedom);
    // For example, S = 0.9 and H = 0.1 give 0.9; when both tests agree, or neither is sure, the
    // score stays near 0.5.
    return (spamminess - hamminess + 1.0) / 2.0;
}

bool LearnedFilter::open(const QString& folder, bool readOnly) {
    const QString path = folder + u'/' + kStoreName;
    return readOnly ? m_store.openReadOnly(path) : m_store.open(path);
}

bool LearnedFilter::ready() {
    m_store.refresh();
    return m_store.isOpen() && m_store.spamMessages() >= kMinimumLearned &&
           m_store.hamMessages() >= kMinimumLearned;
}

double LearnedFilter::score(QByteArrayView message) {
    return ready() ? scoreTokens(MessageTokens(message)) : -1.0;
}

LearnedFilter::Scores LearnedFilter::judge(QByteArrayView message, bool hasBodyText) {
    Scores scores;
    if (!ready())
        return scores;
    // The header is scored whenever the filter is ready; without body text, whole stays -1.
    scores.header = scoreTokens(HeaderIdentityTokens(message));
    if (hasBodyText)
        scores.whole = scoreTokens(MessageTokens(message));
    return scores;
}

double LearnedFilter::cutoffFor(double cutoff) const {
    const int known = std::min(m_store.spamMessages(), m_store.hamMessages());
    // For example, cutoff 0.998 with 500 messages of the scarcer kind gives 1 - 0.002 · 0.5 =
    // 0.999. From 1000 on it is 0.998 itself, and with none it is 1.
    return 1.0 - (1.0 - cutoff) * std::min(1.0, double(known) / kMatureStore);
}

double LearnedFilter::scoreTokens(const std::vector<quint64>& tokens) const {
    const double spamTotal = m_store.spamMessages();
    const double hamTotal = m_store.hamMessages();
    std::vector<double> clues;
    for (const quint64 token : tokens) {
        const TokenStore::Counts counts = m_store.counts(token);
        const double seen = double(counts.spam) + counts.ham;
        if (seen == 0)
            continue;
        // The share of spam among the messages that hold it, each kind weighed by its size.
        const double spamRatio = counts.spam / spamTotal;
        const double hamRatio = counts.ham / hamTotal;
        const double p = spamRatio / (spamRatio + hamRatio);
        // kPriorStrength counts as that many observations of one half: a token seen in 3 spam and
        // no ham gives p = 1 and f = (0.225 + 3) / 3.45 ≈ 0.935.
        const double f = (kPriorStrength * kPrior + seen * p) / (kPriorStrength + seen);
        if (std::abs(f - kPrior) >= kMinimumDistance)
            clues.push_back(f);
    }
    return ChiSquareScore(std::move(clues));
}

QByteArray LearnedFilter::digest(QByteArrayView message) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // True while the current field is a recipient-side one, so its continuation lines are left out
    // with it.
    bool skipping = false;
    qsizetype pos = 0;
    while (pos < message.size()) {
        qsizetype end = message.indexOf('\n', pos);
        if (end < 0)
            end = message.size();
        QByteArrayView line = message.sliced(pos, end - pos);
        pos = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        // The first empty line ends the header, so no body line enters the digest.
        if (line.isEmpty())
            break;
        // One leading dot is dropped, so a dot-stuffed line read from the server hashes like the
        // same line from a file.
        if (line.startsWith('.'))
            line = line.sliced(1);
        if (line.startsWith(' ') || line.startsWith('\t')) {
            // Continuation lines go in with no newline, joined to the line before.
            if (!skipping)
                hash.addData(line);
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or one that starts with it, is hashed whole.
        skipping = colon > 0 && IsRecipientSideField(line.first(colon).trimmed());
        if (!skipping) {
            hash.addData(line);
            hash.addData("\n");
        }
    }
    return hash.result();
}

std::vector<TokenStore::Message> LearnedFilter::prepare(const std::vector<QByteArray>& messages) {
    std::vector<TokenStore::Message> prepared;
    prepared.reserve(messages.size());
    for (const QByteArray& message : messages)
        prepared.push_back(TokenStore::Message{digest(message), MessageTokens(message)});
    return prepared;
}

bool LearnedFilter::learn(const std::vector<QByteArray>& messages, bool spam,
                          TokenStore::Outcome& outcome, const std::function<void(int)>& progress) {
    return m_store.learn(prepare(messages), spam, outcome, progress);
}

bool LearnedFilter::unlearn(const std::vector<QByteArray>& messages, TokenStore::Outcome& outcome) {
    return m_store.unlearn(prepare(messages), outcome);
}

bool LearnedFilter::learnWhole(const QByteArray& message, int bodyLines, bool spam) {
    // Cut as the scan would have fetched it, so that it counts as what is judged.
    std::vector<QByteArray> tops;
    // The reader gets the learning line count, and each message it finds adds its top to the
    // batch.
    MailReader reader(learningLines(bodyLines), [&tops](const FoundMessage& found) {
        tops.push_back(found.top);
        return true;
    });
    QBuffer buffer;
    buffer.setData(message);
    buffer.open(QIODevice::ReadOnly);
    reader.readDevice(buffer, QString());
    TokenStore::Outcome outcome;
    // No message found counts as success, since there is nothing to store; the outcome is
    // discarded.
    return tops.empty() || learn(tops, spam, outcome);
}

} // namespace nettoria
