function noise_model_study (folder, parts)
%NOISE_MODEL_STUDY Prototypes of a noise model that follows the intensity.
%   NOISE_MODEL_STUDY(FOLDER) runs, on scikit-image's test pictures in
%   FOLDER, M-code prototypes (not the product) of
%     'fit'   a noise-level function sigma^2(mu) = a mu + b per channel,
%             fitted to the local means and variances of weak-textured
%             8 x 8 blocks binned by intensity: a, b against the truth on
%             photon noise, sigma against the truth on Gaussian noise
%             (clipped or not, 30 % of the pixels missing) and on texture;
%     'jpeg'  the detection of the 8 x 8 grid's quantisation from the
%             histograms of its DCT coefficients, and which noise estimate
%             gives a useful deviation on a JPEG file;
%     'vst'   the choice under the model: the generalised Anscombe
%             transform with the fitted a and b, today's edgesmooth in the
%             stabilised domain, the closed-form unbiased inverse, against
%             today's default and the grid's best.
%   NOISE_MODEL_STUDY(FOLDER, PARTS) runs the parts named.
if (nargin < 2)
  parts = {'fit', 'jpeg', 'vst'};
end
parts = cellstr (parts);
pkg load image
warning ('off', 'all');
[names, clean, held] = bench_pictures (folder);
for k = 1:numel (parts)
  started = tic;
  switch (parts{k})
    case 'fit'
      fit_part (names, clean, held);
    case 'jpeg'
      jpeg_part (names, clean, held);
    case 'vst'
      vst_part (names, clean, held);
  end
  printf ('(%s: %.0f s)\n\n', parts{k}, toc (started));
end
end

% ---------------------------------------------------------------------------
% The noise-level function of one channel X (double, NaN where missing).
% Each 8 x 8 block gives its mean of present pixels and a variance: a
% complete block from the energy of its 3 x 3 highest DCT frequencies, a
% block with missing pixels from its second differences along rows and
% columns (d = x(j-1) - 2 x(j) + x(j+1),
% E d^2 = 6 sigma^2 for white noise, 0 on a linear ramp), over the triples
% whose three pixels are present. A block with more than 2 of its pixels at
% the class's limits LO or HI (clipped values, or a plateau at the image's
% extreme) is left out: a clipped tail of 3 % takes some 7 % off the
% variance, and a Poisson count of a dark block may be 0 without clipping. Blocks are binned by their mean (16 bins over [LO, HI]); a bin's
% variance is a low quantile of its blocks' variances (texture only adds to
% them) divided by the same quantile of the same statistic on white noise of
% unit variance with the same missing pixels, so the quantile carries no
% bias on flat regions. Bins where half of the blocks touched a limit
% (the noise there is cut off) and bins well above the fit (texture) are
% left out; a, b by weighted least squares, each kept at 0 or more.
function [a, b, fit] = nlf_fit (x, lo, hi)
q = 0.1;
[M, N] = size (x);
M = 8 * floor (M / 8);
N = 8 * floor (N / 8);
x = x(1:M, 1:N);
[v, mu, clipped, usable] = block_stats (x, lo, hi);
noise = randn (M, N);
noise(isnan (x)) = NaN;
vn = block_stats (noise, -Inf, Inf);
a = 0;
b = 0;
fit = [];
if (sum (usable) < 16)
  return;
end
scale = quantile (vn(usable), q);
edges = linspace (lo, hi, 17);
bins = [];
for k = 1:16
  in = usable & mu >= edges(k) & mu < edges(k + 1);
  inAll = (usable | clipped) & mu >= edges(k) & mu < edges(k + 1);
  if (sum (in) >= 16 && sum (clipped & inAll) <= 0.5 * sum (inAll))
    bins(end + 1, :) = [mean(mu(in)), quantile(v(in), q) / scale, sum(in)]; %#ok<AGROW>
  end
end
fit = bins;
if (isempty (bins))
  return;
end
keep = true (rows (bins), 1);
for pass = 1:4
  [a, b] = weighted_line (bins(keep, :), a, b, pass);
  model = a * bins(:, 1) + b;
  keep = bins(:, 2) <= 1.3 * model | bins(:, 2) <= min (bins(:, 2)) * 1.01;
end
fit = bins(keep, :);
end

function [a, b] = weighted_line (bins, a, b, pass)
mu = bins(:, 1);
v = bins(:, 2);
if (pass == 1)
  w = bins(:, 3) ./ v .^ 2;
