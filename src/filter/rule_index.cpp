/*
 * Answers "which matching entry comes first" for a rule list, using two byte tries over the
 * entries' lower-cased search texts. firstOccurring runs an Aho-Corasick automaton over the text;
 * each node keeps the smallest entry index found along its failure chain. firstEnding walks a trie
 * of reversed texts backwards from the end of the tail. Both tries store their edges in flat
 * sorted arrays, with a dense table for the root. Each trie is built on its first lookup and
 * cached in a mutable member, so a const lookup may allocate.
 */
#include "filter/rule_index.h"

#include "filter/header_fields.h"
#include "filter/rule_list.h"

#include <algorithm>
#include <climits>
#include <deque>
#include <utility>

namespace nettoria {

namespace {

// kNone is INT_MAX so that std::min over entry indices always prefers a real entry; node 0 is
// always the root.
constexpr int kNone = INT_MAX;
constexpr int kRoot = 0;

inline unsigned char lowerByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    // Only ASCII A–Z are folded. Bytes of 0x80 and above stay as they are, so multi-byte UTF-8
    // text is compared byte for byte.
    return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 32) : b;
}

} // namespace

RuleIndex::RuleIndex(const QVector<VoceRegola>& entries) {
    m_texts.reserve(size_t(entries.size()));
    for (const VoceRegola& entry : entries)
        m_texts.push_back(searchText(entry.Dicitura));
    // The first empty search text matches any non-empty text, so firstOccurring can start its
    // minimum here before reading a byte.
    for (size_t i = 0; i < m_texts.size(); ++i) {
        if (m_texts[i].isEmpty()) {
            m_firstEmpty = int(i);
            break;
        }
    }
}

RuleIndex::~RuleIndex() = default;

QByteArray RuleIndex::searchText(const QString& dicitura) {
    QByteArray e = AsciiLower(TrimBlanks(dicitura.toUtf8()));
    // Trimming and lower-casing come first, so "#  Abc" becomes "abc": the system prefix itself is
    // never searched for.
    if (e.startsWith("#  "))
        e.remove(0, 3);
    return e;
}

int RuleIndex::Trie::child(int node, unsigned char byte) const {
    // The root is visited on almost every byte, so it uses the 256-slot table instead of a binary
    // search.
    if (node == kRoot)
        return rootChild[byte];
    const auto first = edgeByte.begin() + edgeBegin[size_t(node)];
    const auto last = edgeByte.begin() + edgeBegin[size_t(node) + 1];
    // This relies on build sorting each node's slice by byte; edgeBegin[node + 1] ends the slice.
    const auto it = std::lower_bound(first, last, byte);
    if (it == last || *it != byte)
        return -1;
    return edgeTarget[size_t(it - edgeByte.begin())];
}

