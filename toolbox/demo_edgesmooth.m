function demo_edgesmooth (outfile, colourfile, edgefile)
%DEMO_EDGESMOOTH Smooth synthetic noisy images and save before/after pictures.
%   DEMO_EDGESMOOTH writes edgesmooth_demo.png: a noisy grey image, then the
%   result of each edgesmooth module that is built, side by side. It needs
%   no display and downloads nothing. DEMO_EDGESMOOTH(OUTFILE) names the file.
%
%   DEMO_EDGESMOOTH(OUTFILE, COLOURFILE) also smooths a noisy colour image
%   (uint8 RGB) with the front end EDGESMOOTH and writes the noisy image and
%   the result side by side to COLOURFILE.
%
%   DEMO_EDGESMOOTH(OUTFILE, COLOURFILE, EDGEFILE) also smooths a noisy red
%   beside a green of the same luminance and writes the noisy image, the
%   result guided by the luminance and the result of the joint colour guide
%   (the default) side by side to EDGEFILE, the middle enlarged 4 times.
%
%   See also EDGESMOOTH, EDGESMOOTH_SINGLE, EDGESMOOTH_TRIPLE.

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

if (nargin >= 2)
  % Flat colour shapes with sharp edges on a ramp, as uint8 RGB.
  [c, r] = meshgrid (1:n, 1:n);
  disc = (r - 100) .^ 2 + (c - 96) .^ 2 < 60 ^ 2;
  square = r > 40 & r < 150 & c > 160 & c < 236;
  ramp = r > 180;
  clean = cat (3, 0.15 + 0.7 * disc + 0.2 * square + 0.6 * ramp .* c / n, ...
               0.25 + 0.5 * square + 0.3 * ramp, ...
               0.60 - 0.4 * disc + 0.3 * ramp .* (1 - c / n));
  randn ('state', 1);
  noisy = uint8 (255 * (clean + 0.08 * randn (size (clean))));
  randn ('state', state);
  [out, rangeSigma] = edgesmooth (noisy, 'SpatialSigma', 10);
  fprintf ('edgesmooth: %dx%dx3 uint8 image, RangeSigma %.3f, PSNR %.1f dB -> %.1f dB\n', n, n, rangeSigma, ...
           psnr_db (double (noisy) / 255, clean), psnr_db (double (out) / 255, clean));
  imwrite ([noisy, out], colourfile);
  fprintf ('wrote %s (noisy | edgesmooth)\n', colourfile);
end

if (nargin >= 3)
  % Red beside a green of the same luminance: the luminance has no edge
  % there, the channels' summed differences have.
  green = (0.2989 * 0.85 + 0.5870 * 0.19 - 0.2989 * 0.19) / 0.5870;
  clean = cat (3, [0.85 * ones(128, 64), 0.19 * ones(128, 64)], ...
               [0.19 * ones(128, 64), green * ones(128, 64)], 0.19 * ones (128, 128));
  randn ('state', 16);
  noisy = clean + 0.05 * randn (size (clean));
  randn ('state', state);
  luminance = edgesmooth (noisy, 'ColourGuide', 'luminance');
  joint = edgesmooth (noisy);
  fprintf ('edgesmooth: red | green of equal luminance, PSNR %.1f dB -> %.1f dB (luminance), %.1f dB (joint)\n', ...
           psnr_db (noisy, clean), psnr_db (luminance, clean), psnr_db (joint, clean));
  % The middle 64 x 64 pixels of each, across the edge, enlarged 4 times.
  zoom = @(x) x(kron (33:96, ones (1, 4)), kron (33:96, ones (1, 4)), :);
  imwrite (im2uint8 (min (max ([zoom(noisy), zoom(luminance), zoom(joint)], 0), 1)), edgefile);
  fprintf ('wrote %s (noisy | luminance | joint, the middle enlarged 4 times)\n', edgefile);
end
end

function p = psnr_db (x, ref)
p = 10 * log10 (1 / mean ((x(:) - ref(:)) .^ 2));
end
