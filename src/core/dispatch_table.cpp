// Dispatch table storage.
#include "core/dispatch_table.h"

#include "core/action_queue.h"
#include "engine/base/assert.h"

#include <utility>

namespace skv {

// Builds actions and keeps the map from action name to handler. MakeAction copies the name's text
// into the action, and Add and Replace use the same text as the key, so Find can lead from a
// queued action to its row.
ActionToTake MakeAction(ActionName name, std::optional<std::string> parameter,
                        std::optional<std::string> parameter1,
                        std::optional<std::string> paramater2) {
    ActionToTake a;
    a.ActionName = std::string(name.Text);
    a.Parameter = std::move(parameter);
    a.Parameter1 = std::move(parameter1);
    a.Paramater2 = std::move(paramater2);
    return a;
}

void DispatchTable::Add(ActionName name, ActionHandler handler) {
    std::string key(name.Text);
    // Without this check a second row would vanish silently, since emplace keeps the existing one.
    SKV_ASSERT(!rows_.contains(key), "an action name has two rows");
    rows_.emplace(std::move(key), std::move(handler));
}

ActionHandler DispatchTable::Replace(ActionName name, ActionHandler handler) {
    auto it = rows_.find(std::string(name.Text));
    SKV_ASSERT(it != rows_.end(), "no row to replace");
    return std::exchange(it->second, std::move(handler));
}

const ActionHandler* DispatchTable::Find(std::string_view name) const {
    auto it = rows_.find(std::string(name));
    // Points into the map: later Adds do not move the row, and a Replace shows through the
    // pointer.
    return it == rows_.end() ? nullptr : &it->second;
}

std::vector<std::string> DispatchTable::Names() const {
    std::vector<std::string> names;
    names.reserve(rows_.size());
    for (const auto& [name, handler] : rows_) names.push_back(name);
    return names;
}

} // namespace skv
