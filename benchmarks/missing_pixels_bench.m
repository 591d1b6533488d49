function missing_pixels_bench (folder, side)
%MISSING_PIXELS_BENCH Missing pixels filled by edgesmooth beside inpaint_biharmonic.
%   MISSING_PIXELS_BENCH(FOLDER) prints, for grey crops (256 x 256) of the
%   pictures in FOLDER (scikit-image's test pictures) and a piecewise-flat
%   picture, each mask and each method, the PSNR (dB, against the clean
%   picture) on the missing pixels, on the scattered ones among them, on
%   the known pixels, and the seconds of the call (one thread, the least of
%   three):
%     clean pictures, masks of 1 %, 10 % and 30 % random pixels, a 16 x 16
%     hole and a 2-pixel scratch: edgesmooth 'inpaint' and 'fill' with the
%     default scales, and scikit-image's inpaint_biharmonic (Debian's
%     python3-skimage, run by biharmonic_fill.py beside this file);
%     noisy pictures (Gaussian, 0.05), 2 % random pixels and a 12 x 12
%     hole, and 1 %, 10 % and 30 % random: the same call without a missing
%     pixel ('none', scales 6 and 0.2), 'fill' and 'inpaint' with those
%     scales, 'fill' with the default ones, and inpaint_biharmonic.
%   Then the summaries against the targets: the clean pictures' mean
%   difference to inpaint_biharmonic and the seconds of each; the noisy
%   pictures' loss against the call without NaN on the known and on the
%   scattered missing pixels; how often 'fill' with the scales given is the
%   best whole picture of the three of those scales or none. MISSING_PIXELS_BENCH(FOLDER,
%   SIDE) crops SIDE x SIDE instead.
if (nargin < 2)
  side = 256;
end
pkg load image
warning ('off', 'all');
script = fullfile (fileparts (mfilename ('fullpath')), 'biharmonic_fill.py');
names = {'camera', 'coins', 'astronaut', 'moon'};
pictures = {};
for k = 1:numel (names)
  x = im2double (imread (fullfile (folder, [names{k} '.png'])));
  if (size (x, 3) == 3)
    x = rgb2gray (x);
  end
  r0 = floor ((size (x, 1) - side) / 2);
  c0 = floor ((size (x, 2) - side) / 2);
  pictures(end + 1, :) = {names{k}, x(r0 + (1:side), c0 + (1:side))}; %#ok<AGROW>
end
[c, r] = meshgrid (1:side, 1:side);
flat = 0.2 + 0.5 * ((c - side / 2) .^ 2 + (r - side / 2) .^ 2 < (side / 3) ^ 2) + 0.2 * (c > 0.7 * side) ...
       - 0.1 * (r > 0.8 * side);
pictures(end + 1, :) = {'flat', flat};

rand ('seed', 7);
randn ('seed', 7);
hole16 = false (side);
hole16(side / 2 + (-7:8), round (side / 3) + (-7:8)) = true;   % on the disc's edge
hole12 = false (side);
hole12(round (side / 3) + (-5:6), side / 2 + (-5:6)) = true;   % across the disc's top edge
scratch = abs (r - (0.3 * c + side / 4)) < 1;
given = {'SpatialSigma', 6, 'RangeSigma', 0.2, 'Threads', 1};
one = {'Threads', 1};
printf ('%-10s %-11s %-14s %8s %9s %7s %8s\n', 'picture', 'mask', 'method', 'missing', 'scattered', 'known', 'seconds');

