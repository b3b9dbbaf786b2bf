// Dispatch table storage.
#include "core/dispatch_table.h"

#include "core/action_queue.h"
#include "engine/base/assert.h"

#include <utility>

namespace skv {

ActionToTake MakeAction(std::string name, std::optional<std::string> parameter,
                        std::optional<std::string> parameter1,
                        std::optional<std::string> paramater2) {
    ActionToTake a;
    a.ActionName = std::move(name);
    a.Parameter = std::move(parameter);
    a.Parameter1 = std::move(parameter1);
    a.Paramater2 = std::move(paramater2);
    return a;
}

void DispatchTable::Add(std::string name, ActionHandler handler) {
    SKV_ASSERT(!rows_.contains(name), "an action name has two rows");
    rows_.emplace(std::move(name), std::move(handler));
}

ActionHandler DispatchTable::Replace(const std::string& name, ActionHandler handler) {
    auto it = rows_.find(name);
    SKV_ASSERT(it != rows_.end(), "no row to replace");
    return std::exchange(it->second, std::move(handler));
}

const ActionHandler* DispatchTable::Find(std::string_view name) const {
    auto it = rows_.find(std::string(name));
    return it == rows_.end() ? nullptr : &it->second;
}

} // namespace skv
