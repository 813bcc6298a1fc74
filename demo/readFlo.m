function [U, V] = readFlo(path)
%READFLO  Read a flow field from a Middlebury .flo file.
%   [U, V] = readFlo(PATH) returns the horizontal (U) and vertical (V)
%   displacement, in pixels, as height x width double arrays.
%
%   The file is little-endian: the float32 tag 202021.25 (the bytes "PIEH"),
%   the int32 width, the int32 height, then width*height pairs of float32
%   (u, v), interleaved, row by row from the top row. A component of
%   magnitude above 1e9 means "unknown" in that format and is returned as
%   NaN.
%
%   Errors (identifier "velmora:badFlo") on a file that cannot be opened,
%   a wrong tag, a width or height that is not positive, or a file whose
%   length does not match its header.
%
%   See also WRITEFLO, VELMORA_DEMO.

  [fid, msg] = fopen(path, 'r', 'ieee-le');
  if fid < 0
    error('velmora:badFlo', 'readFlo: cannot open "%s": %s', path, msg);
  end
  cleaner = onCleanup(@() fclose(fid));

  tag = fread(fid, 1, 'float32=>double');
  if isempty(tag) || tag ~= 202021.25
    error('velmora:badFlo', 'readFlo: "%s" is not a .flo file (wrong tag)', path);
  end
  dims = fread(fid, 2, 'int32=>double');
  if numel(dims) < 2
    error('velmora:badFlo', 'readFlo: "%s" ends inside its header', path);
  end
  width = dims(1);
  height = dims(2);
  if width < 1 || height < 1
    error('velmora:badFlo', 'readFlo: "%s" has an invalid size %d x %d', ...
          path, width, height);
  end

  % The length is checked before reading, so a corrupt header cannot ask
  % for an absurd buffer.
  fseek(fid, 0, 'eof');
  bytes = ftell(fid);
  expected = 12 + 8 * width * height;
  if bytes ~= expected
    error('velmora:badFlo', ...
          'readFlo: "%s" has %d bytes, its %d x %d header announces %d', ...
          path, bytes, width, height, expected);
  end
  fseek(fid, 12, 'bof');
  count = 2 * width * height;
  data = fread(fid, count, 'float32=>double');
  if numel(data) ~= count
    error('velmora:badFlo', 'readFlo: could not read the flow values of "%s"', path);
  end

  % data runs u, v per pixel, columns fastest: as a 2 x width x height
  % array, then rows and columns swapped to height x width.
  data = reshape(data, 2, width, height);
  U = permute(data(1, :, :), [3 2 1]);
  V = permute(data(2, :, :), [3 2 1]);
  U(abs(U) > 1e9) = NaN;
  V(abs(V) > 1e9) = NaN;
end
