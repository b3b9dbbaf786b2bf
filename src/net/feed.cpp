// Feed-session message handling.
#include "net/feed.h"

#include "engine/base/log.h"
#include "net/action_names.h"
#include "net/outbound.h"

namespace skv {

// The three prefix tests are independent ifs. A std::exception thrown by one step, such as a
// failure to build or encrypt the credentials, is logged here and skips the steps after it.
void HandleFeedText(FeedContext& context, std::string_view text) {
    try {
        if (text.starts_with("connected"))
            context.SendText(outbound::GamerE(context.Encrypt(context.FeedCredentials())));
        if (text.starts_with("Proceed")) context.ArmGhostProcessing();
        if (text.starts_with("GSS")) {
            const auto list = GhostListOf(text);
            if (!list) return; // a ghost list message without "#" carries nothing
            // The list is only queued as an action here, not processed on the calling thread.
            InboundAction action;
            action.ActionName = std::string(actions::ProcessGhostsMoves.Text);
            action.Parameter4 = GhostListText(*list);
            context.Queue(std::move(action));
        }
    } catch (const std::exception& e) {
        SKV_LOG_ERROR("GLocation:{}", e.what());
    }
}

} // namespace skv
