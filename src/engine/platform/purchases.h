// In-app purchases: the game configures its products, starts a purchase and
// hears back once the store has answered. Our own sandbox store shows a
// purchase sheet the player confirms or cancels (no money moves); the scripted
// store answers as a test or a script tells it. Answers arrive on the main
// thread. A delivered purchase stays pending, and is delivered again at the
// next initialisation, until the game confirms it (consumables are then gone).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skv {

struct Services;

enum class InitializationFailureReason { PurchasingUnavailable, NoProductsAvailable, AppNotKnown };
enum class PurchaseFailureReason {
    PurchasingUnavailable,
    ExistingPurchasePending,
    ProductUnavailable,
    SignatureInvalid,
    UserCancelled,
    PaymentDeclined,
    DuplicateTransaction,
    Unknown
};
std::string_view ReasonName(InitializationFailureReason reason);
std::string_view ReasonName(PurchaseFailureReason reason);
// The reason by its name ("UserCancelled"); Unknown for any other text.
PurchaseFailureReason PurchaseFailureFromName(std::string_view name);

struct ProductDefinition {
    std::string Id;
    bool Consumable = true;
};

struct Product {
    std::string Id;
    bool AvailableToPurchase = false;
};

class PurchaseListener {
public:
    virtual ~PurchaseListener() = default;
    virtual void OnInitialized() = 0;
    virtual void OnInitializeFailed(InitializationFailureReason reason) = 0;
    // A purchase to grant; the listener calls ConfirmPendingPurchase once done.
    virtual void ProcessPurchase(const std::string& productId) = 0;
    virtual void OnPurchaseFailed(const std::string& productId, PurchaseFailureReason reason) = 0;
};

class PurchaseService {
public:
    virtual ~PurchaseService() = default;
    // Hooks a per-frame step into the engine (the sandbox's sheet); once.
    virtual void InstallInto(Services& services) { (void)services; }
    // Answers OnInitialized or OnInitializeFailed on a later frame (or
    // when the test says so). The listener replaces any earlier one.
    virtual void Initialize(std::vector<ProductDefinition> products,
                            PurchaseListener* listener) = 0;
    virtual bool IsInitialized() const = 0;
    virtual std::optional<Product> FindProduct(const std::string& id) const = 0;
    // Starts a purchase of a product FindProduct knows and offers.
    virtual void InitiatePurchase(const std::string& id) = 0;
    virtual void ConfirmPendingPurchase(const std::string& id) = 0;
    // The listener is going: nothing more reaches it.
    virtual void RemoveListener(PurchaseListener* listener) = 0;
};

// The store's logic without a face: answers come when a caller (a test, a
// script command, the sandbox's sheet) gives them.
class ScriptedPurchaseService : public PurchaseService {
public:
    void Initialize(std::vector<ProductDefinition> products, PurchaseListener* listener) override;
    bool IsInitialized() const override { return initialized_; }
    std::optional<Product> FindProduct(const std::string& id) const override;
    void InitiatePurchase(const std::string& id) override;
    void ConfirmPendingPurchase(const std::string& id) override;
    void RemoveListener(PurchaseListener* listener) override;

    // What the next initialisation answers: success, or this failure.
    std::optional<InitializationFailureReason> FailInitialization;
    // Answers initialisation now (the sandbox on the next frame).
    void AnswerInitialization();
    bool InitializationAsked() const { return initAsked_; }
    // A product the store has but does not sell now.
    void SetAvailable(const std::string& id, bool available);
    // The next purchase fails at once with this reason.
    std::optional<PurchaseFailureReason> FailNext;

    // The purchase under way (the sheet shows it), if any.
    const std::optional<std::string>& InProgress() const { return inProgress_; }
    // The player's answers to the purchase under way. False: none was.
    bool Confirm();
    bool Cancel();
    bool Fail(PurchaseFailureReason reason);
    // The store hands over a purchase of `id` (any id: restored or foreign
    // purchases), kept pending until confirmed.
    void Deliver(const std::string& id);

    const std::vector<std::string>& Pending() const { return pending_; }
    const std::vector<std::string>& Consumed() const { return consumed_; }
    int PurchasesStarted() const { return started_; }

protected:
    // The sandbox shows its sheet for these.
    virtual void PurchaseStarted(const std::string&) {}
    virtual void PurchaseEnded() {}

private:
    PurchaseListener* listener_ = nullptr;
    std::vector<ProductDefinition> products_;
    std::vector<std::string> unavailable_;
    bool initAsked_ = false;
    bool initialized_ = false;
    std::optional<std::string> inProgress_;
    std::vector<std::string> pending_;
    std::vector<std::string> consumed_;
    int started_ = 0;
};

// The desktop's store: the scripted logic with a sheet over the scene, on
// which the player confirms or cancels the purchase ("Sandbox: no payment").
// Initialisation answers on the next frame.
class SandboxPurchaseService final : public ScriptedPurchaseService {
public:
    void InstallInto(Services& services) override;
    void Initialize(std::vector<ProductDefinition> products, PurchaseListener* listener) override;

    static constexpr const char* kSheetName = "SandboxPurchaseSheet";

private:
    void PurchaseStarted(const std::string& id) override;
    void PurchaseEnded() override;
    void Step();
    void BuildSheet();

    Services* services_ = nullptr;
    bool answerInitNextFrame_ = false;
    bool sheetWanted_ = false;
};

} // namespace skv
