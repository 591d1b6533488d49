function failed = single_host_test ()
  % edgesmooth_single in the real host: results bit for bit against the
  % core filter run on maps that this host's own fspecial/imfilter smoothed,
  % the messages, and refused inputs that leave the host running.
  pkg load image
  rand ("seed", 3);
  x = rand (23, 31);
  ramp = kron ([0 1; 0.5 0.2], ones (8, 9)) + 0.01 * rand (16, 18);
  passed = 0;
  failed = 0;

  calls = {
    "three inputs",            {x, 4, 0.3}
    "seven explicit inputs",   {x, 4, 0.3, 0, 0.5, 3, x}
    "threshold",               {ramp, 6, 0.2, 0.1}
    "guide_sigma 1",           {ramp, 6, 0.2, 0, 1}
    "guide_sigma 2.5",         {x, 3, 0.5, 0.05, 2.5, 2}
    "iterations 2.7",          {x, 4, 0.3, 0, 0.5, 2.7}
    "iterations 0",            {x, 4, 0.3, 0, 0.5, 0}
    "iterations -1.5",         {x, 4, 0.3, 0, 0.5, -1.5}
    "separate reference",      {x, 4, 0.3, 0, 0.5, 3, flipud(x)}
    "one row",                 {x(1, :), 5, 0.3}
    "one column",              {x(:, 1), 5, 0.3}
    "one pixel",               {7.5, 5, 0.3}
    "sigma_s 0",               {x, 0, 0.3}
    "negative values",         {x - 0.5, 2, 0.1, 0, 0.75, 4}
  };
  for c = 1:rows (calls)
    [name, args] = calls{c, :};
    [noisy, sigma_s, sigma_r, threshold, guide_sigma, iterations, reference] = module_args (args);
    [M, N] = size (reference);
    h = [zeros(M, 1), abs(diff(reference, 1, 2))];
    v = [zeros(1, N); abs(diff(reference, 1, 1))];
    maps = host_smooth ({h, v}, guide_sigma);
    want = core_first_order (noisy, maps{1}, maps{2}, sigma_s, sigma_r, threshold, iterations);
    got = edgesmooth_single (args{:});
    [passed, failed] = tally (passed, failed, same_bits (got, want), name);
  endfor

  % An oracle written in this host's language, to rounding, also with the
  % distances clipped at a threshold.
  oracle = {
    "Octave reference",                      {ramp, 6, 0.2}
    "Octave reference, threshold 0.1",       {ramp, 6, 0.2, 0.1}
    "Octave reference, threshold 0.05",      {x, 3, 0.5, 0.05, 2.5, 2}
    "Octave reference, threshold, reference", {x, 4, 0.3, 0.02, 1, 3, flipud(x)}
  };
  for c = 1:rows (oracle)
    [name, args] = oracle{c, :};
    [noisy, sigma_s, sigma_r, threshold, guide_sigma, iterations, reference] = module_args (args);
    [M, N] = size (reference);
    h = [zeros(M, 1), abs(diff(reference, 1, 2))];
    v = [zeros(1, N); abs(diff(reference, 1, 1))];
    maps = host_smooth ({h, v}, guide_sigma);
    want = reference_first_order (noisy, maps{1}, maps{2}, sigma_s, sigma_r, threshold, iterations);
    got = edgesmooth_single (args{:});
    [passed, failed] = tally (passed, failed, max (abs (got(:) - want(:))) < 1e-12, name);
  endfor

  % The smoothing keeps the edges: flat regions come out flatter.
  noisy = ramp(1:8, 1:9);
  out = edgesmooth_single (noisy, 6, 0.2);
  [passed, failed] = tally (passed, failed, std (out(:)) < std (noisy(:)), "smooths a flat region");

  prefix = "edgesmooth_single: ";
  refused = [prefix "Input 1 (noisy image) must be a real, full, two-dimensional double matrix."];
  errors = {
    "two inputs",            {x, 4},                                  [prefix "Number of ARGS must be between 3 and 7."]  "edgesmooth:badArgumentCount"
    "eight inputs",          {x, 4, 0.3, 0, 0.5, 3, x, 1},            [prefix "Number of ARGS must be between 3 and 7."]  "edgesmooth:badArgumentCount"
    "transposed reference",  {x, 4, 0.3, 0, 0.5, 3, x.'},             [prefix "Noisy image size must match reference image size."]  "edgesmooth:sizeMismatch"
    "reference a column short", {x, 4, 0.3, 0, 0.5, 3, x(:, 1:end-1)}, [prefix "Noisy image size must match reference image size."]  "edgesmooth:sizeMismatch"
    "reference a row short", {x, 4, 0.3, 0, 0.5, 3, x(1:end-1, :)},   [prefix "Noisy image size must match reference image size."]  "edgesmooth:sizeMismatch"
    "sigma_r empty",         {x, 4, []},                              [prefix "Input 3 (sigma_r) must be a numeric scalar."]  "edgesmooth:invalidInput"
    "iterations a cell",     {x, 4, 0.3, 0, 0.5, {3}},                [prefix "Input 6 (iterations) must be a numeric scalar."]  "edgesmooth:invalidInput"
    "threshold text",        {x, 4, 0.3, "0"},                        [prefix "Input 4 (threshold) must be a numeric scalar."]  "edgesmooth:invalidInput"
    "uint8",                 {uint8(255 * x), 4, 0.3},                refused  "edgesmooth:invalidInput"
    "single",                {single(x), 4, 0.3},                     refused  "edgesmooth:invalidInput"
    "logical",               {x > 0.5, 4, 0.3},                       refused  "edgesmooth:invalidInput"
    "complex",               {complex(x, x), 4, 0.3},                 refused  "edgesmooth:invalidInput"
    "sparse",                {sparse(x), 4, 0.3},                     refused  "edgesmooth:invalidInput"
    "three-dimensional",     {rand(4, 5, 3), 4, 0.3},                 refused  "edgesmooth:invalidInput"
    "int16 reference",       {x, 4, 0.3, 0, 0.5, 3, int16(x)},        [prefix "Input 7 (reference) must be a real, full, two-dimensional double matrix."]  "edgesmooth:invalidInput"
    "guide_sigma 0",         {x, 4, 0.3, 0, 0},                       "fspecial"  ""
  };
  for c = 1:rows (errors)
    [name, args, message, id] = errors{c, :};
    ## The module's own refusals carry an identifier; fspecial's error is the host's.
    [got, got_id] = raised_message ("edgesmooth_single", args);
    ok = ! isempty (got) && ! isempty (strfind (got, message)) && (isempty (id) || strcmp (got_id, id));
    if (! ok)
      printf ("  got message: %s (%s)\n", got, got_id);
    endif
    [passed, failed] = tally (passed, failed, ok, name);
  endfor

  % A shadowing imfilter that returns something other than the smoothed map
  % ends the call with the module's message; Octave reclaims the arrays.
  shadows = {
    "imfilter a row short",     "out = map(1:end-1, :);"
    "imfilter a column short",  "out = map(:, 1:end-1);"
    "imfilter single",          "out = single (map);"
    "imfilter complex",         "out = complex (map, 1);"
    "imfilter cell",            "out = {map};"
  };
  root = tempname ();
  for c = 1:rows (shadows)
    [name, body] = shadows{c, :};
    folder = fullfile (root, sprintf ("%d", c));
    mkdir (folder);
    file = fopen (fullfile (folder, "imfilter.m"), "w");
    fprintf (file, "function out = imfilter (map, kernel, option)\n  %s\nendfunction\n", body);
    fclose (file);
    addpath (folder);
    try
      edgesmooth_single (x, 4, 0.3);
      ok = false;
    catch err
      ok = strcmp (err.message, [prefix "imfilter did not return a real double matrix of the image's size."]) ...
           && strcmp (err.identifier, "edgesmooth:hostFunctionFailed");
    end_try_catch
    rmpath (folder);
    [passed, failed] = tally (passed, failed, ok, name);
  endfor
  confirm_recursive_rmdir (false, "local");
  rmdir (root, "s");
  [passed, failed] = tally (passed, failed, same_bits (edgesmooth_single (x, 4, 0.3), edgesmooth_single (x, 4, 0.3, 0, 0.5, 3, x)), "own imfilter again");

  % Without the image package the module says what to load, under its identifier.
  pkg unload -nodeps image
  try
    edgesmooth_single (x, 4, 0.3);
    err = struct ("identifier", "", "message", "no error");
  catch err
  end_try_catch
  pkg load image
  [passed, failed] = tally (passed, failed, strcmp (err.identifier, "edgesmooth:missingImageFunctions") ...
                            && strcmp (err.message, [prefix "fspecial and imfilter not found: the guide maps are smoothed with fspecial and imfilter, which come with the Image Processing Toolbox in MATLAB and with the image package in Octave (pkg install -forge image, then pkg load image)."]), ...
                            "no image package");

  out = edgesmooth_single (zeros (0, 5), 4, 0.3);
  [passed, failed] = tally (passed, failed, isa (out, "double") && isequal (size (out), [0 5]), "empty 0x5");
  out = edgesmooth_single (zeros (3, 0), 4, 0.3);
  [passed, failed] = tally (passed, failed, isequal (size (out), [3 0]), "empty 3x0");

  clear ans
  edgesmooth_single (x, 4, 0.3);
  [passed, failed] = tally (passed, failed, exist ("ans", "var") && same_bits (ans, edgesmooth_single (x, 4, 0.3)), "no result requested");

  printf ("edgesmooth_single host: %d passed, %d failed\n", passed, failed);
endfunction

