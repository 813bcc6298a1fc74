function platform = fake_matlab_platform(newPlatform)
%FAKE_MATLAB_PLATFORM  The MATLAB platform the stand-ins in this folder fake.
%   fake_matlab_platform(P) sets it (a struct: mexext, manufacturer,
%   compiler, flagVariable, defaults), fake_matlab_platform([]) ends the
%   faking; fake_matlab_platform() returns it ([] when none).
  persistent current
  if nargin > 0
    current = newPlatform;
  end
  platform = current;
end
