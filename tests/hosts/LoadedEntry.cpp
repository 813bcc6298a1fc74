// The module loaded from its file on the first call, as the host does
// (ModuleFile.h: dlopen on Linux, LoadLibrary on Windows), and kept loaded.
#include "hosts/ModuleEntry.h"
#include "hosts/ModuleFile.h"

namespace velmora::test {

standin::EntryPoint moduleEntry() {
    static const standin::EntryPoint entry = loadModule(moduleFilePath()).entry;
    return entry;
}

bool moduleBuffersWatched() {
#if defined(_WIN32)
    return true;
#else
    return false;
#endif
}

}  // namespace velmora::test
