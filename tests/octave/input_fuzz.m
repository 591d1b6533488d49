function failed = input_fuzz (short)
  % Every input position of both modules given every class and shape the
  % host has: each call either returns what the same call with the plain
  % value returns, or ends with the message that names the input. short, for
  % a run under valgrind: fewer classes and shapes, of edgesmooth_triple only
  % the inputs it reads in its own way (1 and 8), and results only checked
  % for their size.
  if (nargin < 1)
    short = false;
  endif
  pkg load image
  values = fuzz_values (short);
  noisy = reshape (mod (0:62, 7) / 7, 7, 9) + 0.01 * reshape (0:62, 7, 9);
  modules = {"edgesmooth_single", 7; "edgesmooth_triple", 8};
  names = {"noisy image", "sigma_s", "sigma_r", "threshold", "guide_sigma", "iterations", ...
           "reference", "a"};
  valid = {noisy, 4, 0.3, 0.01, 1, 2, noisy, [-0.6 -0.25 -0.1]};
  calls = 0;
  failed = 0;
  for m = 1:rows (modules)
    [module, positions] = modules{m, :};
    prefix = [module ": "];
    if (short && m > 1)
      positions = [1 positions];
    else
      positions = 1:positions;
    endif
    for p = positions
      % Input p is the last one given, so every earlier input is valid and
      % the later ones take their defaults; the image goes with the two
      % required scalars alone, so that an image of any size can run.
      args = valid(1:max (p, 3));
      plain_result = [];
      for v = 1:rows (values)
        [label, value] = values{v, :};
        args{p} = value;
        want = expected_message (p, value, size (noisy), names, prefix);
        try
          got = feval (module, args{:});
          message = "";
        catch err
          got = [];
          message = err.message;
        end_try_catch
        calls += 1;
        ok = true;
        if (! isempty (want))
          ok = strcmp (message, want);
        elseif (! isempty (message))
          ok = false;
        elseif (p == 1)
          ok = isa (got, "double") && isreal (got) && isequal (size (got), size (value));
          if (ok && ! short && ! isempty (value))
            plain = args;
            plain{1} = full (value);
            ok = same_bits (got, feval (module, plain{:}));
          endif
        elseif (short)
          ok = isequal (size (got), size (noisy));
        else
          % Scalars are taken as their first element's real part, arrays as
          % their full double form.
          plain = args;
          if (p <= 6)
            plain{p} = double (real (full (value(1))));
          else
            plain{p} = full (value);
          endif
          if (p <= 6 && plain{p} == valid{p})
            if (isempty (plain_result))
              plain_result = feval (module, plain{:});
            endif
            ok = same_bits (got, plain_result);
          else
            ok = same_bits (got, feval (module, plain{:}));
          endif
        endif
        if (! ok)
          failed += 1;
          printf ("FAILED: %s input %d %s: expected \"%s\", got \"%s\"\n", module, p, label, ...
                  want, message);
        endif
      endfor
    endfor
  endfor
  printf ("input_fuzz: %d calls, %d failed\n", calls, failed);
endfunction

% The message a call with `value` as input p must end with; "" if it must
% return. Restated from the modules' documented rules; the host's fspecial
% refuses a guide_sigma that is not positive.
function message = expected_message (p, value, image_size, names, prefix)
  plain = isa (value, "double") && isreal (value) && ! issparse (value);
  message = "";
  if (p == 1 || p == 7)
    if (! plain || ndims (value) != 2)
      message = sprintf ("Input %d (%s) must be a real, full, two-dimensional double matrix.", ...
                         p, names{p});
    elseif (p == 7 && ! isequal (size (value), image_size))
      message = "Noisy image size must match reference image size.";
    endif
  elseif (p <= 6)
    if (! (isnumeric (value) || islogical (value)) || isempty (value))
      message = sprintf ("Input %d (%s) must be a numeric scalar.", p, names{p});
    elseif (p == 5 && ! (real (value(1)) > 0))
      message = 'fspecial ("gaussian"): SIGMA must be greater than 0.000000';
      return;
    endif
  elseif (! plain)
    message = "Input 8 (a) must be a real, full double array.";
  elseif (prod (size (value)(2:end)) != 3 || numel (value) < 3)
    message = "a array length must be 3.";
  endif
  if (! isempty (message))
    message = [prefix message];
  endif
endfunction

% Label and value of every class in every shape, then the forms that only
% some classes take. Numeric values count 1, 2, 3, 1, ... so the first
% element is 1, a valid value for every scalar input.
function values = fuzz_values (short)
  if (short)
    shapes = {[0 0], [1 1], [2 3], [1 1 3]};
  else
    shapes = {[0 0], [0 3], [3 0], [1 1], [1 3], [3 1], [2 3], [7 9], [9 7], [7 8], [1 1 3], ...
              [7 9 2]};
  endif
  count = @(s) reshape (1 + mod (0:prod (s) - 1, 3), s);
  kinds = {
    "double",          @(s) count(s)
    "single",          @(s) single(count(s))
    "int8",            @(s) int8(count(s))
    "uint8",           @(s) uint8(count(s))
    "int16",           @(s) int16(count(s))
    "uint16",          @(s) uint16(count(s))
    "int32",           @(s) int32(count(s))
    "uint32",          @(s) uint32(count(s))
    "int64",           @(s) int64(count(s))
    "uint64",          @(s) uint64(count(s))
    "logical",         @(s) count(s) > 0
    "char",            @(s) char(48 + count(s))
    "cell",            @(s) num2cell(count(s))
    "struct",          @(s) repmat(struct("v", 1), s)
    "complex",         @(s) complex(count(s), 2)
    "complex single",  @(s) complex(single(count(s)), 2)
  };
  if (short)
    kinds = kinds([1 3 11 12 13 14 15], :);
  endif
  values = cell (0, 2);
  for k = 1:rows (kinds)
    for s = 1:numel (shapes)
      values(end + 1, :) = {sprintf("%s %s", kinds{k, 1}, mat2str (shapes{s})), kinds{k, 2}(shapes{s})};
    endfor
  endfor
  % Sparse arrays are two-dimensional only.
  for s = 1:numel (shapes)
    if (numel (shapes{s}) == 2)
      values(end + 1, :) = {["sparse " mat2str(shapes{s})], sparse(count(shapes{s}))};
      values(end + 1, :) = {["sparse logical " mat2str(shapes{s})], sparse(count(shapes{s}) > 0)};
    endif
  endfor
  others = {
    "range 1:3",            1:3
    "range -1:1",           -1:1
    "empty range",          1:0
    "diagonal 3x3",         eye(3)
    "diagonal 7x9",         eye(7, 9)
    "permutation 7x7",      eye(7)(:, [2 1 3:7])
    "function handle",      @sin
    "object",               containers.Map()
    "empty string",         ""
    "empty struct",         struct([])
    "struct without fields", struct()
    "empty cell",           {}
    "NaN",                  NaN
    "Inf",                  Inf
    "true",                 true
    "false",                false
    "3-D empty",            zeros(7, 9, 0)
  };
  values = [values; others];
endfunction
