// finished(status): a gtest assertion that runWarp wrote the whole result,
// showing how it stopped otherwise.
#pragma once

#include <gtest/gtest.h>

#include "warp/driver/WarpStatus.h"

namespace velmora::test {

inline ::testing::AssertionResult finished(const WarpStatus& status) {
    if (status.ok()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the warp stopped: " << status.reason;
}

}  // namespace velmora::test
