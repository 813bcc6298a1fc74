// Runs a test program's calls in the stand-in host exit mode named by the
// environment variable VELMORA_EXIT_MODE ("throw", "longjmp" or "seh"; unset:
// throw), so that CTest runs one program once per mode. A name this system
// does not offer ends the program before any test runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "standin/StandinHost.h"

namespace velmora::test {
namespace {

standin::ExitMode modeFromEnvironment() {
    const char* name = std::getenv("VELMORA_EXIT_MODE");
    if (name == nullptr || *name == '\0') return standin::ExitMode::Throw;
    for (standin::ExitMode mode : standin::exitModes()) {
        if (std::strcmp(standin::exitModeName(mode), name) == 0) return mode;
    }
    std::fprintf(stderr, "VELMORA_EXIT_MODE=%s: not an exit mode of this system's stand-in host\n", name);
    std::exit(2);
}

class ExitModeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const standin::ExitMode mode = modeFromEnvironment();
        standin::setExitMode(mode);
        std::printf("stand-in host exit mode: %s\n", standin::exitModeName(mode));
    }
};

const ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new ExitModeEnvironment);

}  // namespace
}  // namespace velmora::test
