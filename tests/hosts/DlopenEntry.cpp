// The Linux host: Velmora.mexa64 loaded with dlopen and its mexFunction
// found with dlsym. RTLD_NOW binds every host function the module leaves
// undefined at load time, from the symbols this program exports (it links the
// stand-in host and is linked with --export-dynamic), so a missing one fails
// the load rather than a later call.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "hosts/ModuleEntry.h"

namespace velmora::test {
namespace {

[[noreturn]] void failLoad(const char* what, const char* path) {
    const char* reason = dlerror();
    std::fprintf(stderr, "%s %s: %s\n", what, path, reason != nullptr ? reason : "unknown error");
    std::exit(2);
}

standin::EntryPoint loadEntry() {
    const char* path = VELMORA_MODULE_FILE;
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) failLoad("cannot load", path);
    void* symbol = dlsym(module, "mexFunction");
    if (symbol == nullptr) failLoad("no mexFunction in", path);
    return reinterpret_cast<standin::EntryPoint>(symbol);
}

}  // namespace

standin::EntryPoint moduleEntry() {
    static const standin::EntryPoint entry = loadEntry();
    return entry;
}

}  // namespace velmora::test
