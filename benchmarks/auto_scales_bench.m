function auto_scales_bench (folder, kinds, grid)
%AUTO_SCALES_BENCH How close the default scales come to each picture's best.
%   AUTO_SCALES_BENCH(FOLDER) prints, for each kind of input made from the
%   pictures in FOLDER (scikit-image's test pictures, in [0, 1]), each
%   picture and each level, the PSNR against the clean picture of the noisy
%   input, of the default call (both scales 'auto'), of the best of a grid
%   of 7 spatial scales (2 to 18) by 10 range scales (0.03 to 2), the loss,
%   and the noise estimate against the truth; then a summary line for the
%   kind. Every picture is marked 'tuning' or 'held out'; the summary gives
%   the held-out pictures apart.
%
%   AUTO_SCALES_BENCH(FOLDER, KINDS) runs the kinds named (a name or a cell
%   of names; 'all', the default, runs every one):
%     'gaussian'  white Gaussian noise 0.02, 0.05, 0.10, 0.20, not clipped,
%                 double; with a noisy line and a clean reference
%     'uint8'     the same deviations, clipped and stored as uint8; also
%                 with the true deviation given ('NoiseSigma')
%     'photon'    Poisson noise of a peak of 10 to 300 photons with Gaussian
%                 read noise 0 to 0.02, clipped, uint8; also with the true
%                 model [a b] given ('NoiseSigma': the stabilised call)
%     'jpeg'      JPEG files of quality 30, 50, 75 of uint8 pictures of
%                 noise 0.05 and 0.10, written and read back by the host
%     'missing'   10 % and 30 % of the pixels NaN in a double picture of
%                 noise 0.05
%     'sweep'     seeded small piecewise-flat pictures (a disc and a step),
%                 with and without a few missing pixels
%     'cost'      the default call over a call with both scales given
%   AUTO_SCALES_BENCH(FOLDER, KINDS, 'quick') uses a 4 x 5 grid over the
%   same spans instead of the 7 x 10 one.
%
%   With the environment's AUTO_SCALES_GRID_CACHE naming a file, the grid's
%   results are kept there and read back by later runs (the grid does not
%   depend on the scale choice; a run then makes only the default calls).
if (nargin < 2 || isempty (kinds) || (ischar (kinds) && strcmp (kinds, 'all')))
  kinds = {'gaussian', 'uint8', 'photon', 'jpeg', 'missing', 'sweep', 'cost'};
end
kinds = cellstr (kinds);
if (nargin >= 3 && strcmp (grid, 'quick'))
  S = 2 * 9 .^ ((0:3) / 3);
  R = 0.03 * (2 / 0.03) .^ ((0:4) / 4);
else
  S = 2 * 9 .^ ((0:6) / 6);
  R = 0.03 * (2 / 0.03) .^ ((0:9) / 9);
end
pkg load image   % imread, imwrite, im2double, imresize make the pictures
warning ('off', 'all');
[pictures, clean, held, tuning] = bench_pictures (folder);
printf ('Grid: %d spatial scales %.3g to %.3g by %d range scales %.3g to %.3g. Tuning pictures: %s; the others held out.\n\n', ...
        numel (S), S(1), S(end), numel (R), R(1), R(end), strjoin (tuning, ', '));
started = tic;
for k = 1:numel (kinds)
  kindStarted = tic;
  switch (kinds{k})
    case 'gaussian'
      gaussian_table (pictures, clean, held, S, R, folder);
    case 'uint8'
      uint8_table (pictures, clean, held, S, R);
    case 'photon'
      photon_table (pictures, clean, held, S, R);
    case 'jpeg'
      jpeg_table (pictures, clean, held, S, R);
    case 'missing'
      missing_table (pictures, clean, held, S, R);
    case 'sweep'
      sweep (S, R);
    case 'cost'
      cost (clean{strcmp (pictures, 'astronaut.png')});
    otherwise
      error ('auto_scales_bench: unknown kind ''%s''', kinds{k});
  end
  printf ('(%s: %.0f s)\n\n', kinds{k}, toc (kindStarted));
end
printf ('Whole run: %.0f s on %d threads\n', toc (started), nproc ());
end

function v = psnr_of (out, clean)
if (isinteger (out))
  out = im2double (out);
end
v = 10 * log10 (1 / mean ((out(:) - clean(:)) .^ 2));
end

function v = psnr_present (noisy, clean)
present = isfinite (noisy);
v = 10 * log10 (1 / mean ((noisy(present) - clean(present)) .^ 2));
end

% The default call on NOISY (its PSNR, scales, noise estimate, whether it
% left NOISY as it was) and the best of the grid (its PSNR and scales);
% with the true noise GIVEN ('NoiseSigma': a deviation, or the model
% [a b]), also the call with it given (its PSNR and scales).
function c = judged (noisy, clean, S, R, given)
[out, rs, ss, noise] = edgesmooth (noisy);
c.got = psnr_of (out, clean);
c.s = ss;
c.r = rs(1);
c.noise = noise(:).';
c.unchanged = isequaln (out, noisy);
if (nargin >= 5)
  [out, rs, ss] = edgesmooth (noisy, 'NoiseSigma', given);
  c.given = psnr_of (out, clean);
  c.gs = ss;
  c.gr = rs(1);
end
[c.best, c.bs, c.br] = grid_best (noisy, clean, S, R);
end

% The best of the grid on NOISY: its PSNR and scales. The grid's calls do
% not depend on the scale choice, so where the environment names a file
% (AUTO_SCALES_GRID_CACHE) they are kept there, by the input's and the
% grid's digest, and read back by the next run.
function [best, bs, br] = grid_best (noisy, clean, S, R)
persistent file keys values
name = getenv ('AUTO_SCALES_GRID_CACHE');
if (~isempty (name) && ~strcmp (name, file))
  file = name;
  keys = {};
  values = zeros (0, 3);
  if (exist (file, 'file'))
    stored = load (file);
    keys = stored.keys;
    values = stored.values;
  end
end
key = '';
if (~isempty (name))
  finite = double (noisy(isfinite (noisy)));
  key = sprintf ('%s %s %.17g %.17g %.17g %s %s', class (noisy), size_of (noisy), sum (finite), sum (finite .^ 2), ...
                 sum (clean(:)), mat2str (S, 17), mat2str (R, 17));
  at = find (strcmp (keys, key), 1);
  if (~isempty (at))
    best = values(at, 1);
    bs = values(at, 2);
    br = values(at, 3);
    return;
  end
end
best = -Inf;
for s = S
  for r = R
    v = psnr_of (edgesmooth (noisy, 'SpatialSigma', s, 'RangeSigma', r), clean);
    if (v > best)
      best = v;
      bs = s;
      br = r;
    end
  end
end
if (~isempty (name))
  keys{end + 1} = key;
  values(end + 1, :) = [best, bs, br];
  save ('-binary', file, 'keys', 'values');
end
end

function s = size_of (img)
s = regexprep (mat2str (size (img)), '[\[\]]', '');
end

function s = estimate_of (noise, truth)
s = sprintf ('%s (%+.0f %%)', strtrim (sprintf ('%.4f ', noise)), 100 * max (noise / truth - 1));
end

% The summary of a kind: losses, below-noisy flags and held-out flags of its
% rows (of the default call, or of the call WHO names).
function summary (name, losses, below, held, worst_estimate, who)
if (nargin < 6)
  who = 'default';
end
printf ('- %s: %s within 0.5 dB of the grid best in %d of %d (held out: %d of %d); largest shortfall %.2f dB (held out %.2f); below the noisy input in %d', ...
        name, who, sum (losses >= -0.5), numel (losses), sum (losses(held) >= -0.5), sum (held), -min (losses), ...
        -min ([losses(held), Inf]), sum (below));
if (nargin >= 5 && ~isempty (worst_estimate))
  printf ('; noise estimate off by at most %.0f %%', worst_estimate);
end
printf ('\n');
end

function gaussian_table (pictures, clean, held, S, R, folder)
levels = [0.02 0.05 0.10 0.20];
printf ('Unclipped Gaussian noise, double:\n\n');
printf ('| picture | set | noise | noise estimate | noisy dB | default dB (s, r) | grid best dB (s, r) | default - best |\n');
printf ('|---|---|---|---|---|---|---|---|\n');
losses = [];
below = [];
rowHeld = [];
worst = 0;
for p = 1:numel (pictures)
  for j = 1:numel (levels)
    randn ('state', 1000 * p + j);
    noisy = clean{p} + levels(j) * randn (size (clean{p}));
    c = judged (noisy, clean{p}, S, R);
    losses(end + 1) = c.got - c.best; %#ok<AGROW>
    below(end + 1) = c.got < psnr_of (noisy, clean{p}); %#ok<AGROW>
    rowHeld(end + 1) = held(p); %#ok<AGROW>
    worst = max (worst, 100 * max (abs (c.noise / levels(j) - 1)));
    printf ('| %s %s | %s | %.2f | %s | %.2f | %.2f (%.3g, %.3g) | %.2f (%.3g, %.3g) | %+.2f |\n', pictures{p}, ...
            size_of (clean{p}), picture_set (held(p)), levels(j), estimate_of (c.noise, levels(j)), ...
            psnr_of (noisy, clean{p}), c.got, c.s, c.r, c.best, c.bs, c.br, c.got - c.best);
  end
end
printf ('\n');
summary ('unclipped Gaussian', losses, below, logical (rowHeld), worst);

% A noisy step on a line, and a clean reference.
randn ('state', 9);
line = 0.2 + 0.6 * ((1:4000) > 2000);
noisy = line + 0.08 * randn (size (line));
printf ('- 1x4000 step, noise 0.08: noisy %.2f dB, default %.2f dB\n', psnr_of (noisy, line), ...
        psnr_of (edgesmooth (noisy), line));
astronaut = clean{strcmp (pictures, 'astronaut.png')};
randn ('state', 10);
noisy = astronaut + 0.1 * randn (size (astronaut));
printf ('- astronaut, noise 0.1: default %.2f dB, with the clean picture as reference %.2f dB\n', ...
        psnr_of (edgesmooth (noisy), astronaut), psnr_of (edgesmooth (noisy, 'Reference', astronaut), astronaut));
end

function uint8_table (pictures, clean, held, S, R)
levels = [0.02 0.05 0.10 0.20];
printf ('Gaussian noise clipped to [0, 1] and stored as uint8:\n\n');
printf ('| picture | set | noise | RMS left | noise estimate (vs noise) | noisy dB | default dB (s, r) | noise given dB (s, r) | grid best dB (s, r) | default - best | given - best |\n');
printf ('|---|---|---|---|---|---|---|---|---|---|---|\n');
t = struct ('losses', [], 'givenLosses', [], 'below', [], 'givenBelow', [], 'held', []);
for p = 1:numel (pictures)
  for j = 1:numel (levels)
    randn ('state', 2000 * p + j);
    noisy = im2uint8 (clean{p} + levels(j) * randn (size (clean{p})));
    c = judged (noisy, clean{p}, S, R, levels(j));
    t = tally_given (t, c, psnr_of (noisy, clean{p}), held(p));
    rms = sqrt (mean ((im2double (noisy(:)) - clean{p}(:)) .^ 2));
    printf ('| %s %s | %s | %.2f | %.4f | %s | %.2f | %.2f (%.3g, %.3g) | %.2f (%.3g, %.3g) | %.2f (%.3g, %.3g) | %+.2f | %+.2f |\n', ...
            pictures{p}, size_of (clean{p}), picture_set (held(p)), levels(j), rms, estimate_of (c.noise, levels(j)), ...
            psnr_of (noisy, clean{p}), c.got, c.s, c.r, c.given, c.gs, c.gr, c.best, c.bs, c.br, c.got - c.best, ...
            c.given - c.best);
  end
end
printf ('\n');
summary ('8-bit clipped Gaussian', t.losses, t.below, logical (t.held));
summary ('8-bit clipped Gaussian', t.givenLosses, t.givenBelow, logical (t.held), [], 'the true deviation given (''NoiseSigma'')');
end

% Poisson noise of PEAK photons at white and Gaussian read noise: the
% variance at intensity mu is a mu + b, a = 1 / peak, b = read^2 (before
% clipping and the 8-bit rounding).
function noisy = photon_noise (clean, peak, read)
noisy = randp (clean * peak) / peak + read * randn (size (clean));
noisy = im2uint8 (noisy);
end

function photon_table (pictures, clean, held, S, R)
[peak, read] = ndgrid ([10 30 100 300], [0 0.01 0.02]);
combos = [peak(:), read(:)];
printf ('Photon noise (Poisson of the peak, Gaussian read noise), clipped, uint8; the truth sigma^2(mu) = a mu + b, a = 1/peak, b = read^2:\n\n');
printf ('| picture | set | peak | read | a, b | RMS noise | noise estimate (vs RMS) | noisy dB | default dB (s, r) | model given dB (s, r) | grid best dB (s, r) | default - best | given - best |\n');
printf ('|---|---|---|---|---|---|---|---|---|---|---|---|---|\n');
t = struct ('losses', [], 'givenLosses', [], 'below', [], 'givenBelow', [], 'held', []);
for p = 1:numel (pictures)
  for j = 1:rows (combos)
    randp ('state', 3000 * p + j);
    randn ('state', 3000 * p + j);
    noisy = photon_noise (clean{p}, combos(j, 1), combos(j, 2));
    % The true model, 'NoiseSigma' [a b]: the stabilised call.
    c = judged (noisy, clean{p}, S, R, [1 / combos(j, 1), combos(j, 2) ^ 2]);
    t = tally_given (t, c, psnr_of (noisy, clean{p}), held(p));
    rms = sqrt (mean ((im2double (noisy(:)) - clean{p}(:)) .^ 2));
    printf ('| %s %s | %s | %d | %.2f | %.4f, %.0e | %.4f | %s | %.2f | %.2f (%.3g, %.3g) | %.2f (%.3g, %.3g) | %.2f (%.3g, %.3g) | %+.2f | %+.2f |\n', ...
            pictures{p}, size_of (clean{p}), picture_set (held(p)), combos(j, 1), combos(j, 2), 1 / combos(j, 1), ...
            combos(j, 2) ^ 2, rms, estimate_of (c.noise, rms), psnr_of (noisy, clean{p}), c.got, c.s, c.r, c.given, ...
            c.gs, c.gr, c.best, c.bs, c.br, c.got - c.best, c.given - c.best);
  end
end
printf ('\n');
summary ('photon noise', t.losses, t.below, logical (t.held));
summary ('photon noise', t.givenLosses, t.givenBelow, logical (t.held), [], ...
         'the true model [a b] given (''NoiseSigma'': stabilised)');
end

function jpeg_table (pictures, clean, held, S, R)
levels = [0.05 0.10];
qualities = [30 50 75];
file = [tempname() '.jpg'];
printf ('JPEG files (imwrite ''Quality'' q, read back by imread) of uint8 pictures with clipped Gaussian noise:\n\n');
printf ('| picture | set | noise | quality | RMS left | noise estimate | file dB | default dB (s, r) | grid best dB (s, r) | default gain / grid gain | half or more |\n');
printf ('|---|---|---|---|---|---|---|---|---|---|---|\n');
ratio = [];
rowHeld = [];
unchanged = 0;
for p = 1:numel (pictures)
  for j = 1:numel (levels)
    randn ('state', 4000 * p + j);
    noisy = im2uint8 (clean{p} + levels(j) * randn (size (clean{p})));
    for q = qualities
      imwrite (noisy, file, 'Quality', q);
      read = imread (file);
      c = judged (read, clean{p}, S, R);
      fileDb = psnr_of (read, clean{p});
      ratio(end + 1) = (c.got - fileDb) / (c.best - fileDb); %#ok<AGROW>
      rowHeld(end + 1) = held(p); %#ok<AGROW>
      unchanged += c.unchanged;
      rms = sqrt (mean ((im2double (read(:)) - clean{p}(:)) .^ 2));
      estimate = strtrim (sprintf ('%.4f ', c.noise));
      if (c.unchanged)
        estimate = [estimate ', unchanged'];
      end
      printf ('| %s %s | %s | %.2f | %d | %.4f | %s | %.2f | %.2f (%.3g, %.3g) | %.2f (%.3g, %.3g) | %.2f | %s |\n', ...
              pictures{p}, size_of (clean{p}), picture_set (held(p)), levels(j), q, rms, estimate, fileDb, c.got, ...
              c.s, c.r, c.best, c.bs, c.br, ratio(end), ifelse_str (ratio(end) >= 0.5, 'yes', 'no'));
    end
  end
end
delete (file);
rowHeld = logical (rowHeld);
printf ('\n- JPEG: default gains at least half the grid''s gain over the file in %d of %d (held out: %d of %d); least share %.2f; returned unchanged in %d\n', ...
        sum (ratio >= 0.5), numel (ratio), sum (ratio(rowHeld) >= 0.5), sum (rowHeld), min (ratio), unchanged);
end

function s = ifelse_str (c, a, b)
if (c)
  s = a;
else
  s = b;
end
end

function missing_table (pictures, clean, held, S, R)
fractions = [0.10 0.30];
sigma = 0.05;
printf ('Missing pixels (NaN at random, in every channel) in a double picture of unclipped Gaussian noise 0.05; PSNR of the results on every pixel, of the noisy input on the present ones:\n\n');
printf ('| picture | set | missing | noise estimate (vs 0.05) | noisy dB | default dB (s, r) | grid best dB (s, r) | default - best |\n');
printf ('|---|---|---|---|---|---|---|---|\n');
losses = [];
below = [];
rowHeld = [];
worst = 0;
for p = 1:numel (pictures)
  for j = 1:numel (fractions)
    randn ('state', 5000 * p + j);
    rand ('state', 5000 * p + j);
    noisy = clean{p} + sigma * randn (size (clean{p}));
    gone = rand (rows (noisy), columns (noisy)) < fractions(j);
    noisy(repmat (gone, [1 1 size(noisy, 3)])) = NaN;
    c = judged (noisy, clean{p}, S, R);
    losses(end + 1) = c.got - c.best; %#ok<AGROW>
    below(end + 1) = c.got < psnr_present (noisy, clean{p}); %#ok<AGROW>
    rowHeld(end + 1) = held(p); %#ok<AGROW>
    worst = max (worst, 100 * max (abs (c.noise / sigma - 1)));
    printf ('| %s %s | %s | %.0f %% | %s | %.2f | %.2f (%.3g, %.3g) | %.2f (%.3g, %.3g) | %+.2f |\n', pictures{p}, ...
            size_of (clean{p}), picture_set (held(p)), 100 * fractions(j), estimate_of (c.noise, sigma), ...
            psnr_present (noisy, clean{p}), c.got, c.s, c.r, c.best, c.bs, c.br, c.got - c.best);
  end
end
printf ('\n');
summary ('missing pixels', losses, below, logical (rowHeld), worst);
end

% Seed k's picture: a disc and a step on a flat ground, a side of 128 to
% 384, Gaussian noise of 0.01 to 0.1 (log-uniform), not clipped.
function [clean, noisy, sigma] = flat_picture (k)
rand ('state', k);
randn ('state', k);
n = 128 + 64 * floor (5 * rand ());
sigma = 0.01 * 10 ^ rand ();
v = 0.1 + 0.8 * rand (1, 3);
[c, r] = meshgrid (1:n, 1:n);
disc = hypot (r - n * (0.3 + 0.4 * rand ()), c - n * (0.3 + 0.4 * rand ())) < n * (0.1 + 0.2 * rand ());
step = c > n * (0.2 + 0.6 * rand ());
clean = v(1) + (v(2) - v(1)) * step;
clean(disc) = v(3);
noisy = clean + sigma * randn (n);
end

function sweep (S, R)
seeds = 1:200;
printf ('Piecewise-flat sweep: %d seeded pictures (a disc and a step, 128^2 to 384^2, noise 0.01 to 0.1), each without and with 0.1 to 1 %% of its pixels NaN:\n\n', ...
        numel (seeds));
worst = struct ('gain', Inf);
count = zeros (1, 2);
below = zeros (1, 2);
runaway = zeros (1, 2);
for k = seeds
  [clean, noisy, sigma] = flat_picture (k);
  for m = 1:2
    input = noisy;
    fraction = 0;
    if (m == 2)
      rand ('state', 100000 + k);
      fraction = 0.001 * 10 ^ rand ();
      input(rand (size (input)) < fraction) = NaN;
    end
    [out, rs, ss] = edgesmooth (input);
    got = psnr_of (out, clean);
    noisyDb = psnr_present (input, clean);
    if (got < noisyDb)
      printf ('- below the noisy input: seed %d, %d^2, noise %.4f, %.2f %% missing: noisy %.2f dB, default %.2f dB (%.3g, %.3g = %.1f noise)\n', ...
              k, rows (clean), sigma, 100 * fraction, noisyDb, got, ss, rs, rs / sigma);
    end
    count(m) += 1;
    below(m) += got < noisyDb;
    runaway(m) += rs > 20 * sigma;
    if (got - noisyDb < worst.gain)
      worst = struct ('gain', got - noisyDb, 'seed', k, 'n', rows (clean), 'sigma', sigma, 'fraction', fraction, ...
                      'noisy', noisyDb, 'got', got, 's', ss, 'r', rs, 'input', input, 'clean', clean);
    end
  end
end
best = grid_best (worst.input, worst.clean, S, R);
printf ('- sweep without missing pixels: below the noisy input in %d of %d; range scale above 20 noise in %d\n', below(1), ...
        count(1), runaway(1));
printf ('- sweep with missing pixels: below the noisy input in %d of %d; range scale above 20 noise in %d\n', below(2), ...
        count(2), runaway(2));
printf ('- the worst case: seed %d, %d^2, noise %.4f, %.2f %% missing: noisy %.2f dB, default %.2f dB (%.3g, %.3g = %.1f noise), grid best %.2f dB\n', ...
        worst.seed, worst.n, worst.sigma, 100 * worst.fraction, worst.noisy, worst.got, worst.s, worst.r, ...
        worst.r / worst.sigma, best);
end

% The default call over a call with the scales it chose given, medians of
% 11 calls in turn, on 512^2 and 1024^2 grey and RGB, on 1 and all threads.
function cost (astronaut)
printf ('The cost of the choice: the default call over a call with both scales given (the ones the default chose), medians of 11 calls in turn:\n\n');
printf ('| picture | threads | scales given ms | default ms | ratio |\n');
printf ('|---|---|---|---|---|\n');
for n = [512 1024]
  rgb = imresize (astronaut, [n n]);
  for channels = [1 3]
    if (channels == 1)
      img = rgb2gray (rgb);
    else
      img = rgb;
    end
    randn ('state', 11);
    img = img + 0.05 * randn (size (img));
    for threads = unique ([1 nproc()])
      [~, rs, ss] = edgesmooth (img, 'Threads', threads);
      t = zeros (2, 11);
      for k = 1:columns (t)
        tic; edgesmooth (img, 'SpatialSigma', ss, 'RangeSigma', rs, 'Threads', threads); t(1, k) = toc;
        tic; edgesmooth (img, 'Threads', threads); t(2, k) = toc;
      end
      printf ('| %s | %d | %.1f | %.1f | %.2f |\n', size_of (img), threads, 1000 * median (t(1, :)), ...
              1000 * median (t(2, :)), median (t(2, :)) / median (t(1, :)));
    end
  end
end
end

% The losses of the default and of the call with the noise given against
% the grid's best, and whether each fell below the noisy picture.
function t = tally_given (t, c, noisy_db, held)
t.losses(end + 1) = c.got - c.best;
t.givenLosses(end + 1) = c.given - c.best;
t.below(end + 1) = c.got < noisy_db;
t.givenBelow(end + 1) = c.given < noisy_db;
t.held(end + 1) = held;
end
