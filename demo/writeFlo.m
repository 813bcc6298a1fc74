function writeFlo(path, U, V)
%WRITEFLO  Write a flow field to a Middlebury .flo file.
%   writeFlo(PATH, U, V) writes the horizontal (U) and vertical (V)
%   displacement, two real height x width arrays, in the little-endian
%   .flo layout that READFLO reads: the float32 tag 202021.25, the int32
%   width and height, then the (u, v) pairs as float32, row by row.
%   NaN components are written as 1e10, the format's "unknown".
%
%   See also READFLO.

  if ~isnumeric(U) || ~isnumeric(V) || ~isreal(U) || ~isreal(V) ...
      || ndims(U) ~= 2 || ~isequal(size(U), size(V)) || isempty(U)
    error('velmora:badFlo', ...
          'writeFlo: U and V must be real, non-empty matrices of one size');
  end
  [height, width] = size(U);
  U = double(U);
  V = double(V);
  U(isnan(U)) = 1e10;
  V(isnan(V)) = 1e10;

  % 2 x width x height: u, v per pixel, columns fastest, top row first.
  data = permute(cat(3, U, V), [3 2 1]);

  [fid, msg] = fopen(path, 'w', 'ieee-le');
  if fid < 0
    error('velmora:badFlo', 'writeFlo: cannot create "%s": %s', path, msg);
  end
  cleaner = onCleanup(@() fclose(fid));
  fwrite(fid, 202021.25, 'float32');
  fwrite(fid, [width; height], 'int32');
  if fwrite(fid, data(:), 'float32') ~= numel(data)
    error('velmora:badFlo', 'writeFlo: could not write "%s"', path);
  end
end
