function auto_scales_bench (folder)
%AUTO_SCALES_BENCH How close the default scales come to each picture's best.
%   Adds white Gaussian noise of deviation 0.02, 0.05, 0.10 and 0.20
%   (seeded, not clipped) to each picture in FOLDER (scikit-image's test
%   pictures, in [0, 1]) and prints, per picture and level, the PSNR of the
%   noisy picture, of the default call (both scales 'auto'), of the best of
%   a grid of 7 spatial scales (2 to 18) by 10 range scales (0.03 to 2), the
%   loss, and the noise estimate against the true deviation; then the
%   issue's cases (a noisy line, a clean reference) and the cost of the
%   choice: the default call over a call with both scales given, 1024^2 RGB.
pictures = {'camera.png', 'moon.png', 'coins.png', 'brick.png', 'grass.png', 'gravel.png', 'horse.png', ...
            'text.png', 'astronaut.png', 'coffee.png', 'chelsea.png', 'rocket.jpg', 'retina.jpg'};
levels = [0.02 0.05 0.10 0.20];
S = 2 * 9 .^ ((0:6) / 6);
R = 0.03 * (2 / 0.03) .^ ((0:9) / 9);
psnr_of = @(out, clean) 10 * log10 (1 / mean ((out(:) - clean(:)) .^ 2));
pkg load image   % imread, im2double, imresize make the pictures
warning ('off', 'all');
printf ('| picture | noise | noise estimate | noisy dB | default dB (s, r) | grid best dB | default - best |\n');
printf ('|---|---|---|---|---|---|---|\n');
losses = [];
below = 0;
worst_estimate = 0;
for p = 1:numel (pictures)
  clean = im2double (imread (fullfile (folder, pictures{p})));
  if (strcmp (pictures{p}, 'horse.png'))
    clean = clean(:, :, 1);   % a silhouette stored as RGB with equal channels
  end
  for j = 1:numel (levels)
    randn ('state', 1000 * p + j);
    noisy = clean + levels(j) * randn (size (clean));
    [out, rs, ss, noise] = edgesmooth (noisy);
    got = psnr_of (out, clean);
    best = -Inf;
    for s = S
      for r = R
        best = max (best, psnr_of (edgesmooth (noisy, 'SpatialSigma', s, 'RangeSigma', r), clean));
      end
    end
    losses(end + 1) = got - best; %#ok<AGROW>
    below += got < psnr_of (noisy, clean);
    error_pct = 100 * max (abs (noise / levels(j) - 1));
    worst_estimate = max (worst_estimate, error_pct);
    printf ('| %s %s | %.2f | %s (%+.0f %%) | %.2f | %.2f (%.3g, %.3g) | %.2f | %+.2f |\n', pictures{p}, ...
            regexprep (mat2str (size (clean)), '[\[\]]', ''), levels(j), sprintf ('%.4f ', noise), ...
            100 * max (noise / levels(j) - 1), psnr_of (noisy, clean), got, ss, rs(1), best, got - best);
  end
end
printf ('default within 0.5 dB of the grid best in %d of %d cases; largest shortfall %.2f dB; below the noisy picture in %d; noise estimate off by at most %.0f %%\n', ...
        sum (losses >= -0.5), numel (losses), -min (losses), below, worst_estimate);

% A noisy step on a line, and a clean reference.
randn ('state', 9);
line = 0.2 + 0.6 * ((1:4000) > 2000);
noisy = line + 0.08 * randn (size (line));
printf ('1x4000 step, noise 0.08: noisy %.2f dB, default %.2f dB\n', psnr_of (noisy, line), psnr_of (edgesmooth (noisy), line));
clean = im2double (imread (fullfile (folder, 'astronaut.png')));
randn ('state', 10);
noisy = clean + 0.1 * randn (size (clean));
printf ('astronaut, noise 0.1: default %.2f dB, with the clean picture as reference %.2f dB\n', ...
        psnr_of (edgesmooth (noisy), clean), psnr_of (edgesmooth (noisy, 'Reference', clean), clean));

% The cost: a 1024^2 RGB call with both scales given, and the default.
big = imresize (im2double (imread (fullfile (folder, 'astronaut.png'))), [1024 1024]);
randn ('state', 11);
big = big + 0.05 * randn (size (big));
[~, rs, ss] = edgesmooth (big);
t = zeros (2, 5);
for k = 1:5
  tic; edgesmooth (big, 'SpatialSigma', ss, 'RangeSigma', rs); t(1, k) = toc;
  tic; edgesmooth (big); t(2, k) = toc;
end
printf ('1024x1024 RGB on %d threads: scales given %.1f ms, default %.1f ms: %.2f times\n', nproc (), ...
        1000 * median (t(1, :)), 1000 * median (t(2, :)), median (t(2, :)) / median (t(1, :)));
end
