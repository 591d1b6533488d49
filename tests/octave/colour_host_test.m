function failed = colour_host_test ()
  % edgesmooth_mex, the front end's private module, in the real host with
  % its fspecial/imfilter: one channel is the public module of the order,
  % a colour image with one reference is the public module on each channel,
  % bit for bit and whatever the thread count; a joint guide keeps an edge
  % of equal luminance that the luminance loses; messages and empty images.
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
  % Several bands in both passes and a partial last one; 1000 threads are
  % more than any pass has bands.
  x = rand (45, 70);
  r = kron ([0.2 0.9; 0.6 0.1], ones (23, 35))(1:45, 1:70) + 0.05 * rand (45, 70);
  rgb = rand (33, 41, 3);
  r3 = rgb(:, :, 2);
  for order = [1 3]
    want = public{order} (x, r);
    want3 = zeros (size (rgb));
    for c = 1:3
      want3(:, :, c) = public{order} (rgb(:, :, c), r3);
    endfor
    for threads = [1 2 3 7 1000]
      got = edgesmooth_mex (x, r, order, taps, settings{:}, threads);
      [passed, failed] = tally (passed, failed, same_bits (got, want),
                                sprintf ("order %d, one channel, %d threads", order, threads));
      got = edgesmooth_mex (rgb, r3, order, taps, settings{:}, threads);
      [passed, failed] = tally (passed, failed, same_bits (got, want3),
                                sprintf ("order %d, RGB with one reference, %d threads", order, threads));
    endfor
  endfor

  % Red beside a green of the same luminance (0.299 R + 0.587 G + 0.114 B), with noise.
  green = (0.299 * 0.85 + 0.587 * 0.19 - 0.299 * 0.19) / 0.587;
  clean = cat (3, [0.85 * ones(64, 32), 0.19 * ones(64, 32)],
                  [0.19 * ones(64, 32), green * ones(64, 32)], 0.19 * ones (64, 64));
  noisy = clean + 0.05 * randn (size (clean));
  luminance = 0.299 * noisy(:, :, 1) + 0.587 * noisy(:, :, 2) + 0.114 * noisy(:, :, 3);
  psnr_of = @(y) 10 * log10 (1 / mean ((y(:) - clean(:)) .^ 2));
  for order = [1 3]
    joint = edgesmooth_mex (noisy, noisy, order, taps, 4, 0.3, 0, 0.5, 3, 4);
    luma = edgesmooth_mex (noisy, luminance, order, taps, 4, 0.3, 0, 0.5, 3, 4);
    edge = mean (joint(:, 32, 1)) - mean (joint(:, 33, 1));
    [passed, failed] = tally (passed, failed, edge > 0.55 && psnr_of (joint) > psnr_of (noisy) + 3,
                              sprintf ("order %d: the joint guide keeps the edge (step %.3f)", order, edge));
    blurred = mean (luma(:, 32, 1)) - mean (luma(:, 33, 1));
    [passed, failed] = tally (passed, failed, blurred < 0.3 && psnr_of (luma) < psnr_of (joint) - 3,
                              sprintf ("order %d: luminance loses it (PSNR %.1f against %.1f dB)",
                                       order, psnr_of (luma), psnr_of (joint)));
  endfor

  prefix = "edgesmooth_mex: ";
  ok_args = {rgb, r3, 3, taps, settings{:}, 2};
  with = @(k, v) [ok_args(1:k-1), {v}, ok_args(k+1:end)];
  errors = {
    "nine inputs",            ok_args(1:9),                    "Number of ARGS must be 10."
    "uint8 image",            with(1, uint8 (255 * rgb)),      "Input 1 (image) must be a real, full double array of two or three dimensions."
    "four dimensions",        with(1, rand (3, 4, 2, 2)),      "Input 1 (image) must be a real, full double array of two or three dimensions."
    "reference of 2 channels", with(2, rgb(:, :, 1:2)),        "Input 2 (reference) must have one channel or as many as the image."
    "transposed reference",   with(2, r3.'),                   "Input 2 (reference) must have the image's rows and columns."
    "order 2",                with(3, 2),                      "Input 3 (order) must be 1 or 3."
    "taps 1x2",               with(4, [-1 0]),                 "Input 4 (taps) must be a real, full double array of three elements."
    "sigma_r a string",       with(6, "a"),                    "Input 6 (sigma_r) must be a numeric scalar."
    "threads 0",              with(10, 0),                     "Input 10 (threads) must be a whole number from 1 to 2^31 - 1."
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

  out = edgesmooth_mex (zeros (4, 5, 0), zeros (4, 5), 1, [], settings{:}, 1);
  [passed, failed] = tally (passed, failed, isequal (size (out), [4 5 0]), "empty 4x5x0");
  same = same_bits (edgesmooth_mex (x, r, 1, {}, settings{:}, 1), public{1} (x, r));
  [passed, failed] = tally (passed, failed, same, "the first order reads no taps");

  printf ("edgesmooth_mex host: %d passed, %d failed\n", passed, failed);
endfunction
