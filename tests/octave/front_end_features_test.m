function failed = front_end_features_test ()
  % The front end's stacks, missing pixels and option habits in the real
  % host. A stack is its frames smoothed one by one with the scales the
  % stack call chose, bit for bit, in every class and on any thread count.
  % Missing pixels are checked where normalised filtering is exact: nothing
  % missing is 'propagate', a mask is its NaN pixels, a constant image stays
  % that constant, any present pixel within reach makes the result finite.
  % 'SpatialSigma' 0 gives the image back.
  pkg load image
  warning ("off", "edgesmooth:logicalImage", "local");
  passed = 0;
  failed = 0;
  rand ("seed", 5);
  randn ("state", 5);
  [c, r] = meshgrid (1:50, 1:40);
  steps = 0.15 + 0.5 * (c > 25) + 0.25 * (r > 20);
  frames = 5;
  units = zeros (40, 50, 3, frames);
  for f = 1:frames
    for k = 1:3
      units(:, :, k, f) = min (max (circshift (steps, [f, 2 * f + k]) + 0.06 * randn (40, 50), 0), 1);
    endfor
  endfor
  guides = rand (40, 50, 2, frames);

  % Stacks: every frame as a call on it alone with the stack's scales.
  classes = {"double", "single", "logical", "uint8", "uint16", "int16", "int8", "uint32", "int32", "int64", "uint64"};
  for k = 1:numel (classes)
    cls = classes{k};
    stack = from_unit_double (units, cls);
    own = from_unit_double (guides, classes{mod (k, numel (classes)) + 1});
    shared = own(:, :, :, 1);
    references = {"itself", [], @(f) []; "its own frame", own, @(f) own(:, :, :, f); "one for all", shared, @(f) shared};
    for order = [1 3]
      for g = 1:rows (references)
        [what, reference, frame_reference] = references{g, :};
        name = sprintf ("%s stack, order %d, guided by %s", cls, order, what);
        [passed, failed] = stack_matches_frames (passed, failed, name, stack,
                                                 {"Order", order, "Reference", reference}, frame_reference);
      endfor
    endfor
  endfor
  grey = {"uint8 grey stack", from_unit_double(units(:, :, 1, :), "uint8"), {}
          "double grey stack", units(:, :, 2, :), {"Order", 3}
          "'ColourGuide' 'each' stack", units, {"ColourGuide", "each"}
          "'each' stack under its own frames", units, {"ColourGuide", "each", "Reference", guides(:, :, [1 2 1], :)}
          "stack with NaN pixels and a mask", nan_at(units, rand(40, 50) < 0.02), {"Mask", rand(40, 50) < 0.02}};
  for k = 1:rows (grey)
    [name, stack, args] = grey{k, :};
    frame_reference = @(f) [];
    if (! any (strcmp (args, "Reference")))
      args(end + 1:end + 2) = {"Reference", []};
    else
      own = args{end};
      frame_reference = @(f) own(:, :, :, f);
    endif
    [passed, failed] = stack_matches_frames (passed, failed, name, stack, args, frame_reference);
  endfor
  [~, id] = raised_message ("edgesmooth", {units, "Reference", guides(:, :, :, 1:3)});
  [passed, failed] = tally (passed, failed, strcmp (id, "edgesmooth:invalidOption"),
                            "a reference of 3 frames for 5 is refused");
  % Else '4 threads as 1' above would hold trivially.
  text = evalc ("edgesmooth (units, 'Threads', 4, 'Verbose', true);");
  workers = str2double (regexp (text, '^edgesmooth: ([0-9]+) thread', "tokens", "once", "lineanchors"));
  [passed, failed] = tally (passed, failed, workers > 1, "a stack of small frames runs on several threads");

  % Missing pixels. Nothing missing: 'fill' is 'propagate', an empty mask none.
  img = units(:, :, 1, 1);
  rgb = units(:, :, :, 2);
  given = {"SpatialSigma", 3, "RangeSigma", 0.1};
  for order = [1 3]
    for x = {img, rgb, from_unit_double(rgb, "uint8")}
      fill = edgesmooth (x{1}, "Order", order);
      same = (isequal (fill, edgesmooth (x{1}, "Order", order, "Missing", "propagate"))
              && isequal (fill, edgesmooth (x{1}, "Order", order, "Mask", false (40, 50))));
      [passed, failed] = tally (passed, failed, same,
                                sprintf ("order %d, %s %dx%dx%d, nothing missing: fill is propagate", order,
                                         class (x{1}), size (x{1}, 1), size (x{1}, 2), size (x{1}, 3)));
    endfor
  endfor
  % 'propagate': a NaN makes its channel NaN, and only its channel when a
  % finite reference guides.
  holed = rgb;
  holed(12, 30, 2) = NaN;
  out = edgesmooth (holed, given{:}, "Missing", "propagate", "Reference", img);
  [passed, failed] = tally (passed, failed, all (isnan (out(:, :, 2))(:)) && all (isfinite (out(:, :, [1 3]))(:)),
                            "propagate: one NaN, its channel NaN under a finite reference");
  out = edgesmooth (nan_at (img, c == 7 & r == 8), "Missing", "propagate");
  [passed, failed] = tally (passed, failed, all (isnan (out(:))), "propagate: one NaN, all NaN, 'auto' scales");
  % 'fill': a table of masks; NaN, Inf and a 'Mask' over the present value
  % are the same missing pixel. Every present pixel reached, the result is
  % finite, within the present values, and a constant image stays constant.
  border = true (40, 50);
  border(3:end - 2, 3:end - 2) = false;
  masks = {"isolated pixels", mod(c .* r, 37) == 0
           "a line",          c == 25
           "a block",         r > 10 & r < 30 & c > 15 & c < 36
           "a border",        border
           "all but a pixel", ! (r == 17 & c == 41)
           "all",             true(40, 50)};
  for k = 1:rows (masks)
    [name, mask] = masks{k, :};
    everything = all (mask(:));
    for order = [1 3]
      for scales = {given, {}}
        name_k = sprintf ("fill %s, order %d, %s scales", name, order, {"given", "auto"}{1 + isempty (scales{1})});
        args = [scales{1}, {"Order", order}];
        [out, id] = warned (nan_at (img, mask), args{:});
        [masked, id_masked] = warned (img, args{:}, "Mask", mask);
        infinite = warned (nan_at (img, mask, Inf), args{:});
        [flat, id_flat] = warned (0.37 + zeros (40, 50), args{:}, "Mask", mask);
        [passed, failed] = tally (passed, failed, isequaln (out, masked) && isequaln (out, infinite),
                                  [name_k ": NaN, Inf and 'Mask' alike"]);
        if (everything)
          ok = all (isnan (out(:))) && all (isnan (flat(:)));
        else
          present = img(! mask);
          ok = (all (isfinite (out(:))) && min (out(:)) >= min (present) - 1e-12
                && max (out(:)) <= max (present) + 1e-12 && max (abs (flat(:) - 0.37)) < 1e-12);
        endif
        [passed, failed] = tally (passed, failed, ok, [name_k ": values"]);
        unfilled = {"", "edgesmooth:unfilled"}{1 + everything};
        % A mask of more than half the image may be inverted: it says so
        % first, before any other warning.
        masking = unfilled;
        if (! everything && nnz (mask) > numel (mask) / 2)
          masking = "edgesmooth:maskMostlyMissing";
        endif
        [passed, failed] = tally (passed, failed, strcmp (id, unfilled) && all (strcmp ({id_masked, id_flat}, masking)),
                                  [name_k ": warning '" masking "'"]);
      endfor
    endfor
  endfor
  % An integer image that is all missing keeps its values, with the warning.
  bytes = from_unit_double (rgb, "uint8");
  [out, id] = warned (bytes, "Mask", true (40, 50));
  [passed, failed] = tally (passed, failed, isequal (out, bytes) && strcmp (id, "edgesmooth:unfilled"),
                            "uint8 all masked: itself, edgesmooth:unfilled");
  % 'inpaint': the missing pixels as 'fill' fills them, every other as it came.
  for x = {img, from_unit_double(rgb, "uint16")}
    mask = mod (c .* r, 37) == 0 | (r > 10 & r < 30 & c > 15 & c < 36);
    out = edgesmooth (x{1}, given{:}, "Mask", mask, "Missing", "inpaint");
    filled = edgesmooth (x{1}, given{:}, "Mask", mask);
    known = repmat (! mask, 1, 1, size (x{1}, 3));
    [passed, failed] = tally (passed, failed, isequal (out(known), x{1}(known)) && isequal (out(! known), filled(! known)),
                              sprintf ("inpaint %s: the known pixels as they came, the missing as 'fill'", class (x{1})));
  endfor
  % Under a noise that grows with intensity, which a 'fill' call smooths in
  % the stabilised domain, too.
  x = from_unit_double (rgb, "uint8");
  out = edgesmooth (x, "NoiseSigma", [0.01 1e-4], "Mask", mask, "Missing", "inpaint");
  known = repmat (! mask, 1, 1, 3);
  [passed, failed] = tally (passed, failed, isequal (out(known), x(known)) && any (out(! known) != x(! known)),
                            "inpaint under a noise model: the known pixels as they came");
  bad_masks = {"one row more", true(41, 50); "two layers for three channels", true(40, 50, 2);
               "a frame each", true(40, 50, 1, frames); "a cell", {}; "text", repmat("a", 40, 50);
               "complex", complex(double(img > 0.5), 1)};
  for k = 1:rows (bad_masks)
    [~, id] = raised_message ("edgesmooth", {units, "Mask", bad_masks{k, 2}});
    [passed, failed] = tally (passed, failed, strcmp (id, "edgesmooth:invalidOption"),
                              ["mask refused: " bad_masks{k, 1}]);
  endfor
  % Masks as users have them: each form is the logical mask it stands for.
  mask = masks{1, 2};
  want = edgesmooth (img, given{:}, "Mask", mask);
  with_nan = double (mask);
  with_nan(mask) = NaN;
  forms = {"sparse logical", sparse(mask); "double 0/1", double(mask); "uint8 0/255", uint8(255 * mask)
           "int16 0/-1", -int16(mask); "single, NaN where missing", single(with_nan)
           "sparse double", sparse(double(mask))};
  for k = 1:rows (forms)
    [passed, failed] = tally (passed, failed, isequal (edgesmooth (img, given{:}, "Mask", forms{k, 2}), want),
                              ["mask as a " forms{k, 1}]);
  endfor
  % M x N x C: a pixel missing in any channel is missing.
  layers = cat (3, mask & c < 20, mask & c >= 20 & c < 35, uint8 (255 * (mask & c >= 35)));
  [passed, failed] = tally (passed, failed, isequal (edgesmooth (rgb, given{:}, "Mask", layers),
                                                     edgesmooth (rgb, given{:}, "Mask", mask)),
                            "a mask of three layers, each pixel missing in one");
  % Nine in ten pixels masked: most likely the pixels to keep.
  lastwarn ("", "");
  evalc ("edgesmooth (img, given{:}, 'Mask', rand (40, 50) < 0.9);");
  [message, id] = lastwarn ();
  [passed, failed] = tally (passed, failed, strcmp (id, "edgesmooth:maskMostlyMissing")
                                            && ! isempty (strfind (message, "~MASK")),
                            ["a mask of 90% missing warns: " id " " message]);
  % The host's guide smoothing fills nothing: refused, unless let spread.
  hole = c == 30 & r == 9;
  refused = {"NaN pixel", {nan_at(img, hole)}; "masked pixel", {img, "Mask", hole};
             "NaN in the reference", {img, "Reference", nan_at(img, hole)}};
  for k = 1:rows (refused)
    [~, id] = raised_message ("edgesmooth", [refused{k, 2}, given, {"GuideSmoothing", "host"}]);
    [passed, failed] = tally (passed, failed, strcmp (id, "edgesmooth:invalidOption"),
                              ["host guide smoothing refuses a " refused{k, 1}]);
  endfor
  out = edgesmooth (nan_at (img, hole), given{:}, "GuideSmoothing", "host", "Missing", "propagate");
  [passed, failed] = tally (passed, failed, all (isnan (out(:))), "host guide smoothing lets a NaN spread");
  % A missing guide pixel carries no edge: the image stays finite.
  for reference = {nan_at(img, hole | c == 40), nan_at(rgb, masks{1, 2})}
    out = edgesmooth (rgb, "Reference", reference{1});
    [passed, failed] = tally (passed, failed, all (isfinite (out(:))),
                              sprintf ("NaN in a reference of %d channel(s) only: finite", size (reference{1}, 3)));
  endfor

  % Habits: the American spelling and its starts; 'Verbose' in its forms;
  % a range scale in 0-255 units; a positional call.
  luminance = edgesmooth (rgb, "ColourGuide", "luminance");
  [passed, failed] = tally (passed, failed, ! isequal (luminance, edgesmooth (rgb)), "luminance is not joint");
  for name = {"ColorGuide", "colorguide", "Colo", "Color", "ColourG"}
    [passed, failed] = tally (passed, failed, isequal (edgesmooth (rgb, name{1}, "luminance"), luminance),
                              ["'" name{1} "' is 'ColourGuide'"]);
  endfor
  quiet = edgesmooth (img, given{:});
  verbose = {true, true; false, false; 1, true; 0, false; "on", true; "off", false; "ON", true; int8(1), true};
  for k = 1:rows (verbose)
    [value, on] = verbose{k, :};
    out = [];
    text = evalc ("out = edgesmooth (img, given{:}, 'Verbose', value);");
    said = ! isempty (regexp (text, '^edgesmooth: [0-9]+ thread\(s\); in the module: measures', "lineanchors"));
    [passed, failed] = tally (passed, failed, said == on && isequal (out, quiet) && (on || isempty (text)),
                              sprintf ("'Verbose' %s", disp_text (value)));
  endfor
  [~, id] = raised_message ("edgesmooth", {img, "Verbose", "yes"});
  [passed, failed] = tally (passed, failed, strcmp (id, "edgesmooth:invalidOption"), "'Verbose' 'yes' refused");
  for range = {25, 0.1}
    [~, id] = warned (bytes, "SpatialSigma", 3, "RangeSigma", range{1});
    wanted = {"", "edgesmooth:rangeSigmaUnits"}{1 + (range{1} > 2)};
    [passed, failed] = tally (passed, failed, strcmp (id, wanted),
                              sprintf ("uint8, 'RangeSigma' %g: warning '%s', got '%s'", range{1}, wanted, id));
  endfor
  [message, id] = raised_message ("edgesmooth", {img, 3, 0.1});
  [passed, failed] = tally (passed, failed, strcmp (id, "edgesmooth:invalidOption")
                                            && ! isempty (strfind (message, "name-value pairs")),
                            "a positional call: name-value pairs");

  % 'SpatialSigma' 0 gives the image back, whatever the range scale.
  for x = {img, rgb, bytes, from_unit_double(units(:, :, :, 3), "int16"), single(rgb)}
    for range = {{}, {"RangeSigma", 0.1}}
      for order = [1 3]
        same = isequal (edgesmooth (x{1}, "SpatialSigma", 0, range{1}{:}, "Order", order), x{1});
        [passed, failed] = tally (passed, failed, same,
                                  sprintf ("'SpatialSigma' 0, %s, %s range, order %d: the image", class (x{1}),
                                           {"given", "auto"}{1 + isempty (range{1})}, order));
      endfor
    endfor
  endfor
  % 64-bit values are smoothed in double, which holds them to 2^-53 of the
  % range: where the filter leaves a pixel as it was, its own value comes
  % back, every bit. Full-range random values, channels of one value near
  % the top of the class, and pixels left unfilled.
  for cls = {"int64", "uint64"}
    full_range = reshape (typecast (uint8 (randi ([0 255], 8 * 40 * 50 * 3, 1)), cls{1}), 40, 50, 3);
    top = intmax (cls{1}) - 807;
    flat = cat (3, repmat (top, 6, 7), repmat (intmax (cls{1}) - 300, 6, 7));
    cases = {"'SpatialSigma' 0", full_range, {"SpatialSigma", 0, "RangeSigma", 0.1}
             "'SpatialSigma' 0, masked", full_range, {"SpatialSigma", 0, "RangeSigma", 0.1, "Mask", mask}
             "one value a channel", flat, {}
             "one value a channel, scales given", flat, {"SpatialSigma", 3, "RangeSigma", 0.1}
             "one value a channel, masked", flat, {"Mask", [true(6, 3), false(6, 4)]}
             "every pixel unfilled", full_range, {"Mask", true(40, 50)}};
    for k = 1:rows (cases)
      [name, x, args] = cases{k, :};
      out = warned (x, args{:});
      [passed, failed] = tally (passed, failed, isequal (out, x), sprintf ("%s %s: the image, every bit", cls{1}, name));
    endfor
  endfor
  printf ("%d passed, %d failed\n", passed, failed);
