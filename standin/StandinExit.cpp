// The host's error exit in its three modes, and the record of the call in
// progress. Part of the "mx" library, which the "mex" one builds on, so that a
// failing array creation leaves the call exactly as mexErrMsgTxt does.
#include "standin/StandinExit.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace velmora {
namespace standin {
namespace {

ExitMode currentMode = ExitMode::Throw;
detail::ActiveCall* activeCall = nullptr;

}  // namespace

const std::vector<ExitMode>& exitModes() {
#if defined(_WIN32)
    static const std::vector<ExitMode> modes = {ExitMode::Throw, ExitMode::LongJump, ExitMode::SehUnwind};
#else
    static const std::vector<ExitMode> modes = {ExitMode::Throw, ExitMode::LongJump};
#endif
    return modes;
}

const char* exitModeName(ExitMode mode) {
    switch (mode) {
        case ExitMode::Throw: return "throw";
        case ExitMode::LongJump: return "longjmp";
        case ExitMode::SehUnwind: return "seh";
    }
    return "unknown";
}

void setExitMode(ExitMode mode) {
    for (ExitMode offered : exitModes()) {
        if (offered == mode) {
            currentMode = mode;
            return;
        }
    }
    throw std::invalid_argument(std::string("exit mode not available here: ") + exitModeName(mode));
}

ExitMode exitMode() { return currentMode; }

namespace detail {

void beginCall(ActiveCall& call) {
    call.host = std::this_thread::get_id();
    call.outer = activeCall;
    activeCall = &call;
}

void endCall(ActiveCall& call) { activeCall = call.outer; }

void checkHostThread(const char* function) {
    const ActiveCall* call = activeCall;
    if (call == nullptr || call->host == std::this_thread::get_id()) return;
    std::fprintf(stderr, "stand-in host: %s called from a thread other than the host's\n", function);
    std::fflush(stderr);
    std::abort();
}

void noteCreated(mxArray* array) {
    if (activeCall != nullptr) activeCall->created.push_back(array);
}

// No object with a destructor may live in this frame: the LongJump and
// SehUnwind exits leave it without running one.
void exitCall(const char* message) {
    ActiveCall* call = activeCall;
    if (call == nullptr) throw HostError(message != nullptr ? message : "");
    call->message = message != nullptr ? message : "";
    switch (call->mode) {
        case ExitMode::Throw: break;
        case ExitMode::LongJump: std::longjmp(*call->jumpTarget, 1);
        case ExitMode::SehUnwind:
#if defined(_WIN32)
            RaiseException(kSehExitCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
#endif
            break;
    }
    throw HostError(call->message);
}

}  // namespace detail
}  // namespace standin
}  // namespace velmora
