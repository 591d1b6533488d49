function noise_model_accuracy (folder, kinds)
%NOISE_MODEL_ACCURACY The noise model's estimator against the truth.
%   NOISE_MODEL_ACCURACY(FOLDER) runs the front end's noise model (through
%   the test module noise_model_probe, tests/octave/noise_model_probe.cpp)
%   on scikit-image's test pictures in FOLDER:
%     'photon'   Poisson noise of 10-300 photons with a Gaussian floor,
%                8 bits: a and b against 1/peak and read^2 (b's error
%                over the mid-grey variance a/2 + b), where the picture's
%                5-95 % span is at least one half;
%     'gaussian' white Gaussian noise 0.02-0.2, unclipped double, clipped
%                to 8 bits, and with 30 % of the pixels missing (NaN): the
%                model's RMS deviation over the picture against sigma;
%     'jpeg'     JPEG files (quality 30, 50, 75) of 8-bit noisy pictures:
%                found or not, the deviation against the RMS error the file
%                holds; and noisy 8-bit pictures that never were JPEG.
%   Tuning and held-out pictures are counted apart.
%   NOISE_MODEL_ACCURACY(FOLDER, KINDS) runs the kinds named.
%
%   octave-cli --eval "addpath('build/tests/octave-mex','benchmarks'); noise_model_accuracy('build/bench-pictures')"
if (nargin < 2)
  kinds = {'photon', 'gaussian', 'jpeg'};
end
kinds = cellstr (kinds);
pkg load image
warning ('off', 'all');
[names, clean, held] = bench_pictures (folder);
for k = 1:numel (kinds)
  switch (kinds{k})
    case 'photon'
      photon (names, clean, held);
    case 'gaussian'
      gaussian (names, clean, held);
    case 'jpeg'
      jpeg (names, clean, held);
  end
end
end

function e = max_signed (v)
[~, k] = max (abs (v));
e = v(k);
end

% The model's RMS deviation over the picture's present pixels, per channel.
function r = model_rms (model, x)
C = size (x, 3);
r = zeros (1, C);
for c = 1:C
  plane = x(:, :, c);
  plane = plane(isfinite (plane));
  r(c) = sqrt (max (mean (model(c, 1) * plane + model(c, 2)), 0));
end
end

function summary (label, ok, held)
printf ('- %s: %d of %d (tuning %d of %d, held out %d of %d)\n', label, sum (ok), numel (ok), ...
        sum (ok(~held)), sum (~held), sum (ok(held)), sum (held));
end

function photon (names, clean, held)
printf ('\nPhoton noise (uint8): a = 1/peak, b = read^2; the largest error over the channels\n\n');
printf ('| picture | set | span | peak | read | a fitted (err) | b fitted | b err / (a/2 + b) | model RMS / true | kind |\n');
printf ('|---|---|---|---|---|---|---|---|---|---|\n');
combos = [10 0; 30 0.01; 100 0.01; 300 0.02; 100 0; 30 0.02];
okA = []; okB = []; okR = []; spanned = []; heldOf = [];
for p = 1:numel (names)
  span = quantile (clean{p}(:), 0.95) - quantile (clean{p}(:), 0.05);
  for j = 1:rows (combos)
    randp ('state', 7000 * p + j);
    randn ('state', 7000 * p + j);
    noisy = im2uint8 (randp (clean{p} * combos(j, 1)) / combos(j, 1) + combos(j, 2) * randn (size (clean{p})));
    [model, ~, trace] = noise_model_probe (noisy, 1);
    at = 1 / combos(j, 1);
    bt = combos(j, 2) ^ 2;
    ea = max_signed (model(:, 1) / at - 1);
    eb = max (abs (model(:, 2) - bt) / (at / 2 + bt));
    trueRms = squeeze (sqrt (mean (mean ((im2double (noisy) - clean{p}) .^ 2, 1), 2)))';
    er = max_signed (model_rms (model, im2double (noisy)) ./ trueRms - 1);
    okA(end + 1) = abs (ea) <= 0.2; okB(end + 1) = eb <= 0.2; okR(end + 1) = abs (er) <= 0.15; %#ok<AGROW>
    spanned(end + 1) = span >= 0.5; heldOf(end + 1) = held(p); %#ok<AGROW>
    printf ('| %s | %s | %.2f | %d | %.2f | %s (%+.0f %%) | %s | %.0f %% | %+.0f %% | %s |\n', names{p}, ...
            picture_set (held(p)), span, combos(j, 1), combos(j, 2), strtrim (sprintf ('%.4f ', model(:, 1))), 100 * ea, ...
            strtrim (sprintf ('%.1e ', model(:, 2))), 100 * eb, 100 * er, strtrim (sprintf ('%d', trace(:, 1))));
  end
