// The action-name catalogue as a list.
#include "net/action_names.h"

#include <algorithm>
#include <array>

namespace skv {

namespace {
#define SKV_LIST_ACTION(name) actions::name,
// The array's length is deduced, so a new catalogue row needs no edit here.
constexpr std::array kAll = {SKV_ACTION_NAMES(SKV_LIST_ACTION)};
#undef SKV_LIST_ACTION
} // namespace

std::span<const ActionName> AllActionNames() { return kAll; }

// Matches exactly, case included; the pointer leads into static kAll and stays valid.
const ActionName* FindActionName(std::string_view text) {
    auto it = std::find_if(kAll.begin(), kAll.end(),
                           [text](const ActionName& n) { return n.Text == text; });
    return it == kAll.end() ? nullptr : &*it;
}

} // namespace skv
