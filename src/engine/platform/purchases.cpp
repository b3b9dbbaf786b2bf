// The scripted store and the desktop's sandbox store with its purchase sheet.
#include "engine/platform/purchases.h"

#include "engine/app/engine.h"
#include "engine/base/log.h"
#include "engine/platform/sandbox_overlay.h"
#include "engine/scene/scene.h"

#include <algorithm>
#include <array>
#include <utility>

namespace skv {

namespace {
// Runs a store's purchase flow as a small state machine and, on the desktop, drives it from a
// sheet over the scene. Initialize only records the request; AnswerInitialization reports the
// outcome and delivers unconfirmed purchases again. One purchase can be in progress at a time,
// from InitiatePurchase until Confirm, Cancel or Fail. A delivered id waits in pending_ until
// ConfirmPendingPurchase moves it to consumed_. The sandbox's hooks merely set a flag, and its
// per-frame Step builds or destroys the sheet to match.
constexpr std::array kInitReasons = {
    std::pair{InitializationFailureReason::PurchasingUnavailable, "PurchasingUnavailable"},
    std::pair{InitializationFailureReason::NoProductsAvailable, "NoProductsAvailable"},
    std::pair{InitializationFailureReason::AppNotKnown, "AppNotKnown"}};
// Both directions of the name lookup read this table, so a new reason needs a row here or it comes
// out as Unknown.
constexpr std::array kPurchaseReasons = {
    std::pair{PurchaseFailureReason::PurchasingUnavailable, "PurchasingUnavailable"},
    std::pair{PurchaseFailureReason::ExistingPurchasePending, "ExistingPurchasePending"},
    std::pair{PurchaseFailureReason::ProductUnavailable, "ProductUnavailable"},
    std::pair{PurchaseFailureReason::SignatureInvalid, "SignatureInvalid"},
    std::pair{PurchaseFailureReason::UserCancelled, "UserCancelled"},
    std::pair{PurchaseFailureReason::PaymentDeclined, "PaymentDeclined"},
    std::pair{PurchaseFailureReason::DuplicateTransaction, "DuplicateTransaction"},
    std::pair{PurchaseFailureReason::Unknown, "Unknown"}};
} // namespace

std::string_view ReasonName(InitializationFailureReason reason) {
    for (const auto& [r, name] : kInitReasons)
        if (r == reason) return name;
    return "Unknown";
}

std::string_view ReasonName(PurchaseFailureReason reason) {
    for (const auto& [r, name] : kPurchaseReasons)
        if (r == reason) return name;
    return "Unknown";
}

PurchaseFailureReason PurchaseFailureFromName(std::string_view name) {
    // The match is exact, including case.
    for (const auto& [r, n] : kPurchaseReasons)
        if (n == name) return r;
    return PurchaseFailureReason::Unknown;
}

void ScriptedPurchaseService::Initialize(std::vector<ProductDefinition> products,
                                         PurchaseListener* listener) {
    products_ = std::move(products);
    listener_ = listener;
    initAsked_ = true;
}

void ScriptedPurchaseService::AnswerInitialization() {
    if (!initAsked_) return;
    // Each request gets one answer. Clearing the flag before the callbacks lets a listener call
    // Initialize again from inside one without losing the new request.
    initAsked_ = false;
    if (FailInitialization) {
        initialized_ = false;
        if (listener_) listener_->OnInitializeFailed(*FailInitialization);
        return;
    }
    // Set before the callback, so that FindProduct already works inside OnInitialized.
    initialized_ = true;
    // The redelivery below walks a copy because ProcessPurchase may confirm at once, which erases
    // from pending_. The listener is tested again on each pass since a callback may remove it.
    if (listener_) listener_->OnInitialized();
    // Purchases the game never confirmed come again.
    for (const std::string& id : std::vector<std::string>(pending_))
        if (listener_) listener_->ProcessPurchase(id);
}

std::optional<Product> ScriptedPurchaseService::FindProduct(const std::string& id) const {
    // Until initialisation has succeeded no product is known, so a purchase started too early
    // fails as ProductUnavailable.
    if (!initialized_) return std::nullopt;
    for (const ProductDefinition& p : products_)
        if (p.Id == id)
            return Product{p.Id, std::find(unavailable_.begin(), unavailable_.end(), id) ==
                                     unavailable_.end()};
    return std::nullopt;
}

void ScriptedPurchaseService::SetAvailable(const std::string& id, bool available) {
    // Erasing first keeps an id in the list at most once, however often it is made unavailable.
    std::erase(unavailable_, id);
    if (!available) unavailable_.push_back(id);
}

void ScriptedPurchaseService::InitiatePurchase(const std::string& id) {
    // Counts attempts, including those refused below.
    ++started_;
    const auto product = FindProduct(id);
    PurchaseListener* listener = listener_;
    // The checks go from the purchase under way to the product and then to FailNext. A refusal by
    // an earlier check leaves FailNext set for a later attempt.
    if (inProgress_) {
        if (listener)
            listener->OnPurchaseFailed(id, PurchaseFailureReason::ExistingPurchasePending);
        return;
    }
    if (!product || !product->AvailableToPurchase) {
        if (listener) listener->OnPurchaseFailed(id, PurchaseFailureReason::ProductUnavailable);
        return;
    }
    if (FailNext) {
        // Emptied before the callback, so a retry from OnPurchaseFailed does not meet the same
        // failure again.
        const auto reason = *std::exchange(FailNext, std::nullopt);
        if (listener) listener->OnPurchaseFailed(id, reason);
        return;
    }
    inProgress_ = id;
    PurchaseStarted(id);
}

bool ScriptedPurchaseService::Confirm() {
    if (!inProgress_) return false;
    // The purchase is taken out, and PurchaseEnded called, before the listener hears of it. A
    // listener can then start the next purchase from its callback, and the sheet that purchase
    // asks for is not cancelled afterwards.
    const std::string id = *std::exchange(inProgress_, std::nullopt);
    PurchaseEnded();
    Deliver(id);
    return true;
}

bool ScriptedPurchaseService::Cancel() { return Fail(PurchaseFailureReason::UserCancelled); }

bool ScriptedPurchaseService::Fail(PurchaseFailureReason reason) {
    if (!inProgress_) return false;
    const std::string id = *std::exchange(inProgress_, std::nullopt);
    PurchaseEnded();
    if (listener_) listener_->OnPurchaseFailed(id, reason);
    return true;
}

void ScriptedPurchaseService::Deliver(const std::string& id) {
    // Recorded before the callback, so a ConfirmPendingPurchase made inside ProcessPurchase finds
    // it. Without a listener the id just waits for the next initialisation. An id delivered twice
    // is stored twice and needs two confirmations.
    pending_.push_back(id);
    if (listener_) listener_->ProcessPurchase(id);
}

void ScriptedPurchaseService::ConfirmPendingPurchase(const std::string& id) {
    const auto it = std::find(pending_.begin(), pending_.end(), id);
    // An id that is not pending is ignored, so confirming once too often changes nothing.
    if (it == pending_.end()) return;
    pending_.erase(it);
    consumed_.push_back(id);
}

void ScriptedPurchaseService::RemoveListener(PurchaseListener* listener) {
    // A listener that has already been replaced can still sign off without cutting off its
    // successor.
    if (listener_ == listener) listener_ = nullptr;
}

void SandboxPurchaseService::InstallInto(Services& services) {
    services_ = &services;
    // The callback holds this object's address, so the service must live as long as the dispatcher
    // can run. A second call would add a second Step per frame.
    services.FrameDispatchers.push_back([this] { Step(); });
}

void SandboxPurchaseService::Initialize(std::vector<ProductDefinition> products,
                                        PurchaseListener* listener) {
    ScriptedPurchaseService::Initialize(std::move(products), listener);
    // Left to Step, so the listener is not called back from inside its own Initialize call.
    answerInitNextFrame_ = true;
}

void SandboxPurchaseService::PurchaseStarted(const std::string& id) {
    SKV_LOG_INFO("sandbox store: purchase of {} asks the player", id);
    sheetWanted_ = true;
}

void SandboxPurchaseService::PurchaseEnded() { sheetWanted_ = false; }

void SandboxPurchaseService::Step() {
    if (answerInitNextFrame_) {
        // Cleared first, so an Initialize made from the callback is answered on a later frame.
        // This part runs even while there is no current scene.
        answerInitNextFrame_ = false;
        AnswerInitialization();
    }
    Scene* scene = services_ && services_->Scenes ? services_->Scenes->Current() : nullptr;
    if (!scene) return;
    GameObject* sheet = scene->Root().FindChildOrNull(kSheetName);
    // A sheet already on its way out counts as gone: it is not destroyed twice, and a new purchase
    // gets a fresh one.
    if (sheet && sheet->IsPendingDestroy()) sheet = nullptr;
    // The sheet is looked up in the current scene each frame, so a scene change during a purchase
    // brings it up again in the new scene.
    if (sheetWanted_ && !sheet) BuildSheet();
    if (!sheetWanted_ && sheet) scene->Destroy(*sheet);
}

void SandboxPurchaseService::BuildSheet() {
    Scene& scene = *services_->Scenes->Current();
    using overlay::Place;
    GameObject& root = overlay::Panel(scene, nullptr, kSheetName, {}, {0, 0, 0, 0.6f});
    GameObject& sheet =
        overlay::Panel(scene, &root, "Sheet", {0, 0.58f, 1, 1}, {0.95f, 0.95f, 0.97f, 1});
    const Color ink{0.1f, 0.1f, 0.15f, 1};
    overlay::Label(scene, sheet, "Title", {0, 0.04f, 1, 0.2f}, "Skelvora Store", 30, ink, true);
    overlay::Label(scene, sheet, "Product", {0, 0.22f, 1, 0.38f}, InProgress().value_or(""), 26,
                   ink);
    overlay::Label(scene, sheet, "Note", {0.05f, 0.4f, 0.95f, 0.56f},
                   "Sandbox: confirming takes no payment", 20, {0.35f, 0.35f, 0.45f, 1});
    // The buttons only answer the purchase. The sheet itself goes in a later Step, once
    // PurchaseEnded has cleared sheetWanted_.
    overlay::PressButton(scene, sheet, "Confirm", {0.08f, 0.62f, 0.92f, 0.78f}, "Confirm",
                         {0.16f, 0.45f, 0.95f, 1}, [this] { Confirm(); });
    overlay::PressButton(
        scene, sheet, "Cancel", {0.08f, 0.81f, 0.92f, 0.95f}, "Cancel", {0.55f, 0.55f, 0.62f, 1},
        [this] { Cancel(); }, true);
}

} // namespace skv
