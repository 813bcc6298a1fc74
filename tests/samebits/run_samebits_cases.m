function run_samebits_cases (caseFile, resultFile, moduleFile, outputCount)
  % Runs every case of a same-bits case file through the function of
  % moduleFile (Velmora, VelmoraGradient), which must be the one on the
  % path, and writes the result file, in the layout that
  % tests/samebits/CaseFile.h describes. Each call asks for outputCount
  % outputs, written stacked as RunCases.cpp --outputs writes them: their
  % sizes and a last size outputCount (none for one), then each output's
  % elements in turn. A refused call is recorded with its message, without
  % the "<function>: " that Octave puts in front of the module's text (both
  % modules put it there).
  [~, name] = fileparts (moduleFile);
  if (! strcmp (which (name), moduleFile))
    error ('%s is %s, expected %s', name, which (name), moduleFile);
  end
  prefix = [name ': '];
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
    outputs = cell (1, outputCount);
    try
      [outputs{:}] = feval (name, inputs{:});
    catch err
      if (! strncmp (err.message, prefix, numel (prefix)))
        error ('case %d: the message "%s" lacks "%s"', k, err.message, prefix);
      end
      message = err.message(numel (prefix) + 1:end);
      fwrite (out, 1, 'uint32');
      fwrite (out, numel (message), 'uint32');
      fwrite (out, uint8 (message), 'uint8');
      continue;
    end
    for i = 1:outputCount
      W = outputs{i};
      if (! isa (W, 'double') || ! isreal (W))
        error ('case %d: output %d is of class %s', k, i, class (W));
      end
      if (! isequal (size (W), size (outputs{1})))
        error ('case %d: outputs of different sizes', k);
      end
    end
    dims = size (outputs{1});
    if (outputCount > 1)
      dims(end + 1) = outputCount;
    end
    fwrite (out, 0, 'uint32');
    fwrite (out, numel (dims), 'int32');
    fwrite (out, dims, 'int32');
    for i = 1:outputCount
      fwrite (out, outputs{i}(:), 'double');
    end
  end
  printf ('%d cases run through %s, %d outputs each\n', count, which (name), outputCount);
end
