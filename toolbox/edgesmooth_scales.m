function [rangeSigma, spatialSigma, noise] = edgesmooth_scales (img, varargin)
%EDGESMOOTH_SCALES The scales EDGESMOOTH chooses for an image, without smoothing it.
%   [RANGESIGMA, SPATIALSIGMA] = EDGESMOOTH_SCALES(IMG) returns the
%   'RangeSigma' and 'SpatialSigma' that EDGESMOOTH(IMG) would use, in the
%   order of the second and third outputs of EDGESMOOTH: those
%   of the least estimated risk for the noise IMG carries (see EDGESMOOTH,
%   'auto'). RANGESIGMA has one value per channel with 'ColourGuide' 'each'
%   and a reference of several channels.
%
%   [RANGESIGMA, SPATIALSIGMA, NOISE] = EDGESMOOTH_SCALES(IMG, Name, Value,
%   ...) takes the options of EDGESMOOTH ('Strength', 'Reference',
%   'ColourGuide', 'Order', ...; a scale given stays as given and only the
%   other is chosen) and also returns the noise estimate of each channel of
%   IMG. The choice is that of the default 3 iterations, whatever
%   'Iterations' says; for another count, the second and third outputs of
%   EDGESMOOTH give the scales it used.
%
%   The scales can be passed back, changed or not, to EDGESMOOTH, which then
%   skips its own choice:
%     [c, r] = meshgrid (1:160, 1:120);                 % or any noisy picture
%     noisy = cat (3, 0.2 + 0.6 * (c > 80), 0.5 + 0.3 * (r > 60), 0.4 * ones (120, 160)) ...
%             + 0.05 * randn (120, 160, 3);
%     [rs, ss] = edgesmooth_scales (noisy, 'ColourGuide', 'each');
%     out = edgesmooth (noisy, 'ColourGuide', 'each', 'SpatialSigma', ss, 'RangeSigma', 0.8 * rs);
%
%   See also EDGESMOOTH.

% Copyright (c) 2026, The edgesmooth authors. BSD 3-Clause License.

if (nargin < 1)
  error ('edgesmooth:invalidImage', ...
         'edgesmooth_scales: an image is required: [RANGESIGMA, SPATIALSIGMA] = edgesmooth_scales(IMG, Name, Value, ...).');
end
[~, rangeSigma, spatialSigma, noise] = edgesmooth (img, varargin{:}, 'Iterations', 0);
end

%!test
%! ## The scales edgesmooth uses, and its result with them given.
%! randn ("state", 4);
%! [c, r] = meshgrid (1:96, 1:80);
%! noisy = 0.3 + 0.4 * (c > 48) + 0.05 * randn (80, 96);
%! [rs, ss, noise] = edgesmooth_scales (noisy);
%! [out, rs2, ss2, noise2] = edgesmooth (noisy);
%! assert (isequal ({rs, ss, noise}, {rs2, ss2, noise2}));
%! assert (abs (noise / 0.05 - 1) < 0.15);
%! assert (isequal (edgesmooth (noisy, "SpatialSigma", ss, "RangeSigma", rs), out));
%! ## Taken in the order they come, as edgesmooth's outputs are, they pass
%! ## back without a warning (a spatial scale above 2 read as a range scale
%! ## drew edgesmooth:rangeSigmaUnits).
%! assert (ss > 2);
%! warning ("error", "edgesmooth:rangeSigmaUnits", "local");
%! [rs, ss] = edgesmooth_scales (noisy);
%! assert (isequal (edgesmooth (noisy, "RangeSigma", rs, "SpatialSigma", ss), out));
%! ## A given scale stays as given.
%! [rs, ss] = edgesmooth_scales (noisy, "SpatialSigma", 4);
%! assert (ss, 4);
%! [rs, ss] = edgesmooth_scales (noisy, "RangeSigma", 0.2);
%! assert (rs, 0.2);
