// The ghost-location feed session's messages: "connected" asks for the
// credentials, "Proceed" arms ghost processing, "GSS#<list>#" carries one
// ghost list for the main thread. All three tests run on every message.
#pragma once

#include "net/inbound.h"

#include <string>
#include <string_view>

namespace skv {

class FeedContext {
public:
    virtual ~FeedContext() = default;
    virtual void SendText(const std::string& text) = 0;
    // The plain feed credentials line (never logged); throws ProtocolError
    // without a profile.
    virtual std::string FeedCredentials() = 0;
    // Throws ProtocolError without a cipher.
    virtual std::string Encrypt(const std::string& plainText) = 0;
    virtual void ArmGhostProcessing() = 0;
    virtual void Queue(InboundAction action) = 0;
};

// Errors are logged as "GLocation:" + message and end the handling.
void HandleFeedText(FeedContext& context, std::string_view text);

} // namespace skv
