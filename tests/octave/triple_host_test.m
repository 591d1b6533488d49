function failed = triple_host_test ()
  % edgesmooth_triple in the real host: results bit for bit against the
  % core filter run on maps that this host's own fspecial/imfilter smoothed,
  % the coefficient shapes, the messages and refused inputs.
  pkg load image
  rand ("seed", 5);
  x = rand (19, 26);
  passed = 0;
  failed = 0;

  calls = {
    "three inputs",            {x, 4, 0.3}
    "eight explicit inputs",   {x, 4, 0.3, 0, 0.5, 3, x, [-1 0 0]}
    "third-order a",           {x, 4, 0.3, 0, 0.5, 3, x, [-0.5 -0.3 -0.1]}
    "a as 2x3",                {x, 4, 0.3, 0, 0.5, 3, x, [-0.5 -0.1 7; -0.3 9 8]}
    "threshold and guide",     {x, 6, 0.2, 0.1, 1.5, 2, flipud(x), [-0.6 -0.2 -0.1]}
    "iterations 2.7",          {x, 4, 0.3, 0, 0.5, 2.7}
    "iterations 0",            {x, 4, 0.3, 0, 0.5, 0}
    "one pixel",               {3.25, 4, 0.3}
    "two by two",              {x(1:2, 1:2), 4, 0.3, 0, 0.5, 3, x(1:2, 1:2), [-0.5 -0.3 -0.1]}
    "one row",                 {x(1, :), 4, 0.3, 0, 0.5, 3, x(1, :), [-0.5 -0.3 -0.1]}
    "three by three",          {x(1:3, 1:3), 4, 0.3, 0, 0.5, 3, x(1:3, 1:3), [-0.5 -0.3 -0.1]}
  };
  for c = 1:rows (calls)
    [name, args] = calls{c, :};
    [noisy, sigma_s, sigma_r, threshold, guide_sigma, iterations, reference, a] = module_args (args);
    maps = host_smooth (multilag_maps (reference), guide_sigma);
    want = core_third_order (noisy, maps{:}, sigma_s, sigma_r, threshold, iterations, a(1:3));
    got = edgesmooth_triple (args{:});
    [passed, failed] = tally (passed, failed, same_bits (got, want), name);
  endfor

  % The default coefficients reduce the recursion to the first-order one.
  same = same_bits (edgesmooth_triple (x, 4, 0.3), edgesmooth_single (x, 4, 0.3));
  [passed, failed] = tally (passed, failed, same, "default a equals edgesmooth_single");

  % An oracle written in this host's language from the formulas, to
  % rounding: thin lines where only some taps reach, a step edge, default
  % and third-order coefficients.
  y = reshape (mod (0:62, 7) / 7, 7, 9) + 0.01 * reshape (0:62, 7, 9);
  step = [zeros(6, 5), ones(6, 5)] + 0.05 * x(1:6, 1:10);
  default_a = [-1 0 0];
  three = [-0.6 -0.25 -0.1];
  oracle = {
    "oracle 7x9 default a",          {y, 4, 0.3}
    "oracle 7x9",                    {y, 4, 0.3, 0, 0.5, 3, y, three}
    "oracle 7x9 threshold",          {y, 3, 0.5, 0.05, 1, 2, y, [-0.5 -0.3 -0.1]}
    "oracle 1x12",                   {x(1, 1:12), 5, 0.3, 0, 0.5, 3, x(1, 1:12), three}
    "oracle 11x1",                   {x(1:11, 1), 5, 0.3, 0, 0.5, 3, x(1:11, 1), three}
    "oracle 1x3",                    {x(1, 1:3), 5, 0.3, 0, 0.5, 3, x(1, 1:3), three}
    "oracle step edge",              {step, 6, 0.2, 0, 0.5, 3, step, three}
    "oracle step edge default a",    {step, 6, 0.2, 0.02, 0.5, 3, step, default_a}
    "oracle separate reference",     {y, 4, 0.3, 0.01, 0.75, 4, flipud(y), [-0.3 -0.3 -0.3]}
  };
  for c = 1:rows (oracle)
    [name, args] = oracle{c, :};
    [noisy, sigma_s, sigma_r, threshold, guide_sigma, iterations, reference, a] = module_args (args);
    maps = host_smooth (multilag_maps (reference), guide_sigma);
    want = reference_third_order (noisy, maps, sigma_s, sigma_r, threshold, iterations, a);
    got = edgesmooth_triple (args{:});
    [passed, failed] = tally (passed, failed, max (abs (got(:) - want(:))) < 1e-12, name);
  endfor
  % The step stays a step: the oracle above would agree with a filter that
  % blurs it as well as with one that keeps it.
  out = edgesmooth_triple (step, 6, 0.2, 0, 0.5, 3, step, three);
  [passed, failed] = tally (passed, failed, min (out(:, 6)) - max (out(:, 5)) > 0.9, "step edge kept");

  prefix = "edgesmooth_triple: ";
  length_message = [prefix "a array length must be 3."];
  errors = {
    "two inputs",            {x, 4},                                        [prefix "Number of ARGS must be between 3 and 8."]
    "nine inputs",           {x, 4, 0.3, 0, 0.5, 3, x, [-1 0 0], 1},        [prefix "Number of ARGS must be between 3 and 8."]
    "a as 3x1",              {x, 4, 0.3, 0, 0.5, 3, x, [-1; 0; 0]},         length_message
    "a as 1x4",              {x, 4, 0.3, 0, 0.5, 3, x, [-1 0 0 0]},         length_message
    "a as 0x3",              {x, 4, 0.3, 0, 0.5, 3, x, zeros(0, 3)},        length_message
    "a as int32",            {x, 4, 0.3, 0, 0.5, 3, x, int32([-1 0 0])},    [prefix "Input 8 (a) must be a real, full double array."]
    "reference before a",    {x, 4, 0.3, 0, 0.5, 3, x.', [-1 0]},           [prefix "Noisy image size must match reference image size."]
    "reference a column short", {x, 4, 0.3, 0, 0.5, 3, x(:, 2:end)},        [prefix "Noisy image size must match reference image size."]
    "guide_sigma a struct",  {x, 4, 0.3, 0, struct("s", 1)},                [prefix "Input 5 (guide_sigma) must be a numeric scalar."]
    "uint8 image",           {uint8(255 * x), 4, 0.3},                      [prefix "Input 1 (noisy image) must be a real, full, two-dimensional double matrix."]
    "colour image",          {rand(5, 6, 3), 4, 0.3},                       [prefix "Input 1 (noisy image) must be a real, full, two-dimensional double matrix."]
  };
  for c = 1:rows (errors)
    [name, args, message] = errors{c, :};
    got = raised_message ("edgesmooth_triple", args);
    ok = strcmp (got, message);
    if (! ok)
      printf ("  got message: %s\n", got);
    endif
    [passed, failed] = tally (passed, failed, ok, name);
  endfor

  out = edgesmooth_triple (zeros (4, 0), 4, 0.3);
  [passed, failed] = tally (passed, failed, isequal (size (out), [4 0]), "empty 4x0");
  clear ans
  edgesmooth_triple (x, 4, 0.3);
  [passed, failed] = tally (passed, failed, exist ("ans", "var") == 1, "no result requested");

  printf ("edgesmooth_triple host: %d passed, %d failed\n", passed, failed);
endfunction

