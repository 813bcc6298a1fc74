/* A module that answers every valid call with B unchanged: the self-test
   run against it must report its checks as failed. */
#include "mex.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
  (void)nlhs;
  if (nrhs != 4)
    mexErrMsgTxt("Only four input arguments are allowed!");
  plhs[0] = mxDuplicateArray(prhs[1]);
}
