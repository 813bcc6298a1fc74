// The stand-in host's "mex" side: the error call and calling an entry point.
#include "standin/StandinHost.h"

extern "C" {

// Never returns: ends the module's call by throwing, so the module's stack
// unwinds as it does in the real hosts.
[[noreturn]] VELMORA_STANDIN_API void mexErrMsgTxt(const char* message) {
    throw velmora::standin::HostError(message != nullptr ? message : "");
}

}  // extern "C"

namespace velmora {
namespace standin {

CallResult callEntry(EntryPoint entry, int outputCount, const std::vector<const mxArray*>& inputs) {
    std::vector<mxArray*> slots(outputCount > 1 ? static_cast<std::size_t>(outputCount) : 1, nullptr);
    std::vector<const mxArray*> arguments(inputs);
    CallResult result{CallEnd::Returned, {}, {}};
    try {
        entry(outputCount, slots.data(), static_cast<int>(arguments.size()), arguments.data());
    } catch (const HostError& error) {
        result.end = CallEnd::HostError;
        result.message = error.what();
    } catch (const std::exception& error) {
        result.end = CallEnd::OtherException;
        result.message = error.what();
    } catch (...) {
        result.end = CallEnd::OtherException;
    }
    for (mxArray* slot : slots) result.outputs.emplace_back(slot);
    return result;
}

}  // namespace standin
}  // namespace velmora