endfunction

function [passed, failed] = stack_matches_frames (passed, failed, name, stack, args, frame_reference)
  % The stack on 1 and 4 threads against each frame alone with the scales
  % the stack chose (a range scale per channel with 'each').
  warning ("error", "edgesmooth:rangeSigmaUnits", "local");
  [out, rs, ss] = edgesmooth (stack, args{:}, "Threads", 1);
  [out4, rs4, ss4] = edgesmooth (stack, args{:}, "Threads", 4);
  at = find (strcmp (args, "Reference"));
  want = zeros (size (stack), class (stack));
  for f = 1:size (stack, 4)
    args{at + 1} = frame_reference (f);
    want(:, :, :, f) = edgesmooth (stack(:, :, :, f), args{:}, "SpatialSigma", ss, "RangeSigma", rs, "Threads", 1);
  endfor
  [passed, failed] = tally (passed, failed, isequal (out, want) && strcmp (class (out), class (stack)),
                            [name ": each frame alone"]);
  [passed, failed] = tally (passed, failed, isequal (out4, out) && isequal (rs4, rs) && isequal (ss4, ss),
                            [name ": 4 threads as 1"]);
endfunction

function x = nan_at (x, mask, value)
  % X with VALUE (NaN by default) at the pixels MASK names, in every channel and frame.
  if (nargin < 3)
    value = NaN;
  endif
  x(repmat (mask, [1, 1, size(x, 3), size(x, 4)])) = value;
endfunction

function [out, id] = warned (varargin)
  % edgesmooth's result and the identifier of the last warning it drew ("" for none), kept off the log.
  lastwarn ("", "");
  out = [];
  evalc ("out = edgesmooth (varargin{:});");
  [~, id] = lastwarn ();
endfunction

function text = disp_text (v)
  if (ischar (v))
    text = ["'" v "'"];
  else
    text = sprintf ("%s %g", class (v), v);
  endif
endfunction