else
  w = bins(:, 3) ./ max (a * mu + b, eps) .^ 2;   % the variance of a bin's estimate goes as its square
end
if (rows (bins) < 2)
  a = 0;
  b = v(1);
  return;
end
A = [mu, ones(size (mu))] .* sqrt (w);
c = A \ (v .* sqrt (w));
a = c(1);
b = c(2);
if (b < 0)
  a = sum (w .* mu .* v) / sum (w .* mu .^ 2);
  b = 0;
end
if (a < 0)
  a = 0;
  b = sum (w .* v) / sum (w);
end
end

function [v, mu, clipped, usable] = block_stats (x, lo, hi)
[M, N] = size (x);
dh = zeros (M, N);
dh(:, 2:N - 1) = x(:, 1:N - 2) - 2 * x(:, 2:N - 1) + x(:, 3:N);
dh(:, [1 N]) = NaN;
dv = zeros (M, N);
dv(2:M - 1, :) = x(1:M - 2, :) - 2 * x(2:M - 1, :) + x(3:M, :);
dv([1 M], :) = NaN;
blocks = @(y) reshape (permute (reshape (y, 8, M / 8, 8, N / 8), [1 3 2 4]), 64, []);
X = blocks (x);
D = [blocks(dh); blocks(dv)];
present = isfinite (X);
counts = sum (isfinite (D));
D(~isfinite (D)) = 0;
v = sum (D .^ 2) ./ (6 * max (counts, 1));
% A complete block reads its 3 x 3 highest DCT frequencies instead, which
% texture reaches far less than second differences.
complete = all (present);
T = dct8 ();
T = kron (T, T);
high = false (8);
high(6:8, 6:8) = true;
v(complete) = sum ((T(high(:), :) * X(:, complete)) .^ 2) / 9;
X0 = X;
X0(~present) = 0;
mu = sum (X0) ./ max (sum (present), 1);
X0(~present) = (lo + hi) / 2;
clipped = sum (X0 <= lo | X0 >= hi) > 2;
usable = ~clipped & counts >= 16 & sum (present) >= 16;
end

% The class's limits of a picture as the estimate sees it: 0 and 1 for an
% integer class; the image's own extremes for a double one.
function [lo, hi] = limits_of (img)
if (isinteger (img))
  lo = 0;
  hi = 1;
else
  lo = min (img(isfinite (img)));
  hi = max (img(isfinite (img)));
end
end

% a, b of every channel of IMG, and the model's RMS deviation over its pixels.
function [a, b, rms] = nlf_of (img)
[lo, hi] = limits_of (img);
x = im2double (img);
C = size (x, 3);
a = zeros (1, C);
b = zeros (1, C);
rms = zeros (1, C);
for c = 1:C
  plane = x(:, :, c);
  [a(c), b(c)] = nlf_fit (plane, lo, hi);
  rms(c) = sqrt (max (mean (a(c) * plane(isfinite (plane)) + b(c)), 0));
end
end

function noisy = photon_noise (clean, peak, read)
noisy = im2uint8 (randp (clean * peak) / peak + read * randn (size (clean)));
end

