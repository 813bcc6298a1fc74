// The choice of path: the last of the table that runs here, unless
// VELMORA_PATH names one that runs here; any other value is ignored. A
// dispatch that silently fell back to the scalar path would otherwise pass
// every table, as every path gives the same bits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Environment.h"
#include "warp/paths/WarpPaths.h"

namespace velmora::test {
namespace {

TEST(PathDispatch, TakesTheNamedPathWhenItRunsHereElseTheLastThatRuns) {
    std::string expectedDefault = "scalar";
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    if (findPath("avx2") != nullptr && __builtin_cpu_supports("avx2")) expectedDefault = "avx2";
    if (findPath("avx512") != nullptr && __builtin_cpu_supports("avx512f") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq")) {
        expectedDefault = "avx512";
    }
#elif (defined(__GNUC__) || defined(__clang__)) && defined(__aarch64__)
    expectedDefault = "neon";
#endif
    struct Case {
        const char* value;  // VELMORA_PATH, or nullptr for unset
        std::string expected;
    };
    std::vector<Case> cases = {{nullptr, expectedDefault}, {"", expectedDefault},
                               {"fastest", expectedDefault}, {"AVX2", expectedDefault},
                               {"scalar", "scalar"}};
    for (std::size_t i = 0; i < kWarpPathCount; ++i) {
        const WarpPath& path = kWarpPaths[i];
        cases.push_back({path.name, path.runsHere() ? path.name : expectedDefault});
    }
    // A name of another target's table (x86-64 has no NEON, ARM no AVX2): ignored.
    cases.push_back({findPath("neon") != nullptr ? "avx2" : "neon", expectedDefault});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
        setVariable("VELMORA_PATH", c.value);
        EXPECT_EQ(choosePath().name, c.expected);
    }
    setVariable("VELMORA_PATH", nullptr);
    // Decided once: the same path whatever the variable says later.
    const WarpPath& first = dispatchedPath();
    setVariable("VELMORA_PATH", "scalar");
    EXPECT_EQ(&dispatchedPath(), &first);
    setVariable("VELMORA_PATH", nullptr);
}

}  // namespace
}  // namespace velmora::test
