// The module's entry point as the calling program reaches it. Each host
// provides this one function in its own way, so one test source runs against
// every build of the module:
//   LinkedEntry.cpp  mexFunction linked into the program (in-process)
//   LoadedEntry.cpp  the module loaded from its file (ModuleFile.h):
//                    Velmora.mexa64 with dlopen, as MATLAB on Linux, or
//                    Velmora.mexw64 with LoadLibrary, as MATLAB on Windows
// The module is loaded on the first call and stays loaded; a module that
// cannot be loaded ends the program with a message.
#pragma once

#include "standin/StandinHost.h"

namespace velmora::test {

standin::EntryPoint moduleEntry();

// Whether the allocation watch (support/ArrayNewProbe.h) sees the warp's
// buffers: in process it replaces their functions, and on Windows its
// module probe patches the module's heap imports; a module loaded with
// dlopen binds its own buffer functions within itself.
bool moduleBuffersWatched();

}  // namespace velmora::test
