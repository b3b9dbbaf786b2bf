// ErrorOr and the TRY macros.
#include "engine/base/error.h"

#include <gtest/gtest.h>

namespace skv {
namespace {

ErrorOr<int> Half(int v) {
    if (v % 2) return Error::From("odd");
    return v / 2;
}

// An error from the first Half leaves Quarter at the macro; otherwise half receives the value.
ErrorOr<int> Quarter(int v) {
    SKV_TRY_ASSIGN(int half, Half(v));
    return Half(half);
}

TEST(ErrorOr, PropagatesFirstFailure) {
    EXPECT_EQ(Quarter(8).Value(), 2);
    ASSERT_TRUE(Quarter(6).IsError());
    // Half(6) gives 3, then Half(3) fails and its message arrives unchanged.
    EXPECT_EQ(Quarter(6).GetError().Message, "odd");
}

} // namespace
} // namespace skv
