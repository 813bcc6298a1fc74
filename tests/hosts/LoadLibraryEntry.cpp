// The Windows host: Velmora.mexw64 loaded with LoadLibrary from this
// program's own directory and its mexFunction found with GetProcAddress. The
// module's imports from libmx.dll and libmex.dll bind to the stand-in host's
// DLLs beside it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "hosts/ModuleEntry.h"

namespace velmora::test {
namespace {

[[noreturn]] void failLoad(const char* what, const std::string& path) {
    std::fprintf(stderr, "%s %s: error %lu\n", what, path.c_str(), static_cast<unsigned long>(GetLastError()));
    std::exit(2);
}

std::string moduleFile() {
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string path(program, length);
    const std::size_t slash = path.find_last_of("\\/");
    path.erase(slash == std::string::npos ? 0 : slash + 1);
    return path + VELMORA_MODULE_FILE;
}

standin::EntryPoint loadEntry() {
    const std::string path = moduleFile();
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) failLoad("cannot load", path);
    FARPROC symbol = GetProcAddress(module, "mexFunction");
    if (symbol == nullptr) failLoad("no mexFunction in", path);
    return reinterpret_cast<standin::EntryPoint>(reinterpret_cast<void (*)()>(symbol));
}

}  // namespace

standin::EntryPoint moduleEntry() {
    static const standin::EntryPoint entry = loadEntry();
    return entry;
}

}  // namespace velmora::test
