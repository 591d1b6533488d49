function demo_edgesmooth (outfile)
%DEMO_EDGESMOOTH Smooth a synthetic noisy image and save a before/after picture.
%   DEMO_EDGESMOOTH writes edgesmooth_demo.png: the noisy image, then the
%   result of each edgesmooth module that is built, side by side. It needs
%   no display and downloads nothing. DEMO_EDGESMOOTH(OUTFILE) names the file.
%
%   See also EDGESMOOTH_SINGLE, EDGESMOOTH_TRIPLE.

if (nargin < 1)
  outfile = 'edgesmooth_demo.png';
end
if (exist ('OCTAVE_VERSION', 'builtin'))
  pkg load image
end

% Flat shapes with sharp edges and a smooth ramp, plus Gaussian noise.
n = 256;
[c, r] = meshgrid (1:n, 1:n);
clean = 0.15 + 0.5 * (c / n) .* (r > 3 * n / 4);                % ramp strip
clean((r - 90) .^ 2 + (c - 80) .^ 2 < 50 ^ 2) = 0.85;             % disc
clean(r > 40 & r < 150 & c > 150 & c < 230) = 0.55;                % square
clean(r > 160 & r < 185 & c > 20) = 0.35;                          % bar
clean(r > 150 & r < 190 & mod (floor (c / 8), 2) == 0 & c > 170) = 0.95;  % stripes
state = randn ('state');
randn ('state', 7);
noisy = clean + 0.08 * randn (n);
randn ('state', state);

sigma_s = 12;
sigma_r = 0.25;
panels = {noisy};
names = {'edgesmooth_single', 'edgesmooth_triple'};
extra = {{}, {0, 0.5, 3, noisy, [-0.6 -0.25 -0.1]}};  % the triple with all three taps
for k = 1:numel (names)
  if (exist (names{k}) == 3)  % a compiled module, not only its help file
    tic;
    out = feval (names{k}, noisy, sigma_s, sigma_r, extra{k}{:});
    seconds = toc;
    fprintf ('%s: %dx%d image in %.1f ms, PSNR %.1f dB -> %.1f dB\n', names{k}, n, n, ...
             1000 * seconds, psnr_db (noisy, clean), psnr_db (out, clean));
    panels{end + 1} = out; %#ok<AGROW>
  end
end
picture = min (max ([panels{:}], 0), 1);
imwrite (picture, outfile);
fprintf ('wrote %s (noisy | %s)\n', outfile, strjoin (names(1:numel (panels) - 1), ' | '));
end

function p = psnr_db (x, ref)
p = 10 * log10 (1 / mean ((x(:) - ref(:)) .^ 2));
end
