// Velmora.mexw64 with LoadLibrary, from this program's own directory, and its
// mexFunction with GetProcAddress. The module's imports from libmx.dll and
// libmex.dll bind to the stand-in host's DLLs beside it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "hosts/ModuleFile.h"

namespace velmora::test {
namespace {

[[noreturn]] void failLoad(const char* what, const std::string& path) {
    std::fprintf(stderr, "%s %s: error %lu\n", what, path.c_str(), static_cast<unsigned long>(GetLastError()));
    std::exit(2);
}

}  // namespace

std::string moduleFilePath() {
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string path(program, length);
    const std::size_t slash = path.find_last_of("\\/");
    path.erase(slash == std::string::npos ? 0 : slash + 1);
    const char* other = std::getenv("VELMORA_MODULE_FILE");
    return path + (other != nullptr && *other != '\0' ? other : VELMORA_MODULE_FILE);
}

LoadedModule loadModule(const std::string& path) {
    HMODULE handle = LoadLibraryA(path.c_str());
    if (handle == nullptr) failLoad("cannot load", path);
    FARPROC symbol = GetProcAddress(handle, "mexFunction");
    if (symbol == nullptr) failLoad("no mexFunction in", path);
    return {handle, reinterpret_cast<standin::EntryPoint>(reinterpret_cast<void (*)()>(symbol))};
}

bool unloadModule(LoadedModule& module, const std::string& path) {
    if (!FreeLibrary(static_cast<HMODULE>(module.handle))) failLoad("cannot unload", path);
    module = {nullptr, nullptr};
    return GetModuleHandleA(path.c_str()) == nullptr;
}

}  // namespace velmora::test
