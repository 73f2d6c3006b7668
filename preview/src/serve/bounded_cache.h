// Values kept by key within a count and a total of bytes, the least
// recently used dropped first: what the server keeps of its environments
// and models, each up to hundreds of megabytes. Not locked: its owner
// locks it.
#ifndef GLINTWORK_PREVIEW_BOUNDED_CACHE_H
#define GLINTWORK_PREVIEW_BOUNDED_CACHE_H

#include <stddef.h>

#include <memory>
#include <string>
#include <vector>

namespace preview {

template <typename Value>
class BoundedCache {
public:
    BoundedCache(size_t max_entries, size_t max_bytes) : max_entries_(max_entries), max_bytes_(max_bytes) {}

    // The value under `key`, now the most recently used; null if none.
    std::shared_ptr<const Value> find(const std::string& key) {
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].key != key) continue;
            Entry found = std::move(entries_[i]);
            entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(i));
            entries_.insert(entries_.begin(), std::move(found));
            return entries_.front().value;
        }
        return nullptr;
    }

    // Keeps `value` as the most recently used, dropping the least recently
    // used until it fits; a value larger than the whole bound is not kept.
    void insert(const std::string& key, std::shared_ptr<const Value> value, size_t bytes) {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].key == key) {
                bytes_ -= entries_[i].bytes;
                entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(i));
                break;
            }
        if (bytes > max_bytes_ || max_entries_ == 0) return;
        while (!entries_.empty() && (entries_.size() >= max_entries_ || bytes_ + bytes > max_bytes_)) {
            bytes_ -= entries_.back().bytes;
            entries_.pop_back();
        }
        entries_.insert(entries_.begin(), Entry{key, std::move(value), bytes});
        bytes_ += bytes;
    }

    // Drops every entry `drop(key, value)` is true for.
    template <typename Drop>
    void erase_if(Drop drop) {
        for (size_t i = entries_.size(); i-- > 0;)
            if (drop(entries_[i].key, *entries_[i].value)) {
                bytes_ -= entries_[i].bytes;
                entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(i));
            }
    }

    bool contains(const std::string& key) const {
        for (const Entry& e : entries_)
            if (e.key == key) return true;
        return false;
    }
    bool holds(const Value* value) const {
        for (const Entry& e : entries_)
            if (e.value.get() == value) return true;
        return false;
    }
    size_t size() const { return entries_.size(); }
    size_t bytes() const { return bytes_; }

private:
    struct Entry {
        std::string key;
        std::shared_ptr<const Value> value;
        size_t bytes;
    };
    size_t max_entries_, max_bytes_;
    size_t bytes_ = 0;
    std::vector<Entry> entries_;  // the most recently used first
};

}  // namespace preview

#endif
