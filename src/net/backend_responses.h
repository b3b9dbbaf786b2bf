// The common handling of backend answers that change the profile:
// appending the items or messages the backend returns (never the ones the
// client sent) and deleting messages by id, each followed by writing the whole
// profile. On failure, or an answer that does not read, nothing changes.
#pragma once

#include "model/gamer_info.h"
#include "net/backend_client.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace skv {

// AddBaits, AddBoosters, AddBottles: the answer is an array of T, appended to
// `list` of `profile` in the order received. Returns whether the profile
// changed (the caller then refreshes the panel that shows the list); an empty
// array changes nothing and writes nothing.
template <typename T>
bool AppendReturnedItems(std::string_view endpoint, const BackendResponse& response,
                         SkelvoraGamerProfile& profile, std::vector<T> SkelvoraGamerProfile::*list,
                         GamerInfo* files) {
    if (!response.Success) return false;
    auto items = ParseBackendBody<std::vector<T>>(endpoint, response);
    if (items.IsError() || items->empty()) return false;
    auto& target = profile.*list;
    target.insert(target.end(), items->begin(), items->end());
    if (files) files->SaveRegisteredUser(profile);
    return true;
}

// AddBattle: the answer is one record, appended likewise.
template <typename T>
bool AppendReturnedItem(std::string_view endpoint, const BackendResponse& response,
                        SkelvoraGamerProfile& profile, std::vector<T> SkelvoraGamerProfile::*list,
                        GamerInfo* files) {
    if (!response.Success) return false;
    auto item = ParseBackendBody<T>(endpoint, response);
    if (item.IsError()) return false;
    (profile.*list).push_back(std::move(item.Value()));
    if (files) files->SaveRegisteredUser(profile);
    return true;
}

// AddIncomingMessage, AddOutgoingMessage: the stored entry (with its id) is
// appended and the profile written, both under `lockInOutMsgs`.
template <typename M>
bool AppendReturnedMessage(std::string_view endpoint, const BackendResponse& response,
                           SkelvoraGamerProfile& profile,
                           std::vector<M> SkelvoraGamerProfile::*list, GamerInfo* files,
                           std::mutex& lockInOutMsgs) {
    if (!response.Success) return false;
    auto message = ParseBackendBody<M>(endpoint, response);
    if (message.IsError()) return false;
    std::lock_guard lock(lockInOutMsgs);
    (profile.*list).push_back(std::move(message.Value()));
    if (files) files->SaveRegisteredUser(profile);
    return true;
}

// DeleteIncoming, DeleteOutgoing: on success every entry whose id (`idField`)
// is one of `sentIds` goes, under `lockInOutMsgs`, then the profile is
// written. Returns how many entries went.
template <typename M>
size_t DeleteSentMessages(const BackendResponse& response, SkelvoraGamerProfile& profile,
                          std::vector<M> SkelvoraGamerProfile::*list, std::int32_t M::*idField,
                          const std::vector<std::int32_t>& sentIds, GamerInfo* files,
                          std::mutex& lockInOutMsgs) {
    if (!response.Success) return 0;
    std::lock_guard lock(lockInOutMsgs);
    const size_t removed = std::erase_if(profile.*list, [&](const M& m) {
        return std::find(sentIds.begin(), sentIds.end(), m.*idField) != sentIds.end();
    });
    if (files) files->SaveRegisteredUser(profile);
    return removed;
}

} // namespace skv
