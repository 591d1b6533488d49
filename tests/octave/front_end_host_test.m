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
  internal = 1;
  host = 2;
  module = @(x, r, order, threads, smoothing) ...
           edgesmooth_mex (x, r, order, taps, settings{:}, threads, 1, smoothing, 1, 1, 1, []);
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
      [got, ~, ~, ~, ~, ~, stages] = module (x, r, order, threads, host);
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

  prefix = "edgesmooth_mex: ";
  ok_args = {rgb, r3, 3, taps, settings{:}, 2, 1, 1, 1, 1, 1, []};
  with = @(k, v) [ok_args(1:k-1), {v}, ok_args(k+1:end)];
  errors = {
    "fifteen inputs",         ok_args(1:15),                   "Number of ARGS must be 16."
    "char image",             with(1, "text"),                 "Input 1 (image) must be a real, full numeric or logical array of two to four dimensions."
    "complex image",          with(1, complex (rgb, rgb)),     "Input 1 (image) must be a real, full numeric or logical array of two to four dimensions."
    "five dimensions",        with(1, rand (3, 4, 2, 2, 2)),   "Input 1 (image) must be a real, full numeric or logical array of two to four dimensions."
    "frames apart",           [{rand(4, 5, 3, 3), rand(4, 5, 1, 2)}, ok_args(3:end)], "Input 2 (reference) must have one frame or as many as the image."
    "transposed reference",   with(2, r3.'),                   "Input 2 (reference) must have the image's rows and columns."
    "order 2",                with(3, 2),                      "Input 3 (order) must be 1 or 3."
    "taps 1x2",               with(4, [-1 0]),                 "Input 4 (taps) must be a real, full double array of three elements."
    "sigma_r a string",       with(6, "a"),                    "Input 6 (sigma_r) must be [] or a real double array of range scales."
    "threads 0",              with(10, 0),                     "Input 10 (threads) must be a whole number from 1 to 2^31 - 1."
    "colour guide 0",         with(11, 0),                     "Input 11 (colourGuide) must be 1 (joint), 2 (luminance) or 3 (each)."
    "mask of another size",   with(16, true (2)),              "Input 16 (mask) must be [] or a logical array of the image's rows and columns."
  };
  for c = 1:rows (errors)
    [name, args, message] = errors{c, :};
    got = raised_message ("edgesmooth_mex", args);
    ok = strcmp (got, [prefix message]);
    if (! ok)
      printf ("  got message: %s\n", got);
    endif
    [passed, failed] = tally (passed, failed, ok, name);
  endfor

  out = edgesmooth_mex (zeros (4, 5, 0, "uint8"), [], 1, [], settings{:}, 1, 1, 1, 1, 1, 1, []);
  [passed, failed] = tally (passed, failed, isequal (size (out), [4 5 0]) && isa (out, "uint8"), "empty 4x5x0");
  same = same_bits (module (x, r, 1, 1, host), public{1} (x, r));
  [passed, failed] = tally (passed, failed, same, "the first order reads no taps");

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

function text = disp_text (v)
  if (ischar (v))
    text = v;
  elseif (isscalar (v))
    text = num2str (v);
  else
    text = class (v);
  endif
endfunction
