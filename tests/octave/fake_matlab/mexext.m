function ext = mexext()
%MEXEXT  Stand-in: the module extension of the faked MATLAB platform.
  platform = fake_matlab_platform();
  ext = platform.mexext;
end
