// Velmora.mexa64 with dlopen. RTLD_NOW binds every host function the module
// leaves undefined at load time, from the symbols the program exports (it
// links the stand-in host and is linked with --export-dynamic), so a missing
// one fails the load rather than a later call.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "hosts/ModuleFile.h"

namespace velmora::test {
namespace {

[[noreturn]] void failLoad(const char* what, const std::string& path) {
    const char* reason = dlerror();
    std::fprintf(stderr, "%s %s: %s\n", what, path.c_str(), reason != nullptr ? reason : "unknown error");
    std::exit(2);
}

}  // namespace

std::string moduleFilePath() {
    const char* other = std::getenv("VELMORA_MODULE_FILE");
    return other != nullptr && *other != '\0' ? other : VELMORA_MODULE_FILE;
}

LoadedModule loadModule(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) failLoad("cannot load", path);
    void* symbol = dlsym(handle, "mexFunction");
    if (symbol == nullptr) failLoad("no mexFunction in", path);
    return {handle, reinterpret_cast<standin::EntryPoint>(symbol)};
}

bool unloadModule(LoadedModule& module, const std::string& path) {
    if (dlclose(module.handle) != 0) failLoad("cannot unload", path);
    module = {nullptr, nullptr};
    void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (still == nullptr) return true;
    dlclose(still);
    return false;
}

}  // namespace velmora::test
