#pragma once
// Sort keys for the natural name order: a byte string per text such that comparing two keys byte by
// byte (a key that is a prefix of the other first) gives NaturalCompare's result for the texts. A
// sort makes each key once, side by side in one block, instead of walking two scattered texts in
// every comparison.
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <vector>

// Appends the key of Text to Out.
void AppendNaturalKey(QStringView text, std::vector<unsigned char>& out);

// The keys of many texts, numbered in the order they were added.
class TNaturalKeys {
public:
    void Reserve(std::size_t count, std::size_t bytes);
    void Add(QStringView text);
    // Adds the keys of Other after these.
    void Append(const TNaturalKeys& other);
    std::size_t Count() const { return m_start.size() - 1; }
    // The first 16 bytes of key I (zeros after its end), as two numbers that compare in key order.
    std::uint64_t HeadHigh(std::size_t i) const { return head(i, 0); }
    std::uint64_t HeadLow(std::size_t i) const { return head(i, 8); }
    // Key I against key J: negative, zero or positive, as NaturalCompare of their texts.
    int Compare(std::size_t i, std::size_t j) const;

private:
    std::uint64_t head(std::size_t i, std::size_t from) const;
    std::vector<unsigned char> m_bytes;
    std::vector<std::size_t> m_start {0};
};
