// The stand-in host's "mex" side: the error call, and calling an entry point
// with the host's frame for the error exit of the current mode.
#include <algorithm>
#include <csetjmp>

#include "standin/StandinExit.h"

extern "C" {

// Never returns: ends the module's call the way the current mode's host does.
[[noreturn]] VELMORA_STANDIN_API void mexErrMsgTxt(const char* message) {
    velmora::standin::detail::checkHostThread("mexErrMsgTxt");
    velmora::standin::detail::exitCall(message);
}

}  // extern "C"

namespace velmora {
namespace standin {
namespace {

struct Invocation {
    EntryPoint entry;
    int outputCount;
    mxArray** outputs;
    int inputCount;
    const mxArray** inputs;
    CallEnd end;
    std::string otherMessage;
};

// The entry point under a C++ handler: the Throw exit's HostError, and
// anything else the module lets escape, which a real host would not survive.
void invoke(void* context) {
    Invocation& call = *static_cast<Invocation*>(context);
    try {
        call.entry(call.outputCount, call.outputs, call.inputCount, call.inputs);
        call.end = CallEnd::Returned;
    } catch (const HostError&) {
        call.end = CallEnd::HostError;
    } catch (const std::exception& error) {
        call.end = CallEnd::OtherException;
        call.otherMessage = error.what();
    } catch (...) {
        call.end = CallEnd::OtherException;
    }
}

// The LongJump exit returns here, into the frame that called setjmp; the
// frame holds nothing with a destructor.
__attribute__((noinline)) CallEnd invokeWithJumpTarget(detail::ActiveCall& active, Invocation& call) {
    std::jmp_buf target;
    active.jumpTarget = &target;
    if (setjmp(target) != 0) return CallEnd::HostError;
    invoke(&call);
    return call.end;
}

CallEnd invokeInMode(detail::ActiveCall& active, Invocation& call) {
    switch (active.mode) {
        case ExitMode::Throw: invoke(&call); return call.end;
        case ExitMode::LongJump: return invokeWithJumpTarget(active, call);
        case ExitMode::SehUnwind:
#if defined(_WIN32)
            return velmora_standin_seh_call(&invoke, &call) != 0 ? CallEnd::HostError : call.end;
#else
            break;
#endif
    }
    throw std::logic_error("exit mode not available here");
}

}  // namespace

CallResult callEntry(EntryPoint entry, int outputCount, const std::vector<const mxArray*>& inputs) {
    std::vector<mxArray*> slots(outputCount > 1 ? static_cast<std::size_t>(outputCount) : 1, nullptr);
    std::vector<const mxArray*> arguments(inputs);
    Invocation call{entry, outputCount, slots.data(), static_cast<int>(arguments.size()), arguments.data(),
                    CallEnd::Returned, {}};
    detail::ActiveCall active{exitMode(), nullptr, {}, {}, nullptr, {}};
    detail::beginCall(active);
    const CallEnd end = invokeInMode(active, call);
    detail::endCall(active);

    CallResult result{end, {}, {}, 0};
    if (end == CallEnd::HostError) {
        // As a host does: what the module made during a failed call is gone.
        result.message = active.message;
        for (mxArray* array : active.created) ArrayDeleter()(array);
        result.discardedArrays = active.created.size();
        for (mxArray*& slot : slots) slot = nullptr;
    } else if (end == CallEnd::OtherException) {
        result.message = call.otherMessage;
    } else {
        // As a host does: an array the module made but did not return is
        // the host's to destroy when the call ends.
        for (mxArray* array : active.created) {
            if (std::find(slots.begin(), slots.end(), array) == slots.end()) {
                ArrayDeleter()(array);
                ++result.discardedArrays;
            }
        }
    }
    for (mxArray* slot : slots) result.outputs.emplace_back(slot);
    return result;
}

}  // namespace standin
}  // namespace velmora