RuleIndex::Trie RuleIndex::build(const std::vector<QByteArray>& patterns, bool withFailLinks) {
    // Insert into a trie with per-node edge lists, then flatten them.
    std::vector<std::vector<std::pair<unsigned char, int>>> children(1);
    std::vector<int> own(1, kNone);
    for (size_t i = 0; i < patterns.size(); ++i) {
        int node = kRoot;
        for (const char c : patterns[i]) {
            const auto byte = static_cast<unsigned char>(c);
            auto& edges = children[size_t(node)];
            // A linear scan is enough here, because the per-node lists are only used while
            // building and then freed.
            const auto it = std::find_if(edges.begin(), edges.end(),
                                         [byte](const auto& e) { return e.first == byte; });
            if (it != edges.end()) {
                node = it->second;
            } else {
                const int next = int(children.size());
                edges.emplace_back(byte, next);
                children.emplace_back();
                own.push_back(kNone);
                node = next;
            }
        }
        // Duplicate patterns share one node, which keeps the smaller index; if entries 3 and 7 are
        // both "abc", the node owns 3.
        own[size_t(node)] = std::min(own[size_t(node)], int(i));
    }

    Trie trie;
    const size_t nodes = children.size();
    trie.own = std::move(own);
    trie.edgeBegin.resize(nodes + 1);
    std::fill(std::begin(trie.rootChild), std::end(trie.rootChild), -1);
    for (size_t n = 0; n < nodes; ++n) {
        auto& edges = children[n];
        // Bytes are unique within one node, so sorting the pairs orders them by byte, as child's
        // lower_bound needs.
        std::sort(edges.begin(), edges.end());
        trie.edgeBegin[n] = int(trie.edgeByte.size());
        for (const auto& [byte, target] : edges) {
            trie.edgeByte.push_back(byte);
            trie.edgeTarget.push_back(target);
            if (n == kRoot)
                trie.rootChild[byte] = target;
        }
        edges.clear();
        // Each node's temporary list is released once its edges are copied, which limits peak
        // memory on large lists.
        edges.shrink_to_fit();
    }
    // The extra final offset lets the last node's slice end without a special case.
    trie.edgeBegin[nodes] = int(trie.edgeByte.size());

    if (!withFailLinks)
        return trie;

    // Breadth-first: a node's failure link is the longest proper suffix that is also in
    // the trie; `best` carries the first entry that ends at the node or along that chain.
    trie.fail.assign(nodes, kRoot);
    trie.best.assign(nodes, kNone);
    trie.best[kRoot] = trie.own[kRoot];
    std::deque<int> queue;
    // The root is node 0, so its edges are the slice up to edgeBegin[1]; these nodes are depth
    // one.
    for (int e = trie.edgeBegin[kRoot]; e < trie.edgeBegin[1]; ++e)
        queue.push_back(trie.edgeTarget[size_t(e)]);
    for (const int node : queue) {
        trie.fail[size_t(node)] = kRoot;
        // A depth-one node fails to the root, and its best also takes the root's own entry (an
        // empty pattern).
        trie.best[size_t(node)] = std::min(trie.own[size_t(node)], trie.best[kRoot]);
    }
    while (!queue.empty()) {
        const int node = queue.front();
        queue.pop_front();
        for (int e = trie.edgeBegin[size_t(node)]; e < trie.edgeBegin[size_t(node) + 1]; ++e) {
            const unsigned char byte = trie.edgeByte[size_t(e)];
            const int next = trie.edgeTarget[size_t(e)];
            // Follow the parent's failure chain until some node has an edge on the same byte; the
            // node reached by that edge is the longest suffix still in the trie.
            int f = trie.fail[size_t(node)];
            int target = trie.child(f, byte);
            while (target < 0 && f != kRoot) {
                f = trie.fail[size_t(f)];
                target = trie.child(f, byte);
            }
            trie.fail[size_t(next)] = target < 0 ? kRoot : target;
            trie.best[size_t(next)] =
                std::min(trie.own[size_t(next)], trie.best[size_t(trie.fail[size_t(next)])]);
            queue.push_back(next);
        }
    }
    return trie;
}

int RuleIndex::firstOccurring(QByteArrayView text) const {
    if (text.isEmpty() || m_texts.empty())
        return -1;
    if (!m_occurs)
        m_occurs = build(m_texts, true);
    const Trie& trie = *m_occurs;
    // An empty search text matches here too; nothing can come before entry 0.
    int best = m_firstEmpty < 0 ? kNone : m_firstEmpty;
    int state = kRoot;
    for (const char c : text) {
        // Entry 0 is the smallest possible answer, so scanning stops once it is found.
        if (best == 0)
            break;
        const unsigned char byte = lowerByte(c);
        int next = trie.child(state, byte);
        while (next < 0 && state != kRoot) {
            state = trie.fail[size_t(state)];
            next = trie.child(state, byte);
        }
        state = next < 0 ? kRoot : next;
        // The state's best covers every pattern ending at this position, so the minimum over all
        // positions is the first entry occurring anywhere.
        best = std::min(best, trie.best[size_t(state)]);
    }
    return best == kNone ? -1 : best;
}

int RuleIndex::firstEnding(QByteArrayView tail) const {
    if (m_texts.empty())
        return -1;
    if (!m_tails) {
        std::vector<QByteArray> reversed;
        reversed.reserve(m_texts.size());
        for (const QByteArray& text : m_texts) {
            // A leading "@" is dropped before reversing, so "@abc.de" matches a tail ending in
            // "abc.de".
            QByteArray r = text.startsWith('@') ? text.mid(1) : text;
            std::reverse(r.begin(), r.end());
            reversed.push_back(std::move(r));
        }
        m_tails = build(reversed, false);
    }
    const Trie& trie = *m_tails;
    // The root's own entry is an empty text, which ends every tail.
    int best = trie.own[kRoot];
    int node = kRoot;
    // Reading backwards from the last byte, the node after k steps is the tail's last k bytes. For
    // example, with 0 = "b.c", 1 = "c" and tail "a.b.c", the walk sees 1 at "c", then 0 at "b.c",
    // and stops.
    for (qsizetype i = tail.size() - 1; i >= 0 && best != 0; --i) {
        node = trie.child(node, static_cast<unsigned char>(tail[i]));
        // Once a suffix is missing from the trie, no longer suffix can be in it.
        if (node < 0)
            break;
        best = std::min(best, trie.own[size_t(node)]);
    }
    return best == kNone ? -1 : best;
}

} // namespace nettoria
