// The table from ActionName to handler. Each subsystem adds its own rows; the
// game's assembly (game/setup.cpp) calls them. A name with no row is consumed
// and ignored.
#pragma once

#include "core/action_to_take.h"
#include "net/action_names.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace skv {

class Connection;

using ActionHandler = std::function<void(Connection&, const ActionToTake&)>;

class DispatchTable {
public:
    void Add(ActionName name, ActionHandler handler);
    // Swaps a row's handler, returning the old one (tests observe a row this way).
    ActionHandler Replace(ActionName name, ActionHandler handler);
    const ActionHandler* Find(std::string_view name) const;
    size_t Count() const { return rows_.size(); }
    // The names that have a row, in no particular order.
    std::vector<std::string> Names() const;

private:
    std::unordered_map<std::string, ActionHandler> rows_;
};

} // namespace skv
