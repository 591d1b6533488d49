function out = edgesmooth (img, varargin)
%EDGESMOOTH Edge-aware smoothing of grey and colour images of any class.
%   OUT = EDGESMOOTH(IMG) smooths the image IMG while keeping its edges and
%   returns OUT with the class and size of IMG.
%
%   OUT = EDGESMOOTH(IMG, Name, Value, ...) sets options (names in any case):
%     'SpatialSigma'  spatial scale in pixels, 0 or more. Default 6.
%     'RangeSigma'    range scale, more than 0, in units of the image scaled
%                     to [0, 1]: differences well above it are kept as edges.
%                     Default 0.2.
%     'Order'         1: first-order filter (EDGESMOOTH_SINGLE); 3: third-order
%                     filter (EDGESMOOTH_TRIPLE). Default 1.
%     'Taps'          the third-order tap coefficients [a1 a2 a3] (with
%                     'Order' 3 only). Default [-0.6 -0.25 -0.1].
%     'Threshold'     guide differences at or below it count as flat, 0 or
%                     more, in the units of 'RangeSigma'. Default 0.
%     'GuideSigma'    standard deviation of the Gaussian that smooths the
%                     guide differences, more than 0. Default 0.5.
%     'Iterations'    number of iterations, a whole number from 0 to 511
%                     (0 returns IMG). Default 3.
%     'Reference'     the image that supplies the edges, with the rows and
%                     columns of IMG, of any class that IMG may have. Default:
%                     the luminance of an RGB image
%                     (0.2989 R + 0.5870 G + 0.1140 B), the mean of the
%                     channels of an image with 2 or more than 3 channels,
%                     IMG itself for a grey image. A reference with several
%                     channels is reduced the same way.
%
%   IMG is an M x N or M x N x C array of class double, single, uint8,
%   uint16, int16 or logical. It is converted to double in [0, 1] as
%   IM2DOUBLE does (double and single values are used as they are), each
%   channel is smoothed with one shared reference, and the result is
%   converted back to the class of IMG (integer classes rounded to the
%   nearest value and saturated, logical true above 0.5).
%
%   The smoothing is done by the compiled modules EDGESMOOTH_SINGLE and
%   EDGESMOOTH_TRIPLE, which need FSPECIAL and IMFILTER: the Image
%   Processing Toolbox in MATLAB, the image package in Octave
%   (pkg load image, or pkg load edgesmooth for the installed package).
%
%   Example:
%     img = imread('peppers.png');                   % uint8 RGB
%     out = edgesmooth(img, 'SpatialSigma', 8, 'RangeSigma', 0.15);
%     imshow([img out]);
%
%   See also EDGESMOOTH_SINGLE, EDGESMOOTH_TRIPLE, IMGUIDEDFILTER, IMBILATFILT.

% Copyright (c) 2026, The edgesmooth authors. BSD 3-Clause License.

if (nargin < 1)
  error ('edgesmooth:invalidImage', 'edgesmooth: an image is required: OUT = edgesmooth(IMG, Name, Value, ...).');
end
check_image (img, 'edgesmooth: IMG');
opt = parse_options (varargin);
if (~isempty (opt.Reference))
  check_image (opt.Reference, 'edgesmooth: ''Reference''');
  if (size (opt.Reference, 1) ~= size (img, 1) || size (opt.Reference, 2) ~= size (img, 2))
    error ('edgesmooth:invalidOption', ...
           'edgesmooth: ''Reference'' must have the rows and columns of IMG (%d x %d).', ...
           size (img, 1), size (img, 2));
  end
end
if (isempty (img))
  out = img;
  return;
end
check_image_functions ();

x = to_unit_double (img);
if (isempty (opt.Reference))
  reference = one_channel (x);
else
  reference = one_channel (to_unit_double (opt.Reference));
end
args = {opt.SpatialSigma, opt.RangeSigma, opt.Threshold, opt.GuideSigma, opt.Iterations, reference};
if (opt.Order == 1)
  module = @edgesmooth_single;
else
  module = @edgesmooth_triple;
  args{end + 1} = opt.Taps;
end
smoothed = zeros (size (x));
for c = 1:size (x, 3)
  smoothed(:, :, c) = module (x(:, :, c), args{:});
end
out = from_unit_double (smoothed, class (img));
end

function opt = parse_options (args)
opt = struct ('SpatialSigma', 6, 'RangeSigma', 0.2, 'Order', 1, 'Taps', [-0.6 -0.25 -0.1], ...
              'Threshold', 0, 'GuideSigma', 0.5, 'Iterations', 3, 'Reference', []);
