// Between the stand-in's "mx" and "mex" parts (two DLLs on Windows): the
// module call in progress and the host's error exit, which either part may
// take (mexErrMsgTxt, a failing array creation).
#pragma once

#include <csetjmp>
#include <string>
#include <thread>
#include <vector>

#include "standin/StandinHost.h"

namespace velmora {
namespace standin {
namespace detail {

// Kept by callEntry on its stack for the length of one module call.
struct ActiveCall {
    ExitMode mode;
    std::jmp_buf* jumpTarget;       // LongJump: callEntry's frame
    std::string message;            // the text the call ended with
    std::vector<mxArray*> created;  // arrays the module made meanwhile
    ActiveCall* outer;
    std::thread::id host;           // the thread that made the call
};

VELMORA_STANDIN_API void beginCall(ActiveCall& call);
VELMORA_STANDIN_API void endCall(ActiveCall& call);

// Every host function first: while a call is in progress, a call from any
// thread but the one that made it prints `function` and aborts, as a real
// host's interpreter state, touched from a worker, would break in ways no
// test could see.
VELMORA_STANDIN_API void checkHostThread(const char* function);

// Arrays made by mxCreateNumericArray_700 while a call is in progress.
VELMORA_STANDIN_API void noteCreated(mxArray* array);

// Ends the call in progress in its mode, with `message`; throws HostError
// when no call is in progress.
[[noreturn]] VELMORA_STANDIN_API void exitCall(const char* message);

// The code exitCall raises in the SehUnwind mode: customer bit set, as for
// any exception code of an application's own.
constexpr unsigned long kSehExitCode = 0xE0564C4Du;

}  // namespace detail
}  // namespace standin
}  // namespace velmora

#if defined(_WIN32)
// Calls run(context) in a frame whose own SEH handler takes kSehExitCode and
// unwinds to that frame with RtlUnwindEx (StandinSehFrame.cpp, in the "mex"
// part): 0 when run returned, 1 when the SehUnwind exit ended it.
extern "C" int velmora_standin_seh_call(void (*run)(void*), void* context);
#endif
