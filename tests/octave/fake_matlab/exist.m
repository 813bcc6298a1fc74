function result = exist(varargin)
%EXIST  Stand-in that hides OCTAVE_VERSION while a MATLAB platform is faked,
%   so that build_velmora takes its MATLAB route; otherwise Octave's exist.
  if nargin == 2 && strcmp(varargin{1}, 'OCTAVE_VERSION') && ~isempty(fake_matlab_platform())
    result = 0;
    return
  end
  result = builtin('exist', varargin{:});
end
