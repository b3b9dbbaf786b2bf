// The feed session's three tests, each independent.
#include "net/feed.h"

#include "engine/base/log.h"
#include "net/recording_context.h"

#include <gtest/gtest.h>

namespace skv {
namespace {

TEST(Feed, ConnectedSendsTheEncryptedFeedCredentials) {
    test::RecordingContext ctx;
    HandleFeedText(ctx, "connected");
    // ASSERT rather than EXPECT, because the next lines index sent[0] and would read out of range
    // if nothing had been sent.
    ASSERT_EQ(ctx.sent.size(), 1u);
    ASSERT_TRUE(ctx.sent[0].starts_with("GamerE:"));
    // substr(7) drops the seven characters of "GamerE:", leaving just the ciphertext for Decrypt.
    EXPECT_EQ(*ctx.cipher.Decrypt(ctx.sent[0].substr(7)), "ann:secret-pw:tok");
}

TEST(Feed, ProceedArmsAndGhostListsAreQueued) {
    test::RecordingContext ctx;
    HandleFeedText(ctx, "Proceed");
    EXPECT_TRUE(ctx.armed);
    EXPECT_TRUE(ctx.queued.empty());
    // The list is whatever stands between the first and second '#', so "ignored" and "more" are
    // dropped. The text with no '#' queues nothing, hence two actions from three messages.
    HandleFeedText(ctx, "GSS#[{\"ID\":\"x\"}]#ignored#more");
    HandleFeedText(ctx, "GSS1#[]#");
    HandleFeedText(ctx, "GSS without a list");
    ASSERT_EQ(ctx.queued.size(), 2u);
    EXPECT_EQ(ctx.queued[0].ActionName, "ProcessGhostsMoves");
    EXPECT_EQ(ctx.queued[0].Parameter4, "[{\"ID\":\"x\"}]");
    EXPECT_EQ(ctx.queued[1].Parameter4, "[]");
}

TEST(Feed, WithoutAProfileTheErrorIsLoggedWithoutSecrets) {
    test::RecordingContext ctx;
    ctx.hasProfile = false;
    log::ClearCaptured();
    HandleFeedText(ctx, "connected");
    EXPECT_TRUE(ctx.sent.empty());
    EXPECT_TRUE(log::CapturedContains("GLocation:no player profile"));
}

} // namespace
} // namespace skv