names = fieldnames (opt);
taps_given = false;
for k = 1:2:numel (args)
  name = args{k};
  if (isstring (name) && isscalar (name))
    name = char (name);
  end
  if (~ischar (name) || size (name, 1) ~= 1)
    error ('edgesmooth:invalidOption', ...
           'edgesmooth: option names must be text; argument %d is of class %s.', k + 1, class (name));
  end
  match = find (strcmpi (name, names));
  if (isempty (match))
    error ('edgesmooth:invalidOption', 'edgesmooth: unknown option ''%s''; the options are %s.', ...
           name, strjoin (names', ', '));
  end
  name = names{match};
  if (k == numel (args))
    error ('edgesmooth:invalidOption', ...
           'edgesmooth: options come in Name, Value pairs; ''%s'' has no value.', name);
  end
  value = args{k + 1};
  switch (name)
    case 'SpatialSigma'
      check_option (is_finite_scalar (value) && value >= 0, name, 'a finite real scalar, 0 or more');
    case {'RangeSigma', 'GuideSigma'}
      check_option (is_finite_scalar (value) && value > 0, name, 'a finite real scalar, more than 0');
    case 'Threshold'
      check_option (is_finite_scalar (value) && value >= 0, name, 'a finite real scalar, 0 or more');
    case 'Order'
      check_option (is_finite_scalar (value) && (value == 1 || value == 3), name, '1 or 3');
    case 'Iterations'
      % The iteration schedule divides by sqrt(4^iterations - 1): from 512
      % iterations on, 4^iterations overflows and the result is the input
      % unchanged or NaN everywhere.
      check_option (is_finite_scalar (value) && value == round (value) && value >= 0 && value <= 511, ...
                    name, 'a whole number from 0 to 511');
    case 'Taps'
      check_option (isnumeric (value) && isreal (value) && ~issparse (value) && numel (value) == 3 ...
                    && isvector (value) && all (isfinite (value(:))), name, 'three finite real numbers [a1 a2 a3]');
      value = double (reshape (value, 1, 3));
      taps_given = true;
    case 'Reference'
      % checked against the image by the caller
  end
  if (~strcmp (name, 'Reference') && ~strcmp (name, 'Taps'))
    value = double (value);
  end
  opt.(name) = value;
end
if (taps_given && opt.Order ~= 3)
  error ('edgesmooth:invalidOption', 'edgesmooth: ''Taps'' applies to the third-order filter only: give ''Order'', 3.');
end
end

function ok = is_finite_scalar (value)
ok = isnumeric (value) && isreal (value) && isscalar (value) && ~issparse (value) && isfinite (value);
end

function check_option (ok, name, requirement)
if (~ok)
  error ('edgesmooth:invalidOption', 'edgesmooth: ''%s'' must be %s.', name, requirement);
end
end

function check_image (img, what)
classes = {'double', 'single', 'uint8', 'uint16', 'int16', 'logical'};
if (~any (strcmp (class (img), classes)) || ~isreal (img) || issparse (img) || ndims (img) > 3)
  if (strcmp (what, 'edgesmooth: IMG'))
    id = 'edgesmooth:invalidImage';
  else
    id = 'edgesmooth:invalidOption';
  end
  error (id, '%s must be a real, full M x N or M x N x C array of class %s or %s; it is %s.', ...
         what, strjoin (classes(1:end - 1), ', '), classes{end}, describe_array (img));
end
end

function text = describe_array (img)
if (issparse (img))
  text = sprintf ('a sparse %s array', class (img));
elseif ((isnumeric (img) || islogical (img)) && ~isreal (img))
  text = sprintf ('a complex %s array', class (img));
else
  text = sprintf ('a %d-D %s array', ndims (img), class (img));
end
end

function check_image_functions ()
% The modules call fspecial and imfilter through the host; without them a
% call fails deep inside with only the missing name.
missing = {};
for name = {'fspecial', 'imfilter'}
  if (~any (exist (name{1}) == [2 3 5 6]))
    missing{end + 1} = name{1}; %#ok<AGROW>
  end
end
if (~isempty (missing))
  if (exist ('OCTAVE_VERSION', 'builtin'))
    provider = 'the image package of Octave Forge: pkg install -forge image, then pkg load image';
  else
    provider = 'the Image Processing Toolbox';
  end
  error ('edgesmooth:missingImageFunctions', 'edgesmooth: %s not found; they come with %s.', ...
         strjoin (missing, ' and '), provider);
end
end

function x = to_unit_double (img)
switch (class (img))
  case 'uint8'
    x = double (img) / 255;
  case 'uint16'
    x = double (img) / 65535;
  case 'int16'
    x = (double (img) + 32768) / 65535;
  otherwise
    x = double (img);
end
end

function out = from_unit_double (x, cls)
% The integer conversions round to the nearest value and saturate.
switch (cls)
  case 'uint8'
    out = uint8 (x * 255);
  case 'uint16'
    out = uint16 (x * 65535);
  case 'int16'
    out = int16 (x * 65535 - 32768);
  case 'logical'
    out = x > 0.5;
  case 'single'
    out = single (x);
  otherwise
    out = x;
end
end

function g = one_channel (x)
switch (size (x, 3))
  case 1
    g = x;
  case 3
    g = 0.2989 * x(:, :, 1) + 0.5870 * x(:, :, 2) + 0.1140 * x(:, :, 3);
  otherwise
    g = mean (x, 3);
end
end

%!shared grey, rgb
%! [c, r] = meshgrid (1:40, 1:32);
%! grey = 0.2 + 0.5 * (c > 20) + 0.2 * (r > 16) + 0.04 * sin (0.7 * c .* r);
%! rgb = uint8 (255 * cat (3, grey, 1 - grey, grey .^ 2));

## A grey double image reaches the module as it is, with the documented defaults.
%!assert (isequal (edgesmooth (grey), edgesmooth_single (grey, 6, 0.2, 0, 0.5, 3)))
%!assert (isequal (edgesmooth (grey, 'spatialSIGMA', 3, 'RangeSigma', 0.1, 'Threshold', 0.01, ...
%!                             'GuideSigma', 1, 'Iterations', 2),
%!                 edgesmooth_single (grey, 3, 0.1, 0.01, 1, 2)))
%!assert (isequal (edgesmooth (grey, 'Order', 3),
%!                 edgesmooth_triple (grey, 6, 0.2, 0, 0.5, 3, grey, [-0.6 -0.25 -0.1])))
## Tap 1 alone is the first-order filter.
%!assert (isequal (edgesmooth (grey, 'Order', 3, 'Taps', [-1; 0; 0]), edgesmooth (grey)))
## 511 iterations are still a weighted average.
%!assert (all (abs (edgesmooth (grey, 'Iterations', 511)(:) - 0.6) < 0.5))

%!test
%! ## Each channel of an RGB image is smoothed with the one luminance reference.
%! x = double (rgb) / 255;
%! luminance = 0.2989 * x(:, :, 1) + 0.5870 * x(:, :, 2) + 0.1140 * x(:, :, 3);
%! out = edgesmooth (rgb);
%! assert (class (out), "uint8");
%! assert (size (out), size (rgb));
%! for k = 1:3
%!   assert (isequal (out(:, :, k), uint8 (255 * edgesmooth_single (x(:, :, k), 6, 0.2, 0, 0.5, 3, luminance))));
%! endfor
%! assert (isequal (edgesmooth (rgb, 'Reference', rgb), out));
%! ## Other channel counts share the mean of their channels.
%! two = cat (3, grey, 1 - grey);
%! assert (isequal (edgesmooth (two)(:, :, 2), edgesmooth (1 - grey, 'Reference', mean (two, 3))));

%!test
%! ## Every class comes back as itself, converted as the image package converts it.
%! cases = {single(grey),     @im2single
%!          im2uint8(grey),   @im2uint8
%!          im2uint16(grey),  @im2uint16
%!          im2int16(grey),   @im2int16
%!          grey > 0.5,       @(x) x > 0.5};
%! for k = 1:rows (cases)
%!   [img, back] = cases{k, :};
%!   out = edgesmooth (img, 'RangeSigma', 0.3);
%!   assert (class (out), class (img));
%!   assert (isequal (out, back (edgesmooth (im2double (img), 'RangeSigma', 0.3))));
%!   assert (isequal (edgesmooth (img, 'Iterations', 0), img));
%!   assert (isequal (edgesmooth (img(:, [], :)), img(:, [], :)));
%! endfor

%!test
%! ## Refused calls: identifier and message.
%! bad = {{},                                       "invalidImage",  "an image is required"
%!        {int32(grey)},                            "invalidImage",  "IMG must be a real, full M x N or M x N x C array of class double, single, uint8, uint16, int16 or logical; it is a 2-D int32 array."
%!        {complex(grey, grey)},                    "invalidImage",  "it is a complex double array"
%!        {sparse(grey)},                           "invalidImage",  "it is a sparse double array"
%!        {rand(4, 4, 3, 2)},                       "invalidImage",  "it is a 4-D double array"
%!        {{grey}},                                 "invalidImage",  "it is a 2-D cell array"
%!        {grey, "Sigma", 2},                       "invalidOption", "unknown option 'Sigma'"
%!        {grey, "Order"},                          "invalidOption", "'Order' has no value"
%!        {grey, 6, 0.2},                           "invalidOption", "option names must be text"
%!        {grey, "SpatialSigma", -1},               "invalidOption", "'SpatialSigma' must be a finite real scalar, 0 or more"
%!        {grey, "SpatialSigma", [1 2]},            "invalidOption", "'SpatialSigma' must be"
%!        {grey, "RangeSigma", 0},                  "invalidOption", "'RangeSigma' must be a finite real scalar, more than 0"
%!        {grey, "RangeSigma", NaN},                "invalidOption", "'RangeSigma' must be"
%!        {grey, "GuideSigma", 0},                  "invalidOption", "'GuideSigma' must be"
%!        {grey, "Threshold", -0.1},                "invalidOption", "'Threshold' must be"
%!        {grey, "Order", 2},                       "invalidOption", "'Order' must be 1 or 3"
%!        {grey, "Iterations", 512},                "invalidOption", "'Iterations' must be a whole number from 0 to 511"
%!        {grey, "Iterations", -1},                 "invalidOption", "'Iterations' must be"
%!        {grey, "Iterations", 2.5},                "invalidOption", "'Iterations' must be"
%!        {grey, "Order", 3, "Taps", [1 2]},        "invalidOption", "'Taps' must be three finite real numbers"
%!        {grey, "Taps", [-1 0 0]},                 "invalidOption", "'Taps' applies to the third-order filter only"
%!        {grey, "Reference", grey.'},              "invalidOption", "'Reference' must have the rows and columns of IMG (32 x 40)"
%!        {grey, "Reference", complex(grey, grey)}, "invalidOption", "'Reference' must be a real, full"};
%! for k = 1:rows (bad)
%!   [args, id, text] = bad{k, :};
%!   try
%!     edgesmooth (args{:});
%!     err = struct ("identifier", "", "message", "no error");
%!   catch err
%!   end_try_catch
%!   assert (strcmp (err.identifier, ["edgesmooth:" id]), "case %d: %s", k, err.message);
%!   assert (! isempty (strfind (err.message, text)), "case %d: %s", k, err.message);
%! endfor

%!test
%! ## Without the image package the message says where fspecial and imfilter come from.
%! pkg unload -nodeps image
%! unwind_protect
%!   try
%!     edgesmooth (grey);
%!     err = struct ("identifier", "", "message", "no error");
%!   catch err
%!   end_try_catch
%!   assert (err.identifier, "edgesmooth:missingImageFunctions");
%!   assert (err.message, ["edgesmooth: fspecial and imfilter not found; they come with the image ", ...
%!                         "package of Octave Forge: pkg install -forge image, then pkg load image."]);
%! unwind_protect_cleanup
%!   pkg load image
%! end_unwind_protect

%!demo
%! ## A noisy colour image (uint8 RGB): flat shapes, sharp edges and a ramp.
%! ## Every channel is smoothed with the one luminance reference, and the
%! ## result is uint8 RGB again.
%! [c, r] = meshgrid (1:256, 1:256);
%! disc = (r - 100) .^ 2 + (c - 96) .^ 2 < 60 ^ 2;
%! square = r > 40 & r < 150 & c > 160 & c < 236;
%! ramp = r > 180;
%! clean = cat (3, 0.15 + 0.7 * disc + 0.2 * square + 0.6 * ramp .* c / 256,
%!                 0.25 + 0.5 * square + 0.3 * ramp,
%!                 0.60 - 0.4 * disc + 0.3 * ramp .* (1 - c / 256));
%! randn ("state", 1);
%! noisy = uint8 (255 * (clean + 0.08 * randn (size (clean))));
%! out = edgesmooth (noisy, "SpatialSigma", 10, "RangeSigma", 0.15);
%! psnr = @(x) 10 * log10 (1 / mean ((double (x(:)) / 255 - clean(:)) .^ 2));
%! printf ("PSNR against the clean image: noisy %.1f dB, smoothed %.1f dB\n", psnr (noisy), psnr (out));
%! if (! isempty (available_graphics_toolkits ()))
%!   imshow ([noisy, out]);
%!   title ("noisy | edgesmooth (noisy, 'SpatialSigma', 10, 'RangeSigma', 0.15)");
%! endif