function fit_part (names, clean, held)
printf ('The intensity model on photon noise (uint8, clipped): a = 1/peak, b = read^2; the fit per channel (the largest error over the channels):\n\n');
printf ('| picture | set | span | peak | read | a fitted (err) | b fitted | b err / a b | model RMS / true RMS | today''s sigma / true RMS |\n');
printf ('|---|---|---|---|---|---|---|---|---|---|\n');
combos = [10 0; 30 0.01; 100 0.01; 300 0.02; 100 0; 30 0.02];
errA = [];
errB = [];
errRms = [];
spanned = [];
for p = 1:numel (names)
  span = quantile (clean{p}(:), 0.95) - quantile (clean{p}(:), 0.05);
  for j = 1:rows (combos)
    randp ('state', 7000 * p + j);
    randn ('state', 7000 * p + j);
    noisy = photon_noise (clean{p}, combos(j, 1), combos(j, 2));
    [a, b, rms] = nlf_of (noisy);
    [~, ~, ~, today] = edgesmooth (noisy);
    trueRms = squeeze (sqrt (mean (mean ((im2double (noisy) - clean{p}) .^ 2, 1), 2)))';
    at = 1 / combos(j, 1);
    bt = combos(j, 2) ^ 2;
    ea = max (abs (a / at - 1));
    % b's error relative to the whole variance at mid-grey, a/2 + b (b may be 0)
    eb = max (abs (b - bt) / (at / 2 + bt));
    er = max (abs (rms ./ trueRms - 1));
    errA(end + 1) = ea; errB(end + 1) = eb; errRms(end + 1) = er; spanned(end + 1) = span >= 0.5; %#ok<AGROW>
    printf ('| %s | %s | %.2f | %d | %.2f | %s (%+.0f %%) | %s | %.0f %% | %s | %s |\n', names{p}, picture_set (held(p)), span, ...
            combos(j, 1), combos(j, 2), strtrim (sprintf ('%.4f ', a)), 100 * max_signed (a / at - 1), ...
            strtrim (sprintf ('%.1e ', b)), 100 * eb, strtrim (sprintf ('%.2f ', rms ./ trueRms)), ...
            strtrim (sprintf ('%.2f ', today(:)' ./ trueRms)));
  end
end
spanned = logical (spanned);
printf ('\n- photon noise: a within 20 %% in %d of %d (where the 5-95 %% span is at least 0.5: %d of %d); b within 20 %% of the mid-grey variance in %d of %d; model RMS within 15 %% of the true RMS in %d of %d\n\n', ...
        sum (errA <= 0.2), numel (errA), sum (errA(spanned) <= 0.2), sum (spanned), sum (errB <= 0.2), numel (errB), ...
        sum (errRms <= 0.15), numel (errRms));

printf ('The intensity model on Gaussian noise: the model''s RMS deviation against the true deviation (the largest error over the channels), and today''s estimate:\n\n');
printf ('| picture | set | noise | unclipped double | clipped uint8 | 30 %% missing (double) | today: unclipped | clipped | 30 %% missing |\n');
printf ('|---|---|---|---|---|---|---|---|---|\n');
errs = zeros (0, 3);
for p = 1:numel (names)
  for sigma = [0.02 0.05 0.10 0.20]
    randn ('state', 8000 * p + round (100 * sigma));
    rand ('state', 8000 * p + round (100 * sigma));
    noisy = clean{p} + sigma * randn (size (clean{p}));
    clipped = im2uint8 (noisy);
    missing = noisy;
    gone = rand (rows (noisy), columns (noisy)) < 0.3;
    missing(repmat (gone, [1 1 size(noisy, 3)])) = NaN;
    e = zeros (1, 3);
    t = zeros (1, 3);
    inputs = {noisy, clipped, missing};
    for k = 1:3
      [~, ~, rms] = nlf_of (inputs{k});
      e(k) = max_signed (rms / sigma - 1);
      [~, ~, ~, today] = edgesmooth (inputs{k});
      t(k) = max_signed (today(:)' / sigma - 1);
    end
    errs(end + 1, :) = e; %#ok<AGROW>
    printf ('| %s | %s | %.2f | %+.0f %% | %+.0f %% | %+.0f %% | %+.0f %% | %+.0f %% | %+.0f %% |\n', names{p}, ...
            picture_set (held(p)), sigma, 100 * e, 100 * t);
  end
end
printf ('\n- Gaussian: the model within 15 %% of the deviation in %d, %d, %d of %d (unclipped, clipped uint8, 30 %% missing); the largest errors %+.0f, %+.0f, %+.0f %%\n', ...
        sum (abs (errs) <= 0.15), rows (errs), 100 * max_signed_cols (errs));
end

function e = max_signed (v)
[~, k] = max (abs (v));
e = v(k);
end

function e = max_signed_cols (m)
e = zeros (1, columns (m));
for c = 1:columns (m)
  e(c) = max_signed (m(:, c));
end
end

% ---------------------------------------------------------------------------
% The orthonormal 8-point DCT-II matrix.
function D = dct8 ()
[u, n] = ndgrid (0:7, 0:7);
D = sqrt (2 / 8) * cos ((2 * n + 1) .* u * pi / 16);
D(1, :) = sqrt (1 / 8);
end

% The DCT coefficients of the 8 x 8 blocks of X (0-255 units, shifted by
% 128) starting at row and column OFFSET + 1: 64 x blocks, coefficient
% (u, v) in row 8 v + u + 1.
function C = block_dct (x, offset)
x = x(offset + 1:end, offset + 1:end);
[M, N] = size (x);
M = 8 * floor (M / 8);
N = 8 * floor (N / 8);
X = reshape (permute (reshape (x(1:M, 1:N) - 128, 8, M / 8, 8, N / 8), [1 3 2 4]), 8, 8, []);
D = dct8 ();
C = zeros (64, size (X, 3));
for k = 1:size (X, 3)
  B = D * X(:, :, k) * D';
  C(:, k) = B(:);
end
end

% The quantisation step of each of the first AC frequencies in zig-zag
% order (0 where none shows): the largest step q in 2..80 for which the
% coefficients that did not fall to 0 cluster at its multiples (the mean of
% exp(2 pi i c / q) over them of modulus above 0.5, from 50 coefficients or
% more).
function steps = quantisation_steps (C)
zigzag = [2 9 17 10 3 4 11 18 25 33 26 19 12 5 6 13 20 27 34 41];
steps = zeros (size (zigzag));
for k = 1:numel (zigzag)
  c = C(zigzag(k), :);
  for q = 80:-1:2
    big = c(abs (c) >= q / 2);
    if (numel (big) >= 50 && abs (mean (exp (2i * pi * big / q))) > 0.5)
      steps(k) = q;
      break;
    end
  end
end
end

function y = luma (img)
x = double (img);
if (size (x, 3) == 3)
  y = 0.299 * x(:, :, 1) + 0.587 * x(:, :, 2) + 0.114 * x(:, :, 3);
else
  y = x;
end
end

% Today's estimate in M: the energy of the 3 x 3 highest DCT frequencies of
% the flattest 8 x 8 blocks (by their other AC energy), blocks from OFFSET.
function sigma = flattest_blocks_sigma (x, offset)
C = block_dct (255 * x + 128, offset) / 255;
high = false (8);
high(6:8, 6:8) = true;
H = sum (C(high(:), :) .^ 2);
T = sum (C(2:end, :) .^ 2) - H;
n = numel (T);
K = max (ceil (n / 200), min (48, ceil (n / 4)));
[~, order] = sort (T);
sigma = sqrt (mean (H(order(1:K))) / 9);
end

function jpeg_part (names, clean, held)
printf ('JPEG: quantisation found on the 8 x 8 grid (steps of the first 5 AC frequencies in zig-zag order, luminance; the grid shifted by 4 as the control), and noise estimates against the RMS noise left in the file; each estimate judged by the PSNR of s = 6, r = 3 sigma (K + 1) / 2 (K channels):\n\n');
printf ('| picture | set | noise | quality | steps on the grid | off the grid | RMS left | today | off-grid blocks | intensity model | file dB | rule with today / off-grid / model / RMS left dB | grid best dB |\n');
printf ('|---|---|---|---|---|---|---|---|---|---|---|---|---|\n');
file = [tempname() '.jpg'];
found = [0 0];
falseFound = [0 0];
useful = zeros (1, 4);
cases = 0;
S = 2 * 9 .^ ((0:6) / 6);
R = 0.03 * (2 / 0.03) .^ ((0:9) / 9);
for p = 1:numel (names)
  for sigma = [0.05 0.10]
    randn ('state', 9000 * p + round (100 * sigma));
    noisy = im2uint8 (clean{p} + sigma * randn (size (clean{p})));
    % the control: an 8-bit picture that never went through JPEG
    falseFound = falseFound + [median(quantisation_steps (block_dct (luma (noisy), 0))(1:5)) >= 2, 1];
    for q = [30 50 75]
      imwrite (noisy, file, 'Quality', q);
      read = imread (file);
      y = luma (read);
      on = quantisation_steps (block_dct (y, 0));
      off = quantisation_steps (block_dct (y, 4));
      detected = median (on(1:5)) >= 2 && median (off(1:5)) < 2;
      found = found + [detected, 1];
      x = im2double (read);
      K = size (x, 3);
      rmsLeft = sqrt (mean ((x(:) - clean{p}(:)) .^ 2));
      [~, ~, ~, today] = edgesmooth (read);
      offGrid = zeros (1, K);
      for c = 1:K
        offGrid(c) = flattest_blocks_sigma (x(:, :, c), 4);
      end
      [~, ~, model] = nlf_of (read);
      estimates = [mean(today), mean(offGrid), mean(model), rmsLeft];
      fileDb = psnr_of (read, clean{p});
      ruleDb = zeros (1, 4);
      for k = 1:4
        r = max (3 * estimates(k) * (K + 1) / 2, 1e-3);
        ruleDb(k) = psnr_of (edgesmooth (read, 'SpatialSigma', 6, 'RangeSigma', r), clean{p});
      end
      best = -Inf;
      for s = S
        for r = R
          best = max (best, psnr_of (edgesmooth (read, 'SpatialSigma', s, 'RangeSigma', r), clean{p}));
        end
      end
      useful += (ruleDb - fileDb) >= 0.5 * (best - fileDb);
      cases += 1;
      printf ('| %s | %s | %.2f | %d | %s | %s | %.4f | %.4f | %.4f | %.4f | %.2f | %.2f / %.2f / %.2f / %.2f | %.2f |\n', ...
              names{p}, picture_set (held(p)), sigma, q, mat2str (on(1:5)), mat2str (off(1:5)), rmsLeft, estimates(1:3), ...
              fileDb, ruleDb, best);
    end
  end
end
delete (file);
printf ('\n- JPEG found in %d of %d files; in %d of %d 8-bit pictures that never were JPEG\n', found, falseFound);
printf ('- the rule gains at least half the grid''s gain over the file in %d (today''s estimate), %d (off-grid blocks), %d (intensity model), %d (RMS left) of %d\n', ...
        useful, cases);
end

function v = psnr_of (out, clean)
if (isinteger (out))
  out = im2double (out);
end
v = 10 * log10 (1 / mean ((out(:) - clean(:)) .^ 2));
end

% ---------------------------------------------------------------------------
% The generalised Anscombe transform of X for variance a mu + b, a > 0:
% 2/a sqrt(a x + 3/8 a^2 + b), of unit variance; an affine map for a = 0.
function z = gat (x, a, b)
if (a <= 0)
  z = x / sqrt (b);
else
  z = 2 / a * sqrt (max (a * x + 3 / 8 * a ^ 2 + b, 0));
end
end

% Its exact unbiased inverse in Makitalo and Foi's closed-form
% approximation: for D = z, x/a = D^2/4 + sqrt(3/2)/(4 D) - 11/(8 D^2)
% + 5 sqrt(3/2)/(8 D^3) - 1/8 - b/a^2.
function x = gat_inverse (z, a, b)
if (a <= 0)
  x = z * sqrt (b);
  return;
end
D = max (z, 0.8);
x = a * (D .^ 2 / 4 + sqrt (3 / 2) ./ (4 * D) - 11 ./ (8 * D .^ 2) + 5 * sqrt (3 / 2) ./ (8 * D .^ 3) - 1 / 8 - b / a ^ 2);
x = max (x, 0);
end

% Smooth uint8 IMG in the stabilised domain of the model (a, b per
% channel): each channel mapped to [0, 1] by the transform of [0, 1], so
% the noise is 1 / (f(1) - f(0)) in every channel; then edgesmooth with the
% options given, and back. Returns uint8, and the spatial scale used.
function [out, ss] = vst_smooth (img, a, b, varargin)
x = im2double (img);
C = size (x, 3);
z = zeros (size (x));
span = zeros (1, C);
zero = zeros (1, C);
for c = 1:C
  zero(c) = gat (0, a(c), b(c));
  span(c) = gat (1, a(c), b(c)) - zero(c);
  z(:, :, c) = (gat (x(:, :, c), a(c), b(c)) - zero(c)) / span(c);
end
if (numel (varargin) == 1 && strcmp (varargin{1}, 'unit'))
  varargin = {};
end
[smoothed, ~, ss] = edgesmooth (z, varargin{:});
out = zeros (size (x));
for c = 1:C
  out(:, :, c) = gat_inverse (smoothed(:, :, c) * span(c) + zero(c), a(c), b(c));
end
out = im2uint8 (out);
end

function vst_part (names, clean, held)
printf ('The choice under the model (uint8 inputs): today''s default and the grid''s best, against the generalised Anscombe transform with the fitted a, b (and with the true ones), edgesmooth in the stabilised domain with both scales ''auto'', the unbiased inverse; and the best of a grid in the stabilised domain (s as the grid, r in units of the stabilised noise):\n\n');
printf ('| picture | set | input | noisy dB | today dB | grid best dB | VST fitted, auto dB (s) | VST true a b, auto dB | VST fitted, s 6, r 3 u (K+1)/2 dB | VST grid best dB | today - best | VST auto - best | VST rule - best |\n');
printf ('|---|---|---|---|---|---|---|---|---|---|---|---|---|\n');
inputs = {'peak 10', 10, 0; 'peak 30 + 0.01', 30, 0.01; 'peak 100 + 0.01', 100, 0.01; 'peak 300 + 0.02', 300, 0.02; ...
          'Gaussian 0.05', 0, 0.05; 'Gaussian 0.10', 0, 0.10};
S = 2 * 9 .^ ((0:6) / 6);
R = 0.03 * (2 / 0.03) .^ ((0:9) / 9);
M = 0.75 * 2 .^ (0:0.5:4);
rowsOf = zeros (0, 7);
for p = 1:numel (names)
  for j = 1:rows (inputs)
    randp ('state', 11000 * p + j);
    randn ('state', 11000 * p + j);
    if (inputs{j, 2} > 0)
      noisy = photon_noise (clean{p}, inputs{j, 2}, inputs{j, 3});
      at = 1 / inputs{j, 2};
    else
      noisy = im2uint8 (clean{p} + inputs{j, 3} * randn (size (clean{p})));
      at = 0;
    end
    bt = inputs{j, 3} ^ 2;
    C = size (noisy, 3);
    noisyDb = psnr_of (noisy, clean{p});
    todayDb = psnr_of (edgesmooth (noisy), clean{p});
    best = -Inf;
    for s = S
      for r = R
        best = max (best, psnr_of (edgesmooth (noisy, 'SpatialSigma', s, 'RangeSigma', r), clean{p}));
      end
    end
    [a, b] = nlf_of (noisy);
    % where the fit found nothing (every bin clipped), today's deviation
    [~, ~, ~, today] = edgesmooth (noisy);
    failed = a <= 0 & b <= 0;
    b(failed) = max (today(failed), 0.5 / 255) .^ 2;
    [fittedOut, ss] = vst_smooth (noisy, a, b, 'unit');
    fitted = psnr_of (fittedOut, clean{p});
    % the noise of the stabilised domain known, a fixed rule instead of the search
    unitNoise = mean (1 ./ arrayfun (@(c) gat (1, a(c), b(c)) - gat (0, a(c), b(c)), 1:C));
    rule = psnr_of (vst_smooth (noisy, a, b, 'SpatialSigma', 6, 'RangeSigma', 3 * unitNoise * (C + 1) / 2), clean{p});
    oracle = psnr_of (vst_smooth (noisy, repmat (at, 1, C), repmat (bt, 1, C), 'unit'), clean{p});
    vstBest = -Inf;
    for s = S
      for m = M
        vstBest = max (vstBest, psnr_of (vst_smooth (noisy, a, b, 'SpatialSigma', s, 'RangeSigma', ...
                                                     m * unitNoise * (C + 1) / 2), clean{p}));
      end
    end
    rowsOf(end + 1, :) = [todayDb - best, fitted - best, todayDb < noisyDb, fitted < noisyDb, held(p), rule - best, ...
                          rule < noisyDb]; %#ok<AGROW>
    printf ('| %s | %s | %s | %.2f | %.2f | %.2f | %.2f (%.3g) | %.2f | %.2f | %.2f | %+.2f | %+.2f | %+.2f |\n', ...
            names{p}, picture_set (held(p)), inputs{j, 1}, noisyDb, todayDb, best, fitted, ss, oracle, rule, vstBest, ...
            todayDb - best, fitted - best, rule - best);
  end
end
photon = repmat ([true(4, 1); false(2, 1)], numel (names), 1);
for g = 1:2
  if (g == 1)
    in = photon;
    name = 'photon noise';
  else
    in = ~photon;
    name = 'clipped Gaussian';
  end
  r = rowsOf(in, :);
  h = logical (r(:, 5));
  printf ('- %s: today within 0.5 dB of the grid best in %d of %d (held out %d of %d), largest shortfall %.2f, below noisy %d; VST fitted within 0.5 dB in %d of %d (held out %d of %d), largest shortfall %.2f, below noisy %d\n', ...
          name, sum (r(:, 1) >= -0.5), rows (r), sum (r(h, 1) >= -0.5), sum (h), -min (r(:, 1)), sum (r(:, 3)), ...
          sum (r(:, 2) >= -0.5), rows (r), sum (r(h, 2) >= -0.5), sum (h), -min (r(:, 2)), sum (r(:, 4)));
  printf ('  VST with the rule within 0.5 dB in %d of %d (held out %d of %d), largest shortfall %.2f, below noisy %d\n', ...
          sum (r(:, 6) >= -0.5), rows (r), sum (r(h, 6) >= -0.5), sum (h), -min (r(:, 6)), sum (r(:, 7)));
end
end
