function failed = front_end_host_test ()
  % edgesmooth_mex, the front end's private module, in the real host with
  % its fspecial/imfilter. With the host's smoothing, one double channel is
  % the public module of the order, and a colour image under one reference
  % the public module on each channel, bit for bit whatever the thread
  % count; with its own, within 1e-12 of that, the same bits for every
  % thread count. Every class comes back as the M-code conversions of the
  % double call; int64's small values survive. Threads are counted: the
  % images are large enough for several workers. Then messages and empty
  % images, and the front end without the image package.
  pkg load image
  % The module sits in private/ beside the public ones; called directly here.
  addpath (fullfile (fileparts (which ("edgesmooth_single")), "private"));
  rand ("seed", 17);
  passed = 0;
  failed = 0;
  taps = [-0.6 -0.25 -0.1];
  settings = {4, 0.3, 0.01, 0.5, 3};
  public = {@(x, r) edgesmooth_single (x, settings{:}, r), [], ...
            @(x, r) edgesmooth_triple (x, settings{:}, r, taps)};
  internal = "internal";
  host = "host";
  % The options by name, as edgesmooth hands them over; taps for the third order only.
  options = @(r, order, threads, smoothing) ...
            setfield (struct ("Reference", r, "Order", order, "SpatialSigma", 4, "RangeSigma", 0.3, "Threshold", 0.01,
                              "GuideSigma", 0.5, "Iterations", 3, "Threads", threads, "GuideSmoothing", smoothing),
                      "Taps", taps);
  module = @(x, r, order, threads, smoothing) ...
           edgesmooth_mex (x, rmfield_unless (options (r, order, threads, smoothing), "Taps", order == 3));
  % At least 2^17 pixels: two workers or more take part (one per 2^16).
  x = rand (330, 420);
  r = kron ([0.2 0.9; 0.6 0.1], ones (165, 210)) + 0.05 * rand (330, 420);
  rgb = rand (330, 420, 3);
  r3 = rgb(:, :, 2);
  for order = [1 3]
    want = public{order} (x, r);
    want3 = zeros (size (rgb));
    for c = 1:3
      want3(:, :, c) = public{order} (rgb(:, :, c), r3);
    endfor
    own = [];
    for threads = [1 3 7]
      [got, ~, ~, ~, ~, stages] = module (x, r, order, threads, host);
      [passed, failed] = tally (passed, failed, same_bits (got, want),
                                sprintf ("order %d, one channel, host smoothing, %d threads", order, threads));
      [passed, failed] = tally (passed, failed, (stages(1) > 1) == (threads > 1),
                                sprintf ("order %d: %d threads ran %d workers", order, threads, stages(1)));
      got = module (rgb, r3, order, threads, host);
      [passed, failed] = tally (passed, failed, same_bits (got, want3),
                                sprintf ("order %d, RGB with one reference, %d threads", order, threads));
      got = module (x, r, order, threads, internal);
      [passed, failed] = tally (passed, failed, max (abs (got(:) - want(:))) < 1e-12,
                                sprintf ("order %d, the module's smoothing within 1e-12, %d threads", order, threads));
      if (isempty (own))
        own = got;
      endif
      [passed, failed] = tally (passed, failed, same_bits (got, own),
                                sprintf ("order %d, the module's smoothing, the same bits on %d threads", order, threads));
    endfor
  endfor

  % Every class: the module reads and writes it as the M-code did around a
  % call on doubles; a reference of another class is read the same way.
  warning ("off", "edgesmooth:logicalImage", "local");
  classes = {"double", "single", "logical", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64"};
  units = rand (41, 57, 3);
  for k = 1:numel (classes)
    cls = classes{k};
    img = from_unit_double (units, cls);
    ref = from_unit_double (units(:, :, 2), classes{mod (k, numel (classes)) + 1});
    for args = {{}, {"RangeSigma", 0.3, "Order", 3}, {"ColourGuide", "luminance"}, {"ColourGuide", "each"}, ...
                {"Reference", ref}}
      a = args{1};
      plain = a;
      if (numel (a) == 2 && strcmp (a{1}, "Reference"))
        plain = {"Reference", unit_double(ref)};
      endif
      out = edgesmooth (img, a{:});
      want = from_unit_double (edgesmooth (unit_double (img), plain{:}), cls);
      [passed, failed] = tally (passed, failed, isequal (out, want) && strcmp (class (out), cls),
                                sprintf ("%s %s", cls, strjoin (cellfun (@disp_text, a, "UniformOutput", false), " ")));
    endfor
  endfor
  % Read centred on 0, int64's small values stay apart.
  small = int64 (uint8 (255 * rand (16)));
  out = edgesmooth (small);
  [passed, failed] = tally (passed, failed, any (out(:) != 0) && min (out(:)) >= min (small(:))
                                            && max (out(:)) <= max (small(:)), "int64 keeps small values");

  % The module makes every check itself, under edgesmooth's identifiers
  % (Octave puts the module's name first; edgesmooth takes it off).
  prefix = "edgesmooth_mex: ";
  ok = options (r3, 3, 2, internal);
  with = @(name, value) {rgb, setfield(ok, name, value)};
  errors = {
    "three inputs",           {rgb, ok, 1},                    "edgesmooth:badArgumentCount", "Number of ARGS must be 2."
    "options by position",    {rgb, 3},                        "edgesmooth:invalidInput",  "Input 2 (options) must be a scalar structure of the options by name."
    "char image",             {"text", ok},                    "edgesmooth:invalidImage",  "edgesmooth: IMG must be a real, full M x N, M x N x C or M x N x C x F (F frames) array of a numeric class or logical; it is a 1x4 char array."
    "five dimensions",        {rand(3, 4, 2, 2, 2), ok},       "edgesmooth:invalidImage",  "edgesmooth: IMG must be a real, full M x N, M x N x C or M x N x C x F (F frames) array of a numeric class or logical; it is a 3x4x2x2x2 double array."
    "frames apart",           {rand(330, 420, 3, 3), setfield(ok, "Reference", rand (330, 420, 1, 2))}, "edgesmooth:invalidOption", "edgesmooth: 'Reference' must have one frame, guiding every frame of IMG, or as many as IMG (3); it has 2."
    "transposed reference",   with("Reference", r3.'),         "edgesmooth:invalidOption", "edgesmooth: 'Reference' must have the rows and columns of IMG (330 x 420)."
    "order 2",                with("Order", 2),                "edgesmooth:invalidOption", "edgesmooth: 'Order' must be 1 or 3."
    "taps 1x2",               with("Taps", [-1 0]),            "edgesmooth:invalidOption", "edgesmooth: 'Taps' must be three finite real numbers [a1 a2 a3]."
    "taps of the first order", with("Order", 1),               "edgesmooth:invalidOption", "edgesmooth: 'Taps' applies to the third-order filter only: give 'Order', 3."
    "range scale 'a'",        with("RangeSigma", "a"),         "edgesmooth:invalidOption", "edgesmooth: 'RangeSigma' must be 'auto' or finite real numbers, more than 0 (one, or one per channel)."
    "threads 0",              with("Threads", 0),              "edgesmooth:invalidOption", "edgesmooth: 'Threads' must be a whole number from 1 to 2^31 - 1."
    "colour guide ''",        with("ColourGuide", ""),         "edgesmooth:invalidOption", "edgesmooth: 'ColourGuide' must be 'joint', 'luminance' or 'each'."
    "mask of another size",   with("Mask", true (2)),          "edgesmooth:invalidOption", "edgesmooth: 'Mask' must be a real 330 x 420 or 330 x 420 x 3 array (a pixel missing in any channel is missing), logical or numeric, nonzero where a pixel of IMG is missing, or [] for none; it is a 2x2 logical array."
  };
  for c = 1:rows (errors)
    [name, args, id, message] = errors{c, :};
    [got, got_id] = raised_message ("edgesmooth_mex", args);
    ok_message = strcmp (got, [prefix message]) && strcmp (got_id, id);
    if (! ok_message)
      printf ("  got message: %s (%s)\n", got, got_id);
    endif
    [passed, failed] = tally (passed, failed, ok_message, name);
  endfor

  out = edgesmooth_mex (zeros (4, 5, 0, "uint8"), struct ());
  [passed, failed] = tally (passed, failed, isequal (size (out), [4 5 0]) && isa (out, "uint8"), "empty 4x5x0");
  [out, warnings, rs] = edgesmooth_mex (x, struct ("Iterations", 0, "RangeSigma", 0.3));
  [passed, failed] = tally (passed, failed, isempty (out) && isempty (warnings) && rs == 0.3,
                            "no iteration: no result, the scales");

  % Without the image package the module's own smoothing needs nothing of
  % it; the host's says where fspecial and imfilter come from.
  with_package = edgesmooth (x, "RangeSigma", 0.3);
  pkg unload -nodeps image
  unwind_protect
    [passed, failed] = tally (passed, failed, same_bits (edgesmooth (x, "RangeSigma", 0.3), with_package),
                              "the front end runs without the image package");
    [~, id] = raised_message ("edgesmooth", {x, "GuideSmoothing", "host"});
    [passed, failed] = tally (passed, failed, strcmp (id, "edgesmooth:missingImageFunctions"),
                              "'GuideSmoothing' 'host' without the image package");
  unwind_protect_cleanup
    pkg load image
  end_unwind_protect

  printf ("edgesmooth_mex host: %d passed, %d failed\n", passed, failed);
endfunction

function s = rmfield_unless (s, name, keep)
  if (! keep)
    s = rmfield (s, name);
  endif
endfunction

function text = disp_text (v)
  if (ischar (v))
    text = v;
  elseif (isscalar (v))
    text = num2str (v);
  else
    text = class (v);
  endif
endfunction
