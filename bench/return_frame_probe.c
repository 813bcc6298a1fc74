/* A MEX function that does no work: it looks at its inputs' data and returns
 * one new double array of the first input's size. Timed in Octave beside
 * Velmora, it shows what the host itself costs any module that takes frames
 * and returns one.
 *
 * Built as it is, the output is made with mxCreateNumericArray, which the
 * host fills with zeros. Built with -DUNINITIALISED_OUTPUT it is made as
 * the module makes its own (bridge/HostApi.h, gateway/MexFunction.cpp):
 * with mxCreateUninitNumericArray, and large pages asked for before anything
 * touches it; then only the host's hand-over of the array is left. */
#include "mex.h"

#if defined(UNINITIALISED_OUTPUT) && defined(__linux__)
#include <stdint.h>
#include <sys/mman.h>

/* The 2 MiB-aligned interior of a buffer of 4 MiB or more, as
 * image/PageAdvice.h advises it. */
static void adviseLargePages(void* buffer, size_t bytes) {
    const uintptr_t largePage = (uintptr_t)1 << 21;
    const uintptr_t start = (uintptr_t)buffer;
    const uintptr_t first = (start + largePage - 1) & ~(largePage - 1);
    const uintptr_t last = (start + bytes) & ~(largePage - 1);
    if (buffer != NULL && bytes >= 2 * largePage && last > first) {
        madvise((void*)first, last - first, MADV_HUGEPAGE);
    }
}
#endif

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    double first = 0.0;
    int i;
    (void)nlhs;
    if (nrhs < 1) mexErrMsgTxt("one input or more");
    for (i = 0; i < nrhs; ++i) {
        const double* data = (const double*)mxGetData(prhs[i]);
        if (data != NULL && mxGetNumberOfElements(prhs[i]) > 0) first += data[0];
    }
#if defined(UNINITIALISED_OUTPUT)
    plhs[0] = mxCreateUninitNumericArray(mxGetNumberOfDimensions(prhs[0]),
                                         (mwSize*)mxGetDimensions(prhs[0]), mxDOUBLE_CLASS,
                                         mxREAL);
#if defined(__linux__)
    adviseLargePages(mxGetData(plhs[0]), mxGetNumberOfElements(plhs[0]) * sizeof(double));
#endif
#else
    plhs[0] = mxCreateNumericArray(mxGetNumberOfDimensions(prhs[0]), mxGetDimensions(prhs[0]),
                                   mxDOUBLE_CLASS, mxREAL);
#endif
    if (mxGetNumberOfElements(plhs[0]) > 0) ((double*)mxGetData(plhs[0]))[0] = first;
}
