function run_samebits_cases (caseFile, resultFile, moduleFile)
  % Runs every case of a same-bits case file through Velmora, which must be
  % moduleFile, and writes the result file, in the layout that
  % tests/samebits/CaseFile.h describes. A refused call is recorded with its
  % message, without the "Velmora: " that Octave puts in front of the
  % module's text (both modules put it there).
  if (! strcmp (which ('Velmora'), moduleFile))
    error ('Velmora is %s, expected %s', which ('Velmora'), moduleFile);
  end
  names = containers.Map ('KeyType', 'double', 'ValueType', 'char');
  names(3) = 'logical';  names(4) = 'char';    names(6) = 'double';
  names(7) = 'single';   names(8) = 'int8';    names(9) = 'uint8';
  names(10) = 'int16';   names(11) = 'uint16'; names(12) = 'int32';
  names(13) = 'uint32';  names(14) = 'int64';  names(15) = 'uint64';

  in = fopen (caseFile, 'r', 'ieee-le');
  if (in < 0)
    error ('cannot read %s', caseFile);
  end
  cleanIn = onCleanup (@() fclose (in));
  if (! strcmp (char (fread (in, 8, '*uint8')'), 'VLMCASES'))
    error ('%s is not a case file', caseFile);
  end
  count = fread (in, 1, 'uint32');

  out = fopen (resultFile, 'w', 'ieee-le');
  if (out < 0)
    error ('cannot write %s', resultFile);
  end
  cleanOut = onCleanup (@() fclose (out));
  fwrite (out, uint8 ('VLMRSLTS'), 'uint8');
  fwrite (out, count, 'uint32');

  for k = 1:count
    nameLength = fread (in, 1, 'uint32');
    fread (in, nameLength, '*uint8');
    inputs = cell (1, 4);
    for i = 1:4
      classId = fread (in, 1, 'int32');
      dimensionCount = fread (in, 1, 'int32');
      dims = fread (in, dimensionCount, 'int32')';
      data = fread (in, prod (dims), ['*' names(classId)]);
      inputs{i} = reshape (data, [dims, ones(1, 2 - numel (dims))]);
    end
    try
      W = Velmora (inputs{:});
    catch err
      if (! strncmp (err.message, 'Velmora: ', 9))
        error ('case %d: the message "%s" lacks "Velmora: "', k, err.message);
      end
      message = err.message(10:end);
      fwrite (out, 1, 'uint32');
      fwrite (out, numel (message), 'uint32');
      fwrite (out, uint8 (message), 'uint8');
      continue;
    end
    if (! isa (W, 'double') || ! isreal (W))
      error ('case %d: the result is of class %s', k, class (W));
    end
    fwrite (out, 0, 'uint32');
    fwrite (out, ndims (W), 'int32');
    fwrite (out, size (W), 'int32');
    fwrite (out, W(:), 'double');
  end
  printf ('%d cases run through %s\n', count, which ('Velmora'));
end
