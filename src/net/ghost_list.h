// A received ghost list, shared by the places that hold it (the last list
// received, the lists waiting to be applied, the list applied last) instead
// of copied between them: a city's list is thousands of records. It reads
// like a vector; a change to a shared list copies it first.
#pragma once

#include "net/json_locations.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace skv {

class GhostList {
public:
    GhostList() = default;
    GhostList(std::vector<JsonLocations> records)
        : records_(records.empty()
                       ? nullptr
                       : std::make_shared<std::vector<JsonLocations>>(std::move(records))) {}
    GhostList(std::initializer_list<JsonLocations> records)
        : GhostList(std::vector<JsonLocations>(records)) {}

    const std::vector<JsonLocations>& Records() const { return records_ ? *records_ : Empty(); }
    operator const std::vector<JsonLocations>&() const { return Records(); }

    size_t size() const { return Records().size(); }
    bool empty() const { return Records().empty(); }
    std::vector<JsonLocations>::const_iterator begin() const { return Records().begin(); }
    std::vector<JsonLocations>::const_iterator end() const { return Records().end(); }
    const JsonLocations& operator[](size_t index) const { return Records()[index]; }

    void push_back(JsonLocations record) { Own().push_back(std::move(record)); }
    void clear() { records_.reset(); }

private:
    static const std::vector<JsonLocations>& Empty() {
        static const std::vector<JsonLocations> empty;
        return empty;
    }
    std::vector<JsonLocations>& Own() {
        if (!records_)
            records_ = std::make_shared<std::vector<JsonLocations>>();
        else if (records_.use_count() > 1)
            records_ = std::make_shared<std::vector<JsonLocations>>(*records_);
        return *records_;
    }

    std::shared_ptr<std::vector<JsonLocations>> records_;
};

} // namespace skv
