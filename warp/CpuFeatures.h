// Run-time CPU feature tests for the vectorised warp paths.
//
// Each call asks again; the answer comes from the compiler runtime's record
// of the CPU (filled once at program start, before any call of ours), so a
// call costs a load and a test and the module itself keeps no state.
// Building without a compiler that offers the test (or for a CPU other than
// x86-64) answers false, and the scalar paths run.
#pragma once

namespace velmora {

// True when the CPU and the operating system run AVX2 instructions.
bool cpuHasAvx2();

}  // namespace velmora
