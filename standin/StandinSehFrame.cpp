// The host frame of the SehUnwind exit (Windows x64 only): what an MSVC-built
// host's __try/__except around the module's call amounts to. GCC has no
// __try, so the frame is written out: a function whose unwind information
// names an exception handler of its own, which takes the exit's exception in
// the search phase and unwinds every frame below to this one with
// RtlUnwindEx, as the C runtime's __C_specific_handler does. GCC-built frames
// on the way see a foreign exception and run no destructors.
#include <windows.h>

#include "standin/StandinExit.h"

extern "C" {

// The instruction RtlUnwindEx resumes at, inside velmora_standin_seh_call.
extern char velmora_standin_seh_landing[];

EXCEPTION_DISPOSITION velmora_standin_seh_handler(EXCEPTION_RECORD* record, void* establisherFrame,
                                                  CONTEXT* /*context*/, DISPATCHER_CONTEXT* dispatcher) {
    if ((record->ExceptionFlags & EXCEPTION_UNWINDING) != 0) return ExceptionContinueSearch;
    if (record->ExceptionCode != velmora::standin::detail::kSehExitCode) return ExceptionContinueSearch;
    RtlUnwindEx(establisherFrame, velmora_standin_seh_landing, record, reinterpret_cast<void*>(1),
                dispatcher->ContextRecord, dispatcher->HistoryTable);
    return ExceptionContinueSearch;  // not reached: RtlUnwindEx resumes at the landing
}

}  // extern "C"

// int velmora_standin_seh_call(void (*run)(void*), void* context)
// Nothing but the shadow space on the frame, so after the unwind the landing
// finds the stack pointer as the prologue left it and returns 1 through the
// same epilogue; the nonvolatile registers are the ones the unwind restored.
__asm__(
    ".text\n"
    ".globl velmora_standin_seh_call\n"
    ".def velmora_standin_seh_call; .scl 2; .type 32; .endef\n"
    ".seh_proc velmora_standin_seh_call\n"
    "velmora_standin_seh_call:\n"
    "    subq $40, %rsp\n"
    "    .seh_stackalloc 40\n"
    "    .seh_endprologue\n"
    "    .seh_handler velmora_standin_seh_handler, @except\n"
    "    movq %rcx, %rax\n"
    "    movq %rdx, %rcx\n"
    "    callq *%rax\n"
    "    xorl %eax, %eax\n"
    "    jmp 1f\n"
    ".globl velmora_standin_seh_landing\n"
    "velmora_standin_seh_landing:\n"
    "    movl $1, %eax\n"
    "1:\n"
    "    addq $40, %rsp\n"
    "    retq\n"
    ".seh_endproc\n");
