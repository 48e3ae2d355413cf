#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QVector>
#include <optional>
#include <vector>

namespace nettoria {

struct VoceRegola;

// The search index of one rule list. It answers, for a text, which entry comes first in
// display order among those that match, so that one lookup costs the length of the text,
// not the number of entries. Each entry's search text is its Dicitura trimmed of blanks,
// ASCII lower-cased, without a leading "#  ".
class RuleIndex {
public:
    explicit RuleIndex(const QVector<VoceRegola>& entries);
    ~RuleIndex();

    // The first entry whose search text occurs in `text` (folded to lower case here); an
    // empty search text occurs in every non-empty text. -1 when none, or `text` is empty.
    int firstOccurring(QByteArrayView text) const;

    // The first entry whose search text, without a further leading "@", ends `tail`
    // (already lower case); an empty one ends every text. -1 when none.
    int firstEnding(QByteArrayView tail) const;

    // The search text of a Dicitura (UTF-8 bytes).
    static QByteArray searchText(const QString& dicitura);

private:
    // A byte trie with its edges in one sorted array per node.
    struct Trie {
        std::vector<int> edgeBegin; // per node, into edgeByte/edgeTarget; one extra at the end
        std::vector<unsigned char> edgeByte;
        std::vector<int> edgeTarget;
        std::vector<int> own;  // the first entry whose text ends exactly at this node
        std::vector<int> fail; // Aho-Corasick failure links (occurrence search only)
        std::vector<int> best; // first entry among this node and its failure chain
        int rootChild[256];    // the root's edges, dense
        int child(int node, unsigned char byte) const;
    };
    static Trie build(const std::vector<QByteArray>& patterns, bool withFailLinks);

    std::vector<QByteArray> m_texts;
    mutable std::optional<Trie> m_occurs;
    mutable std::optional<Trie> m_tails;
    int m_firstEmpty = -1; // first entry with an empty search text (occurrence search)
};

} // namespace nettoria
