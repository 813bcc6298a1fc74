/* A MEX function that does no work: it looks at its inputs' data and returns
 * one new double array of the first input's size. Timed in Octave beside
 * Velmora, it shows what the host itself costs any module that takes frames
 * and returns one (creating, filling with zeros and handing over the output). */
#include "mex.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    double first = 0.0;
    int i;
    (void)nlhs;
    if (nrhs < 1) mexErrMsgTxt("one input or more");
    for (i = 0; i < nrhs; ++i) {
        const double* data = (const double*)mxGetData(prhs[i]);
        if (data != NULL && mxGetNumberOfElements(prhs[i]) > 0) first += data[0];
    }
    plhs[0] = mxCreateNumericArray(mxGetNumberOfDimensions(prhs[0]), mxGetDimensions(prhs[0]),
                                   mxDOUBLE_CLASS, mxREAL);
    if (mxGetNumberOfElements(plhs[0]) > 0) ((double*)mxGetData(plhs[0]))[0] = first;
}
