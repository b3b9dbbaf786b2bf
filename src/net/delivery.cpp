// The delivery lists and their checks.
#include "net/delivery.h"

namespace skv {

namespace {
// Redeliver calls a record sits out before it is sent again: three calls raise Tick from 0 to 3,
// and the fourth sends.
constexpr int32_t kWaitingTicks = 3;
} // namespace

// The position is taken before the push, so it is the index the record is about to get. The order
// id must be copied into the index before it is moved into the record.
void ServerOutgoings::Track(std::string orderId, std::string message, ConnectionType type) {
    std::lock_guard guard(lock_);
    const size_t position = records_.size();
    byOrderId_[orderId].push_back(position);
    GamerServerCommunicationOutgoing record;
    record.OrderId = std::move(orderId);
    record.Message = std::move(message);
    record.ConnectionType = type;
    records_.push_back(std::move(record));
    pending_.insert(position);
}

// When one id names two records, the first receipt marks the earlier one and the second receipt
// the later. A further receipt still returns true but changes nothing, as erasing an absent
// position has no effect.
bool ServerOutgoings::Acknowledge(std::string_view orderId) {
    std::lock_guard guard(lock_);
    auto it = byOrderId_.find(std::string(orderId));
    if (it == byOrderId_.end() || it->second.empty()) return false;
    size_t position = it->second.front();
    for (size_t p : it->second)
        if (!records_[p].ServerReceived) {
            position = p;
            break;
        }
    records_[position].ServerReceived = true;
    pending_.erase(position);
    return true;
}

// Erasing shifts the records behind the gap, so stored positions would point at the wrong ones
// without Reindex: if record 0 goes, record 1 becomes record 0.
void ServerOutgoings::PurgeGhostHits() {
    std::lock_guard guard(lock_);
    std::erase_if(records_, [](const auto& r) { return r.Message.starts_with("GhostHit"); });
    Reindex();
}

// Rebuilds both indexes from the records. The caller must already hold lock_, which is not
// recursive, so this cannot take it itself.
void ServerOutgoings::Reindex() {
    byOrderId_.clear();
    pending_.clear();
    for (size_t i = 0; i < records_.size(); ++i) {
        byOrderId_[records_[i].OrderId].push_back(i);
        if (!records_[i].ServerReceived) pending_.insert(i);
    }
}

// Channels are called with lock_ held, so they must not call back into this list or take the same
// mutex. The set is ordered, so messages go out in list order.
void ServerOutgoings::Redeliver(const RedeliveryChannels& channels) {
    std::lock_guard guard(lock_);
    for (size_t position : pending_) {
        auto& record = records_[position];
        // Tick stays at the limit once reached, so an overdue record is sent at every later call
        // until it is acknowledged.
        if (record.Tick < kWaitingTicks) {
            ++record.Tick;
            continue;
        }
        if (record.ConnectionType == ConnectionType::TCP) {
            if (channels.SendTcp) channels.SendTcp(record.Message);
        } else if (channels.SendUdpToServer) {
            // The result is ignored: the record stays pending either way and is tried again at the
            // next call.
            channels.SendUdpToServer(record.Message);
        }
    }
}

// Includes acknowledged records, which stay in the list until PurgeGhostHits drops them.
size_t ServerOutgoings::Count() const {
    std::lock_guard guard(lock_);
    return records_.size();
}

size_t ServerOutgoings::PendingCount() const {
    std::lock_guard guard(lock_);
    return pending_.size();
}

std::vector<GamerServerCommunicationOutgoing> ServerOutgoings::Snapshot() const {
    std::lock_guard guard(lock_);
    return {records_.begin(), records_.end()};
}

void ServerIncomings::Remember(std::string serverMessage, std::string response) {
    std::lock_guard guard(lock_);
    answers_.try_emplace(std::move(serverMessage), std::move(response));
}

// The transparent hash lets a string_view be looked up without building a string. The answer is
// returned as a copy, so it stays valid after the lock is released.
std::optional<std::string> ServerIncomings::AnswerFor(std::string_view serverMessage) const {
    std::lock_guard guard(lock_);
    auto it = answers_.find(serverMessage);
    if (it == answers_.end()) return std::nullopt;
    return it->second;
}

size_t ServerIncomings::Count() const {
    std::lock_guard guard(lock_);
    return answers_.size();
}

// For a repeated order id try_emplace keeps the earlier position, so the index points at the first
// such record.
void PeerOutgoings::Track(GamerToGamerCommunicationOutgoing record) {
    std::lock_guard guard(lock_);
    firstByOrderId_.try_emplace(record.OrderId, records_.size());
    records_.push_back(std::move(record));
}

bool PeerOutgoings::Acknowledge(std::string_view orderId) {
    std::lock_guard guard(lock_);
    auto it = firstByOrderId_.find(std::string(orderId));
    if (it == firstByOrderId_.end()) return false;
    records_[it->second].XGamerReceived = true;
    return true;
}

// Positions shift after the erase, and another record may now be the first with its order id, so
// the index is rebuilt.
void PeerOutgoings::RemoveFor(std::string_view peerName) {
    std::lock_guard guard(lock_);
    std::erase_if(records_, [peerName](const auto& r) { return r.ToGamer == peerName; });
    Reindex();
}

void PeerOutgoings::Reindex() {
    firstByOrderId_.clear();
    for (size_t i = 0; i < records_.size(); ++i)
        firstByOrderId_.try_emplace(records_[i].OrderId, i);
}

// Runs the channel under lock_, as ServerOutgoings::Redeliver does, but without any waiting ticks.
void PeerOutgoings::Redeliver(const RedeliveryChannels& channels) {
    std::lock_guard guard(lock_);
    if (!channels.SendToPeer) return;
    for (const auto& record : records_) {
        if (!record.XGamerReceived) channels.SendToPeer(record.UDPMessage, record.IPEndPoint);
    }
}

bool PeerOutgoings::Empty() const {
    std::lock_guard guard(lock_);
    return records_.empty();
}

size_t PeerOutgoings::Count() const {
    std::lock_guard guard(lock_);
    return records_.size();
}

std::vector<GamerToGamerCommunicationOutgoing> PeerOutgoings::Snapshot() const {
    std::lock_guard guard(lock_);
    return {records_.begin(), records_.end()};
}

// Memory is checked first and on the whole text, so a repeated server message is answered before
// any receipt is considered. sendTcp must be callable, as it is not tested for being empty.
DeliveryCheck CheckDelivery(DeliveryLists& lists, std::string_view text,
                            const std::function<void(const std::string&)>& sendTcp) {
    if (auto answer = lists.gamerServerCommunicationIncomings.AnswerFor(text)) {
        sendTcp(*answer);
        return DeliveryCheck::AnsweredFromMemory;
    }
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return DeliveryCheck::Unhandled;
    std::string_view candidate = text.substr(colon + 1);
    // Keeps what lies between the first and second colon: "Received:42:x" gives "42". Without a
    // second colon, the rest of the text is taken.
    candidate = candidate.substr(0, candidate.find(':'));
    if (text.starts_with("ReceivedXGamerBreakIce") &&
        !lists.gamerTogamerCommunicationOutgoing.Empty() &&
        lists.gamerTogamerCommunicationOutgoing.Acknowledge(candidate)) {
        return DeliveryCheck::Acknowledged;
    }
    // A "ReceivedXGamerBreakIce" text that matched no peer packet also starts with "Received", so
    // it is tried against the server records here.
    if (text.starts_with("Received") &&
        lists.gamerServerCommunicationOutgoings.Acknowledge(candidate))
        return DeliveryCheck::Acknowledged;
    return DeliveryCheck::Unhandled;
}

} // namespace skv
