function auto_range_sigma_bench (folder)
%AUTO_RANGE_SIGMA_BENCH How close RangeSigma 'auto' comes to each picture's best.
%   Adds white Gaussian noise of deviation 0.02, 0.05, 0.10 and 0.20 (seeded,
%   not clipped) to each picture in FOLDER scaled to [0, 1], finds the best
%   RangeSigma on the grid 0.01 * 1.2.^(0:25) by PSNR against the clean
%   picture, and prints it beside the PSNR of the 'auto' choice and of the
%   old fixed 0.2 (every other option at its default).
pkg load image
warning ("off", "edgesmooth:outOfRange");
pictures = {"camera.png", "moon.png", "coins.png", "brick.png", "astronaut.png", "coffee.png", "chelsea.png"};
grid = 0.01 * 1.2 .^ (0:25);
psnr_of = @(out, clean) 10 * log10 (1 / mean ((out(:) - clean(:)) .^ 2));
printf ("| picture | noise | best RangeSigma | best dB | auto RangeSigma | auto dB | auto - best | 0.2 dB |\n");
printf ("|---|---|---|---|---|---|---|---|\n");
losses = [];
for p = 1:numel (pictures)
  [clean, ~, alpha] = imread (fullfile (folder, pictures{p}));
  clean = im2double (clean);
  for sigma = [0.02 0.05 0.10 0.20]
    randn ("state", 7);
    noisy = clean + sigma * randn (size (clean));
    db = arrayfun (@(r) psnr_of (edgesmooth (noisy, "RangeSigma", r), clean), grid);
    [best, k] = max (db);
    [out, auto] = edgesmooth (noisy);
    got = psnr_of (out, clean);
    fixed = psnr_of (edgesmooth (noisy, "RangeSigma", 0.2), clean);
    losses(end + 1) = best - got; %#ok<AGROW>
    printf ("| %s %s | %.2f | %.3f | %.2f | %.3f | %.2f | %+.2f | %.2f |\n", pictures{p}, ...
            regexprep (mat2str (size (clean)), '[\[\]]', ''), sigma, grid(k), best, auto, got, got - best, fixed);
  end
end
printf ("auto within 0.5 dB of the best in %d of %d cases; largest shortfall %.2f dB, mean %.2f dB\n", ...
        sum (losses <= 0.5), numel (losses), max (losses), mean (losses));
end
