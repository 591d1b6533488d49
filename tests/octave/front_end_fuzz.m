function failed = front_end_fuzz (calls)
  % Random name-value lists for edgesmooth over every class and shape, with
  % a fixed seed: every call returns the input's class and size or raises an
  % edgesmooth:* error, and a NaN-free input without a 'Mask' never gives NaN.
  if (nargin < 1)
    calls = 3000;
  end
  pkg load image
  warning ("off", "edgesmooth:outOfRange");
  warning ("off", "edgesmooth:logicalImage");
  warning ("off", "edgesmooth:rangeSigmaUnits");
  warning ("off", "edgesmooth:unfilled");
  rand ("seed", 17);
  randn ("seed", 17);
  classes = {"double", "single", "logical", "uint8", "uint16", "int16", "int8", "uint32", "int32", "uint64", "int64"};
  shapes = {[1 1], [1 7], [9 1], [2 2], [6 5], [13 11], [8 9 3], [7 6 2], [5 4 4], [0 4], [3 0 3], [6 5 1 3], ...
            [7 6 3 2]};
  names = {"SpatialSigma", "RangeSigma", "Strength", "Order", "Taps", "Threshold", "GuideSigma", "Iterations", ...
           "Reference", "ColourGuide", "GuideSmoothing", "Missing", "Mask", "Threads", "Verbose", "spatial", "range", ...
           "str", "it", "T", "r", "col", "ColorGuide", "guidesm", "mi", "threa", "Bogus"};
  failed = 0;
  refused = 0;
  for n = 1:calls
    cls = classes{randi (numel (classes))};
    shape = shapes{randi (numel (shapes))};
    img = random_image (cls, shape);
    args = {};
    for k = 1:randi ([0 4])
      name = names{randi (numel (names))};
      if (rand () < 0.6)
        value = usual_value (name, shape);
      else
        value = random_value (shape);
      end
      args(end + 1:end + 2) = {name, value}; %#ok<AGROW>
    end
    if (rand () < 0.1)
      args = {cell2struct(args(2:2:end), strrep (args(1:2:end), " ", ""), 2)};
      if (isempty (args{1}) || numel (fieldnames (args{1})) ~= numel (unique (fieldnames (args{1}))))
        args = {};
      end
    end
    try
      evalc ("out = edgesmooth (img, args{:});");
      ok = strcmp (class (out), cls) && isequal (size (out), size (img));
      masked = any (cellfun (@(a) (ischar (a) && strcmpi (a, "Mask")) || (isstruct (a) && isfield (a, "Mask")), args));
      if (ok && isfloat (out) && all (isfinite (double (img(:)))) && ! masked)
        ok = ! any (isnan (out(:)));
      end
      why = "wrong class, size or a NaN";
    catch err
      ok = strncmp (err.identifier, "edgesmooth:", 11);
      why = sprintf ("%s: %s", err.identifier, err.message);
      refused += 1;
    end_try_catch
    if (! ok)
      failed += 1;
      printf ("FAILED call %d (%s %s): %s\n", n, cls, mat2str (shape), why);
      disp (args);
    endif
  endfor
  printf ("front-end fuzz: %d calls, %d refused with an edgesmooth identifier; %d passed, %d failed\n", ...
          calls, refused, calls - failed, failed);
endfunction

function img = random_image (cls, shape)
  x = rand (shape);
  switch (cls)
    case "logical"
      img = x > 0.5;
    case {"double", "single"}
      scale = [1 1 1 255 3];
      img = cast (scale(randi (5)) * (x - 0.1 * (rand () < 0.3)), cls);
      if (rand () < 0.15)
        img(rand (size (img)) < 0.2) = [NaN Inf -Inf](randi (3));
      endif
    otherwise
      lo = double (intmin (cls));
      hi = double (intmax (cls));
      img = cast (lo + x * (hi - lo), cls);
  endswitch
endfunction

function v = usual_value (name, shape)
  % A value the option takes, mostly near its limits.
  if (strncmpi (name, "threa", 5))
    v = [1 2 3 7 1000](randi (5));
    return;
  endif
  if (strncmpi (name, "guidesm", 7))
    v = {"internal", "host", "h"}{randi (3)};
    return;
  endif
  if (strncmpi (name, "mi", 2))
    v = {"fill", "propagate", "p"}{randi (3)};
    return;
  endif
  if (strcmpi (name, "mask"))
    v = {[], false(shape(1:2)), rand(shape(1:2)) < 0.3, true(shape(1:2))}{randi (4)};
    return;
  endif
  switch (lower (name(1:min (2, end))))
    case "co"
      v = {"joint", "luminance", "each", "LUM", "e"}{randi (5)};
    case "sp"
      v = {0, 0.5, 6, 40, 1e10, 1e300, "auto"}{randi (7)};
    case "st"
      v = [0.25 1 3 1e-10 1e10](randi (5));
    case "ra"
      v = {"auto", 1e-300, 1e-3, 0.1, 0.5, 10}{randi (6)};
    case "or"
      v = [1 3](randi (2));
    case "ta"
      v = -rand (1, 3) / 3;
    case "th"
      v = [0 0.05 1 1e300](randi (4));
    case "gu"
      v = [1e-161 0.3 0.5 2 1e300](randi (5));
    case "it"
      v = randi ([0 511]);
    case "re"
      % One channel, two, three, or as many as a colour image's.
      v = {[], rand(shape(1:2)), uint16(65535 * rand (shape(1:2))), rand([shape(1:2) 2]), ...
           uint8(255 * rand ([shape(1:2) 3])), single(rand ([shape(1:2) 4]))}{randi (6)};
    otherwise
      v = rand () < 0.5;
  endswitch
endfunction

function v = random_value (shape)
  pick = randi (16);
  magnitudes = [0 1e-320 realmin 1e-8 0.01 0.2 1 3 6 100 1e10 1e300 1e308 Inf NaN -1];
  switch (pick)
    case {1, 2, 3, 4, 5, 6}
      v = magnitudes(randi (numel (magnitudes)));
    case 7
      v = randi ([0 600]);
    case 8
      v = -rand (1, 3) .* [1 0.5 0.3];
    case 9
      v = magnitudes(randi (numel (magnitudes))) * (rand (1, 3) - 0.5);
    case 10
      v = "auto";
    case 11
      v = rand (shape(1:2));
    case 12
      v = uint8 (255 * rand ([shape(1:2) 3]));
    case 13
      v = {};
    case 14
      v = "";
    case 15
      v = true;
    otherwise
      v = [];
  endswitch
endfunction