% Clean pictures.
clean_gain = [];
clean_time = [0 0];
for p = 1:rows (pictures)
  [name, x] = pictures{p, :};
  masks = {'1 %', rand(side) < 0.01; '10 %', rand(side) < 0.10; '30 %', rand(side) < 0.30;
           '16x16 hole', hole16; 'scratch', scratch};
  for m = 1:rows (masks)
    [mask_name, mask] = masks{m, :};
    holed = x;
    holed(mask) = NaN;
    [inpainted, t_inpaint] = timed (@() edgesmooth (holed, 'Missing', 'inpaint', one{:}));
    [filled, t_fill] = timed (@() edgesmooth (holed, one{:}));
    [biharmonic, t_biharmonic] = inpaint_biharmonic (x, mask, script);
    bits = isequal (inpainted(~mask), x(~mask));
    show (name, mask_name, 'inpaint', x, inpainted, mask, [], t_inpaint, bits);
    show (name, mask_name, 'fill', x, filled, mask, [], t_fill);
    show (name, mask_name, 'biharmonic', x, biharmonic, mask, [], t_biharmonic);
    % Exact fills (the flat picture's hole) counted at 60 dB, or they would outweigh the rest.
    clean_gain(end + 1) = min (psnr_at (inpainted, x, mask), 60) - min (psnr_at (biharmonic, x, mask), 60); %#ok<AGROW>
    clean_time = clean_time + [t_inpaint t_biharmonic];
  end
end

% Noisy pictures.
scattered_loss = [];
known_loss = [];
leads = zeros (1, 3);
for p = 1:rows (pictures)
  [name, x] = pictures{p, :};
  noisy = x + 0.05 * randn (side);
  scattered = rand(side) < 0.02 & ~hole12;
  masks = {'2 % + hole', scattered | hole12; '1 %', rand(side) < 0.01; '10 %', rand(side) < 0.10;
           '30 %', rand(side) < 0.30};
  [none, t_none] = timed (@() edgesmooth (noisy, given{:}));
  for m = 1:rows (masks)
    [mask_name, mask] = masks{m, :};
    spread = [];
    if (m == 1)
      spread = scattered;
    end
    holed = noisy;
    holed(mask) = NaN;
    [filled, t_fill] = timed (@() edgesmooth (holed, given{:}));
    [inpainted, t_inpaint] = timed (@() edgesmooth (holed, given{:}, 'Missing', 'inpaint'));
    [auto_filled, t_auto] = timed (@() edgesmooth (holed, one{:}));
    [biharmonic, t_biharmonic] = inpaint_biharmonic (noisy, mask, script);
    show (name, mask_name, 'none', x, none, mask, spread, t_none);
    show (name, mask_name, 'fill', x, filled, mask, spread, t_fill);
    show (name, mask_name, 'inpaint', x, inpainted, mask, spread, t_inpaint);
    show (name, mask_name, 'fill, auto', x, auto_filled, mask, spread, t_auto);
    show (name, mask_name, 'biharmonic', x, biharmonic, mask, spread, t_biharmonic);
    if (m == 1)
      scattered_loss(end + 1) = psnr_at (none, x, scattered) - psnr_at (filled, x, scattered); %#ok<AGROW>
      known_loss(end + 1) = psnr_at (none, x, ~mask) - psnr_at (filled, x, ~mask); %#ok<AGROW>
    else
      % The whole picture: the fill and smooth call against the others.
      whole = true (side);
      scores = [psnr_at(filled, x, whole), psnr_at(inpainted, x, whole), psnr_at(biharmonic, x, whole)];
      leads(m - 1) = leads(m - 1) + (scores(1) >= max (scores(2:end)));
    end
  end
end
printf ('\nclean, ''inpaint'' minus inpaint_biharmonic on the missing pixels (each at most 60 dB): mean %+.2f dB (min %+.2f, max %+.2f); ', ...
        mean (clean_gain), min (clean_gain), max (clean_gain));
printf ('seconds %.2f against %.2f\n', clean_time(1), clean_time(2));
printf ('noisy, 2 %% + hole, scales given, loss against the call without NaN: known pixels at most %.2f dB, ', ...
        max (known_loss));
printf ('scattered missing pixels at most %.2f dB (mean %.2f)\n', max (scattered_loss), mean (scattered_loss));
printf ('noisy, whole picture: ''fill'' (6, 0.2) above ''inpaint'' and inpaint_biharmonic in %d, %d, %d of %d pictures at 1 %%, 10 %%, 30 %%\n', ...
        leads(1), leads(2), leads(3), rows (pictures));
end

function [out, seconds] = timed (call)
% The least of three calls' seconds, as for inpaint_biharmonic.
seconds = Inf;
for k = 1:3
  start = tic ();
  out = call ();
  seconds = min (seconds, toc (start));
end
end

function value = psnr_at (out, clean, where)
value = 10 * log10 (1 / mean ((out(where) - clean(where)) .^ 2));
end

function show (name, mask_name, method, clean, out, mask, scattered, seconds, bits)
known = sprintf ('%7.2f', psnr_at (out, clean, ~mask));
if (nargin > 8 && bits)
  known = '   bits';
end
spread = '';
if (~isempty (scattered))
  spread = sprintf ('%9.2f', psnr_at (out, clean, scattered));
end
printf ('%-10s %-11s %-14s %8.2f %9s %7s %8.3f\n', name, mask_name, method, psnr_at (out, clean, mask), spread, ...
        known, seconds);
end

function [out, seconds] = inpaint_biharmonic (x, mask, script)
% The picture and the mask through files to the Python script, which
% prints the seconds of the inpainting alone.
stem = tempname ();
files = strcat (stem, {'.in', '.mask', '.out'});
fid = fopen (files{1}, 'w'); fwrite (fid, x, 'double'); fclose (fid);
fid = fopen (files{2}, 'w'); fwrite (fid, uint8 (mask), 'uint8'); fclose (fid);
% Debian's Python, which python3-skimage serves, before any other on the path.
python = 'python3';
if (exist ('/usr/bin/python3', 'file'))
  python = '/usr/bin/python3';
end
[status, text] = system (sprintf ('%s %s %s %s %s %d %d', python, script, files{:}, rows (x), columns (x)));
if (status ~= 0)
  error ('missing_pixels_bench: %s failed: %s', script, text);
end
seconds = str2double (strtrim (text));
fid = fopen (files{3}, 'r'); out = reshape (fread (fid, Inf, 'double'), size (x)); fclose (fid);
delete (files{:});
end
