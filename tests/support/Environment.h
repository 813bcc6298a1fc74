// Sets or (with null) removes an environment variable of this process, where
// the module reads it: the process's own environment on Windows (which
// MATLAB's setenv changes), the C library's elsewhere.
#pragma once

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace velmora::test {

inline void setVariable(const char* name, const char* value) {
#if defined(_WIN32)
    SetEnvironmentVariableA(name, value);
#else
    if (value != nullptr) setenv(name, value, 1); else unsetenv(name);
#endif
}

}  // namespace velmora::test