end
s = logical (spanned);
h = logical (heldOf);
summary ('a within 20 %, span >= 0.5', logical (okA(s)), h(s));
summary ('b within 20 % of the mid-grey variance, span >= 0.5', logical (okB(s)), h(s));
summary ('a and b within 20 %, span >= 0.5', logical (okA(s) & okB(s)), h(s));
summary ('a within 20 %, every picture', logical (okA), h);
summary ('model RMS within 15 % of the true RMS, every picture', logical (okR), h);
end

function gaussian (names, clean, held)
printf ('\nGaussian noise: the model''s RMS deviation against sigma (the largest error over the channels), and today''s estimate\n\n');
printf ('| picture | set | sigma | unclipped double | clipped uint8 | 30 %% missing | today: unclipped | clipped | 30 %% missing | kinds |\n');
printf ('|---|---|---|---|---|---|---|---|---|---|\n');
errs = zeros (0, 3);
heldOf = [];
bitEqual = 0;
for p = 1:numel (names)
  for sigma = [0.02 0.05 0.10 0.20]
    randn ('state', 8000 * p + round (100 * sigma));
    rand ('state', 8000 * p + round (100 * sigma));
    noisy = clean{p} + sigma * randn (size (clean{p}));
    missing = noisy;
    gone = rand (rows (noisy), columns (noisy)) < 0.3;
    missing(repmat (gone, [1 1 size(noisy, 3)])) = NaN;
    inputs = {noisy, im2uint8(noisy), missing};
    e = zeros (1, 3);
    t = zeros (1, 3);
    kinds = '';
    for k = 1:3
      [model, today, trace] = noise_model_probe (inputs{k}, 1);
      e(k) = max_signed (model_rms (model, im2double (inputs{k})) / sigma - 1);
      t(k) = max_signed (today / sigma - 1);
      kinds = [kinds sprintf('%d', trace(:, 1))]; %#ok<AGROW>
      if (k < 3)
        kinds = [kinds '/']; %#ok<AGROW>
      end
      if (k == 1)
        bitEqual += all (model(:, 1) == 0 & model(:, 2) == today(:) .^ 2);
      end
    end
    errs(end + 1, :) = e; %#ok<AGROW>
    heldOf(end + 1) = held(p); %#ok<AGROW>
    printf ('| %s | %s | %.2f | %+.0f %% | %+.0f %% | %+.0f %% | %+.0f %% | %+.0f %% | %+.0f %% | %s |\n', names{p}, ...
            picture_set (held(p)), sigma, 100 * e, 100 * t, kinds);
  end
end
h = logical (heldOf);
summary ('unclipped within 15 %', abs (errs(:, 1)) <= 0.15, h);
summary ('clipped uint8 within 15 %', abs (errs(:, 2)) <= 0.15, h);
summary ('30 % missing within 15 %', abs (errs(:, 3)) <= 0.15, h);
printf ('- unclipped: {0, today^2} bit for bit in %d of %d\n', bitEqual, rows (errs));
end

function jpeg (names, clean, held)
printf ('\nJPEG files of 8-bit noisy pictures: found, steps of the first five AC frequencies, the deviation against the RMS error left in the file\n\n');
printf ('| picture | set | sigma | quality | found | steps | deviation | RMS left | ratio |\n');
printf ('|---|---|---|---|---|---|---|---|---|\n');
file = [tempname() '.jpg'];
found = []; ratio = []; heldOf = []; falseFound = [];
for p = 1:numel (names)
  for sigma = [0.05 0.10]
    randn ('state', 9000 * p + round (100 * sigma));
    noisy = im2uint8 (clean{p} + sigma * randn (size (clean{p})));
    [~, ~, trace] = noise_model_probe (noisy, 1);
    falseFound(end + 1) = trace(1, 2); %#ok<AGROW>
    for q = [30 50 75]
      imwrite (noisy, file, 'Quality', q);
      read = imread (file);
      [model, ~, trace] = noise_model_probe (read, 1);
      rmsLeft = sqrt (mean ((im2double (read)(:) - clean{p}(:)) .^ 2));
      dev = sqrt (mean (model(:, 2)));
      found(end + 1) = trace(1, 2); ratio(end + 1) = dev / rmsLeft; heldOf(end + 1) = held(p); %#ok<AGROW>
      printf ('| %s | %s | %.2f | %d | %d | %s | %.4f | %.4f | %.2f |\n', names{p}, picture_set (held(p)), sigma, q, ...
              trace(1, 2), mat2str (trace(1, 3:7)), dev, rmsLeft, dev / rmsLeft);
    end
  end
end
delete (file);
h = logical (heldOf);
summary ('found', logical (found), h);
summary ('found, deviation within 25 % of the RMS left', logical (found) & abs (ratio - 1) <= 0.25, h);
printf ('- deviation / RMS left where found: median %.2f, range %.2f-%.2f\n', median (ratio(logical (found))), ...
        min (ratio(logical (found))), max (ratio(logical (found))));
printf ('- found in %d of %d noisy 8-bit pictures that never were JPEG\n', sum (falseFound), numel (falseFound));
end
