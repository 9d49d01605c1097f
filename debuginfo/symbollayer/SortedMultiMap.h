#pragma once
// A multi-valued map kept as one sorted array of {key, value} entries: the
// line table's two sides hold hundreds of thousands of rows that are built
// once and then only read, so an array searched by halves costs a fraction
// of a hash table's memory and none of its per-value allocations.
//
// Values of one key come back most recently inserted first, as the line
// table's queries expect. Entries inserted one by one wait in a small hash
// (reads see them at once) until Seal() sorts them in; the builders call it
// at the end of each step.
#include <QList>
#include <QMultiHash>

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

template <typename Key, typename Value, typename Less = std::less<Key>>
class SortedMultiMap {
public:
    struct Entry {
        Key key;
        Value value;
    };

    void reserve(qsizetype count) { m_entries.reserve(static_cast<size_t>(std::max<qsizetype>(count, 0))); }

    // After it, the value comes first among its key's values.
    void insert(const Key& key, const Value& value) { m_queued.insert(key, value); }

    void Seal()
    {
        if (m_queued.isEmpty())
            return;
        std::vector<Entry> queued;
        queued.reserve(static_cast<size_t>(m_queued.size()));
        // A key's values come out of the hash newest first and stay so
        // through the stable sort.
        for (auto it = m_queued.cbegin(); it != m_queued.cend(); ++it)
            queued.push_back(Entry{it.key(), it.value()});
        std::stable_sort(queued.begin(), queued.end(), EntryLess());
        std::vector<Entry> merged;
        merged.reserve(m_entries.size() + queued.size());
        // On equal keys std::merge takes the first range's entries first.
        std::merge(queued.begin(), queued.end(), m_entries.begin(), m_entries.end(), std::back_inserter(merged),
                   EntryLess());
        m_entries = std::move(merged);
        m_queued.clear();
    }

    // Takes entries already in order: ascending keys, each key's values
    // newest first.
    void AssignSorted(std::vector<Entry>&& entries)
    {
        m_entries = std::move(entries);
        m_queued.clear();
    }

    // Adds entries sorted by key (each key's values newest first) to the
    // sealed ones; a key already held keeps its values ahead of the new ones.
    void MergeSorted(std::vector<Entry>&& entries)
    {
        Seal();
        if (entries.empty())
            return;
        if (m_entries.empty()) {
            m_entries = std::move(entries);
            return;
        }
        const auto middle = static_cast<std::ptrdiff_t>(m_entries.size());
        m_entries.insert(m_entries.end(), std::make_move_iterator(entries.begin()),
                         std::make_move_iterator(entries.end()));
        std::inplace_merge(m_entries.begin(), m_entries.begin() + middle, m_entries.end(), EntryLess());
    }

    // Replaces the key's oldest value (its last); false when the key has none.
    bool ReplaceOldest(const Key& key, const Value& value)
    {
        Seal();
        auto it = std::upper_bound(m_entries.begin(), m_entries.end(), key,
                                   [](const Key& k, const Entry& e) { return Less()(k, e.key); });
        if (it == m_entries.begin() || Less()((it - 1)->key, key))
            return false;
        (it - 1)->value = value;
        return true;
    }

    // Removes one value equal to the given one from the key; false when none is.
    bool RemoveOne(const Key& key, const Value& value)
    {
        Seal();
        auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                   [](const Entry& e, const Key& k) { return Less()(e.key, k); });
        for (; it != m_entries.end() && !Less()(key, it->key); ++it) {
            if (it->value == value) {
                m_entries.erase(it);
                return true;
            }
        }
        return false;
    }

    // Calls visit(value) for the key's values, newest first, until it
    // returns false.
    template <typename Visit>
    void ForEach(const Key& key, Visit visit) const
    {
        if (!m_queued.isEmpty()) {
            for (auto it = m_queued.constFind(key); it != m_queued.cend() && it.key() == key; ++it) {
                if (!visit(it.value()))
                    return;
            }
        }
        for (auto it = lowerBound(key); it != m_entries.cend() && !Less()(key, it->key); ++it) {
            if (!visit(it->value))
                return;
        }
    }
    // The key's newest value, or null.
    const Value* First(const Key& key) const
    {
        if (!m_queued.isEmpty()) {
            const auto it = m_queued.constFind(key);
            if (it != m_queued.cend())
                return &it.value();
        }
        const auto it = lowerBound(key);
        return it == m_entries.cend() || Less()(key, it->key) ? nullptr : &it->value;
    }
    bool contains(const Key& key) const { return First(key) != nullptr; }
    qsizetype count(const Key& key) const
    {
        qsizetype n = 0;
        ForEach(key, [&n](const Value&) { return ++n, true; });
        return n;
    }
    QList<Value> values(const Key& key) const
    {
        QList<Value> result;
        ForEach(key, [&result](const Value& v) { return result.append(v), true; });
        return result;
    }

    qsizetype size() const { return static_cast<qsizetype>(m_entries.size()) + m_queued.size(); }
    bool isEmpty() const { return m_entries.empty() && m_queued.isEmpty(); }
    // The sealed entries: ascending keys, each key's values newest first.
    const std::vector<Entry>& Entries() const { return m_entries; }

    void clear()
    {
        m_entries = std::vector<Entry>();
        m_queued.clear();
    }

private:
    struct EntryLess {
        bool operator()(const Entry& a, const Entry& b) const { return Less()(a.key, b.key); }
    };

    typename std::vector<Entry>::const_iterator lowerBound(const Key& key) const
    {
        return std::lower_bound(m_entries.cbegin(), m_entries.cend(), key,
                                [](const Entry& e, const Key& k) { return Less()(e.key, k); });
    }

    std::vector<Entry> m_entries;
    QMultiHash<Key, Value> m_queued;
};
