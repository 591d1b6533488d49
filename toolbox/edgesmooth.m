function [out, rangeSigma, spatialSigma, noise] = edgesmooth (img, varargin)
%EDGESMOOTH Edge-aware smoothing of grey and colour images of any numeric class.
%   OUT = EDGESMOOTH(IMG) smooths the image IMG while keeping its edges and
%   returns OUT with the class and size of IMG. Both scales are chosen for
%   the noise that IMG carries ('SpatialSigma' and 'RangeSigma' 'auto').
%
%   OUT = EDGESMOOTH(IMG, Name, Value, ...) sets options. A name may be
%   abbreviated to any unique start, in any case, as char or string; a
%   structure whose fields are option names may stand for name-value pairs.
%     'SpatialSigma'  spatial scale in pixels, 0 or more, or 'auto'.
%                     Default 'auto' (see below).
%     'RangeSigma'    range scale, more than 0, in units of the image scaled
%                     to [0, 1]: differences well above it are kept as edges;
%                     or 'auto'. With 'ColourGuide' 'each' and a reference of
%                     several channels, one value per channel may be given.
%                     Default 'auto'.
%     'Strength'      a number above 0 that multiplies the range scale 'auto'
%                     chooses: above 1 smooths more, below 1 keeps more.
%                     Default 1.
%     'NoiseSigma'    the noise of IMG, in place of its estimate: its
%                     deviation (every channel), one per channel, or the
%                     model [a b] of a noise whose variance grows with the
%                     intensity x (in units of [0, 1]) as a*x + b (photon
%                     noise: a > 0), for every channel or one row per
%                     channel (a C x 2 matrix; a 1 x 2 row of a 2-channel
%                     image is one deviation per channel); numbers of 0 or
%                     more. Where some a is above 0 and 'RangeSigma' is
%                     'auto' or the model given, IMG is smoothed in the
%                     stabilised domain: the generalised Anscombe transform
%                     of each channel, mapped to [0, 1], under which the
%                     noise is the same everywhere; the scales are chosen
%                     and apply there, and the result is mapped back by the
%                     exact unbiased inverse's closed form. Default 'auto'.
%     'Order'         1: first-order filter (EDGESMOOTH_SINGLE); 3: third-order
%                     filter (EDGESMOOTH_TRIPLE). Default 1.
%     'Taps'          the third-order tap coefficients [a1 a2 a3] (with
%                     'Order' 3 only), each 0 or less and a1 + a2 + a3 at
%                     least -1, so that every output pixel stays a weighted
%                     average of input pixels. Default [-0.6 -0.25 -0.1].
%     'Threshold'     guide differences at or below it count as flat, 0 or
%                     more, in the units of 'RangeSigma'. Default 0.
%     'GuideSigma'    standard deviation of the Gaussian that smooths the
%                     guide differences, more than 0. Default 0.5.
%     'Iterations'    number of iterations, a whole number from 0 to 511
%                     (0 returns IMG at once). Default 3.
%     'Reference'     the image that supplies the edges, with the rows and
%                     columns of IMG and any number of channels, of any class
%                     that IMG may have, converted the same way ([]: none).
%                     Default: IMG itself.
%     'ColourGuide'   how a reference of several channels guides:
%                     'joint': one guide for every channel, whose difference
%                     across a link is the sum over the reference's channels
%                     of their absolute differences, so an edge between
%                     colours of equal brightness is kept. 'luminance': the
%                     reference reduced to one channel, the luminance
%                     0.2989 R + 0.5870 G + 0.1140 B of an RGB reference, the
%                     mean of the channels otherwise. 'each': channel c of
%                     IMG guided by channel c of the reference alone, as if
%                     it were smoothed on its own (the reference then has one
%                     channel or as many as IMG). With a reference of one
%                     channel all three are the same. Default 'joint'.
%                     'ColorGuide' is the same option.
%     'GuideSmoothing' 'internal': the module smooths the guide maps with the
%                     separable Gaussian that FSPECIAL makes, replicate
%                     borders, on the call's threads (within 1e-12 of the
%                     host's); 'host': the host's FSPECIAL and IMFILTER, as
%                     EDGESMOOTH_SINGLE and EDGESMOOTH_TRIPLE do. Default
%                     'internal'.
%     'Missing'       'fill': the pixels of a double or single IMG that are
%                     NaN or infinite, and those 'Mask' names, are missing:
%                     they are filled from their neighbours (see below).
%                     'inpaint': they are filled the same way and every
%                     other pixel is returned as it came, bit for bit
%                     (never in the stabilised domain of 'NoiseSigma').
%                     'propagate': they are smoothed like any other, so one
%                     NaN makes its whole channel NaN. Default 'fill'.
%     'Mask'          an M x N array, nonzero (true) where a pixel of IMG
%                     (of every frame of a stack) is missing, whatever its
%                     value: logical, or of a numeric class (a double 0/1
%                     mask, a uint8 0/255 one read from a file; NaN counts as
%                     missing), full or sparse; or M x N x C, C the channels
%                     of IMG, where a pixel missing in any channel is
%                     missing. A mask that names more than half the pixels
%                     draws the warning edgesmooth:maskMostlyMissing (it may
%                     name the pixels to keep: ~MASK). [] for none.
%                     Default [].
%     'Threads'       number of threads the smoothing runs on, a whole number
%                     from 1 to 2^31 - 1; the result does not depend on it.
%                     Default: MATLAB's maxNumCompThreads (1 inside a parfor
%                     worker), Octave's nproc. Parallel workers (parfor,
%                     parcellfun, after pkg load parallel) should pass 1,
%                     or their threads contend for the same cores.
%     'Verbose'       true (or 1, or 'on') prints the noise estimate, the
%                     scales and the time of each of the module's stages.
%                     Default false.
%
%   [OUT, RANGESIGMA, SPATIALSIGMA, NOISE] = EDGESMOOTH(...) also returns
%   the scales used (RANGESIGMA one value per channel with 'ColourGuide'
%   'each' and a reference of several channels) and the noise of each
%   channel of IMG as 'NoiseSigma' takes it back: a row of deviations, or
%   where some channel's noise grows with the intensity the C x 2 models
%   [a b] (empty when both scales are given and 'NoiseSigma' is not); with
%   the scales it gives the same result again. With
%   'Iterations' 0, IMG comes back as it is and the scales are those the
%   default 3 iterations would use; EDGESMOOTH_SCALES returns them alone.
%   Both are empty for an empty IMG.
%
%   'auto' chooses the scales that minimise an estimate of the mean squared
%   error of the result against the clean image, Stein's unbiased risk
%   estimate for Gaussian noise of the deviation estimated in each channel
%   of IMG, on a fixed, seeded sample of small tiles of IMG (about 6400
%   pixels, filtered twice for each candidate); where no candidate beats the
%   noisy image the mildest one is taken, so the default does not make a
%   picture worse. The noise is estimated from the flattest 8 x 8 blocks of
%   IMG (never of the reference): the energy of their highest DCT
%   frequencies, which texture raises less there than anywhere else. A
%   scale that is given stays as given and only the other is chosen. The
%   choice is the same on every thread count and machine.
%
%   IMG is an M x N, M x N x C or M x N x C x F array of class double,
%   single, logical or any integer class. uint8, uint16 and int16 are
%   scaled to [0, 1] as IM2DOUBLE does, int8, uint32, int32 and uint64 by
%   the range of their class the same way, int64 centred on 0 (v / 2^64);
%   int64 and uint64 are smoothed in double, which holds values beyond 2^53
%   to the nearest double only (up to 512 units of int64, 1024 of uint64),
%   but where the filter leaves a pixel as it was ('SpatialSigma' 0, a
%   channel of one value, a missing pixel left unfilled) its own value
%   comes back; double and single values are used as they are (values far
%   outside [0, 1] draw the warning edgesmooth:outOfRange, a 'RangeSigma' above 2,
%   which keeps no edge there, edgesmooth:rangeSigmaUnits, and a range
%   scale so far above the guide's whole span of values that even its
%   largest step takes less than 1% of the weight across it,
%   edgesmooth:rangeSigmaKeepsNoEdge). All channels are smoothed in one pass with
%   weights formed once from the guide, and the result is converted back to
%   the class of IMG (integer classes rounded to the nearest value and
%   saturated; logical true above 0.5, with the warning
%   edgesmooth:logicalImage).
%
%   An M x N x C x F array is a stack of F frames (video, a series): each
%   frame is smoothed under its own guide (its frame of an M x N x K x F
%   'Reference', or one M x N x K reference for every frame), all in one
%   call on its threads, several small frames at once; the scales are
%   chosen once for the stack from a sample of up to four frames, and each
%   frame comes out as a call on it alone with those scales would give it.
%   An M x N x K array is one image of K channels under a joint guide,
%   whatever K is: a grey stack must be given as M x N x 1 x F (reshape);
%   K above 4 without a reference draws the warning
%   edgesmooth:framesAsChannels, which says so.
%
%   Missing pixels ('Missing' 'fill' or 'inpaint') are filled by
%   normalised filtering: each channel, its missing pixels taken as 0, and a
%   confidence (1 where the pixel is present, 0 where it is missing) are
%   filtered with the same weights and divided, so a missing pixel takes the
%   average of the present pixels the filter reaches; a pixel missing in one
%   channel is missing in all. The guide at its own missing pixels is first
%   filled the same way and then takes the side of an edge most pixels
%   around it lie on, so that the edges hold through holes. A run of
%   missing pixels reaching beyond the filter's reach (confidence below
%   0.5, as in a hole wider than the spatial scale) is filled whole from the
%   present pixels around it by a thin plate (the biharmonic equation, held
%   within the present values). Where an image has no present pixel the
%   result is NaN, or for an integer IMG its value as it was, with the
%   warning edgesmooth:unfilled. Without a missing pixel 'fill' gives the
%   same result as 'propagate'. 'auto' then estimates the noise and the
%   scales away from missing pixels.
%
%   Ctrl-C during a call waits for the module to finish, which cannot be
%   interrupted; the result is then discarded and nothing is assigned.
%
%   Values that would leave no image are refused (edgesmooth:invalidOption,
%   the message says the limit): a ratio 'SpatialSigma' / 'RangeSigma', or
%   that ratio times the reference's range of values (summed over the
%   channels of a joint guide), that is not finite;
%   a first iteration scale 2^(Iterations-1) * sqrt(3) * SpatialSigma that
%   is not finite; a 'GuideSigma' so small that its Gaussian kernel has no
%   value. Errors have identifiers: edgesmooth:invalidImage,
%   edgesmooth:invalidOption, edgesmooth:missingImageFunctions,
%   edgesmooth:outOfMemory.
%
%   The whole call is done by the front end's own compiled module (in its
%   private folder): it reads IMG and the reference in their classes,
%   estimates the noise, chooses the scales, makes and smooths the guide
%   maps and filters, on the call's threads. With 'GuideSmoothing' 'host' it
%   gives for one channel exactly the bits of EDGESMOOTH_SINGLE ('Order' 1)
%   and EDGESMOOTH_TRIPLE ('Order' 3) and, like them, needs FSPECIAL and
%   IMFILTER: the Image Processing Toolbox in MATLAB, the image package in
%   Octave. With its default 'internal' it needs neither.
%
%   Example (a synthetic picture, so it runs in MATLAB and Octave alike):
%     [c, r] = meshgrid (1:160, 1:120);
%     clean = 0.2 + 0.5 * (hypot (r - 60, c - 70) < 40) + 0.2 * (c > 120);
%     noisy = uint8 (255 * (clean + 0.08 * randn (size (clean))));
%     [out, rs, ss] = edgesmooth (noisy);          % both scales 'auto'
%     imshow ([noisy, out]);
%     title (sprintf ('noisy | edgesmooth, SpatialSigma %.3g, RangeSigma %.3g', ss, rs));
%
%   See also EDGESMOOTH_SCALES, EDGESMOOTH_SINGLE, EDGESMOOTH_TRIPLE; in
%   MATLAB's Image Processing Toolbox IMGUIDEDFILTER and IMBILATFILT; in
%   Octave's image package IMSMOOTH.

% Copyright (c) 2026, The edgesmooth authors. BSD 3-Clause License.

% The M-code reads the option names (unique starts, any case, structures,
% string scalars) and does what only the host can: its thread count, the
% warnings and errors it raises under edgesmooth's name. The front end's
% module checks the image and every value, refuses what leaves no image,
% words the warnings, and does the whole call.
if (nargin < 1)
  error ('edgesmooth:invalidImage', 'edgesmooth: an image is required: OUT = edgesmooth(IMG, Name, Value, ...).');
end
[options, verbose] = parse_options (varargin);
if (~isfield (options, 'Threads'))
  options.Threads = default_threads ();
end
if (nargout > 1 || verbose)
  [out, warnings, rangeSigma, spatialSigma, noise, stages] = smooth_image (img, options);
else
  [out, warnings] = smooth_image (img, options);
end
for line = regexp (warnings, '[^\n]+', 'match')
  [id, message] = strtok (line{1}, ' ');
  warning (id, '%s', message(2:end));
end
if (verbose && ~isempty (rangeSigma))
  report (options, size (img, 3), rangeSigma, spatialSigma, noise, stages);
end
if (isempty (out))
  % No iteration: the image is its own result.
  out = img;
end
end

function [options, verbose] = parse_options (args)
% The options given, under their full names, with their values as given
% (a string scalar as char), for the module to read and check; 'Verbose'
% is the M-code's own.
names = {'SpatialSigma'; 'RangeSigma'; 'Strength'; 'NoiseSigma'; 'Order'; 'Taps'; 'Threshold'; 'GuideSigma'; 'Iterations'; ...
         'Reference'; 'ColourGuide'; 'GuideSmoothing'; 'Missing'; 'Mask'; 'Threads'; 'Verbose'};
options = struct ();
verbose = false;
pairs = expand_structures (args);
for k = 1:2:numel (pairs)
  name = option_name (pairs{k}, k, names);
  if (k == numel (pairs))
    error ('edgesmooth:invalidOption', ...
           'edgesmooth: options come in Name, Value pairs; ''%s'' has no value.', name);
  end
  value = pairs{k + 1};
  if (isstring (value) && isscalar (value) && ~ismissing (value))
    value = char (value);
  end
  if (strcmp (name, 'Mask') && issparse (value))
    % The module reads a mask as a plane, which a sparse array does not store.
    value = full (value);
  end
  if (strcmp (name, 'Verbose'))
    requirement = 'true or false (1 or 0, ''on'' or ''off'')';
    if (is_text (value))
      check_option (any (strcmpi (value, {'on', 'off'})), name, requirement);
      value = strcmpi (value, 'on');
    end
    check_option ((islogical (value) || isnumeric (value)) && isscalar (value) && isreal (value) ...
                  && ~isnan (value), name, requirement);
    verbose = logical (value);
  else
    options.(name) = value;
  end
end
end

function pairs = expand_structures (args)
% A scalar structure where a name is due stands for its fields and values,
% in field order, as inputParser reads one.
pairs = {};
k = 1;
while (k <= numel (args))
  if (isstruct (args{k}) && isscalar (args{k}))
    fields = fieldnames (args{k});
    for f = 1:numel (fields)
      pairs(end + 1:end + 2) = {fields{f}, args{k}.(fields{f})}; %#ok<AGROW>
    end
    k = k + 1;
  else
    last = min (k + 1, numel (args));
    pairs(end + 1:end + last - k + 1) = args(k:last); %#ok<AGROW>
    k = k + 2;
  end
end
end

function name = option_name (given, position, names)
if (isstring (given) && isscalar (given) && ~ismissing (given))
  given = char (given);
end
if (~ischar (given) || ndims (given) > 2 || size (given, 1) ~= 1 || isempty (given))
  hint = '';
  if (isnumeric (given) || islogical (given))
    % A value where a name is due: a call written positionally.
    hint = [' The options are name-value pairs, e.g. edgesmooth (IMG, ''SpatialSigma'', 3, ' ...
            '''RangeSigma'', 0.1).'];
  end
  error ('edgesmooth:invalidOption', ...
         ['edgesmooth: an option name must be nonempty text on one line (a char row vector or a string ' ...
          'scalar); name %d of the options is %s.%s'], (position + 1) / 2, describe_array (given), hint);
end
% The spelling MATLAB's own functions use stands for the same option.
aliases = {'ColorGuide', 'ColourGuide'};
spellings = [names; aliases(:, 1)];
meanings = [names; aliases(:, 2)];
exact = find (strcmpi (given, spellings));
if (numel (exact) == 1)
  name = meanings{exact};
  return;
end
match = find (strncmpi (given, spellings, numel (given)));
if (~isempty (match) && all (strcmp (meanings(match), meanings{match(1)})))
  match = match(1);
end
if (numel (match) == 1)
  name = meanings{match};
elseif (isempty (match))
  error ('edgesmooth:invalidOption', 'edgesmooth: unknown option ''%s''%s; the options are %s.', ...
         given, name_hint (given, spellings, meanings), strjoin (names', ', '));
else
  starts = unique (meanings(match), 'stable')';
  error ('edgesmooth:invalidOption', 'edgesmooth: option ''%s'' is ambiguous: it starts %s and %s.', ...
         given, strjoin (starts(1:end - 1), ', '), starts{end});
end
end

function hint = name_hint (given, spellings, meanings)
% The options of the Image Processing Toolbox's filters that have a
% counterpart here, with how a value converts; else the closest spelling,
% where a slip of the keys (about one in four letters) explains the
% difference.
others = {'DegreeOfSmoothing', ['imbilatfilt''s DegreeOfSmoothing is a variance, about RangeSigma^2: ' ...
                                 'use ''RangeSigma'', sqrt(value)']
          'NeighborhoodSize', ['a window''s width; the Gaussian imbilatfilt fits in it has a spatial ' ...
                                'sigma of about (width - 1) / 4: use ''SpatialSigma'', (value - 1) / 4']
          'NumberOfIterations', 'use ''Iterations'''};
known = find (strcmpi (given, others(:, 1)));
if (~isempty (known))
  hint = ['; ' others{known, 2}];
  return;
end
distances = cellfun (@(name) edit_distance (lower (given), lower (name)), spellings);
closest = unique (meanings(distances == min (distances)), 'stable');
hint = '';
if (min (distances) <= max (1, floor (numel (given) / 4)))
  hint = sprintf (' (did you mean ''%s''?)', strjoin (closest', ''' or '''));
end
end

function d = edit_distance (a, b)
% Insertions, deletions, substitutions and swaps of neighbours, each one
% step (the optimal string alignment distance).
n = numel (a);
m = numel (b);
D = zeros (n + 1, m + 1);
D(:, 1) = 0:n;
D(1, :) = 0:m;
for i = 1:n
  for j = 1:m
    D(i + 1, j + 1) = min ([D(i, j + 1) + 1, D(i + 1, j) + 1, D(i, j) + (a(i) ~= b(j))]);
    if (i > 1 && j > 1 && a(i) == b(j - 1) && a(i - 1) == b(j))
      D(i + 1, j + 1) = min (D(i + 1, j + 1), D(i - 1, j - 1) + 1);
    end
  end
end
d = D(n + 1, m + 1);
end

function ok = is_text (value)
ok = (ischar (value) && size (value, 1) == 1) || (isstring (value) && isscalar (value));
end

function check_option (ok, name, requirement)
if (~ok)
  error ('edgesmooth:invalidOption', 'edgesmooth: ''%s'' must be %s.', name, requirement);
end
end

function text = describe_array (img)
if (issparse (img))
  text = sprintf ('a sparse %s array', class (img));
elseif ((isnumeric (img) || islogical (img)) && ~isreal (img))
  text = sprintf ('a complex %s array', class (img));
else
  dims = sprintf ('%dx', size (img));
  text = sprintf ('a %s %s array', dims(1:end - 1), class (img));
end
end

function report (options, channels, rangeSigma, spatialSigma, noise, stages)
% The noise estimate, the scales of each group of channels that share a
% guide, and the module's stages: [workers, seconds of the measures, the
% scales, the maps, the passes, the whole, candidates evaluated, whether
% none beat the noisy image].
given = isfield (options, 'NoiseSigma') && ~ischar (options.NoiseSigma);
if (~isempty (noise) && numel (noise) == channels && ~given)
  fprintf ('edgesmooth: noise estimate%s (the flattest 8 x 8 blocks of each channel)\n', sprintf (' %.4g', noise));
elseif (numel (noise) == channels)
  fprintf ('edgesmooth: noise given%s\n', sprintf (' %.4g', noise));
elseif (~isempty (noise))
  fprintf ('edgesmooth: noise model [a b] of each channel (variance a*x + b)%s\n', sprintf (' [%.4g %.4g]', noise.'));
end
how = {'given', 'chosen'};
chosen = @(name) 1 + ~(isfield (options, name) && ~ischar (options.(name)));
for k = 1:numel (rangeSigma)
  where = '';
  if (numel (rangeSigma) > 1)
    where = sprintf ('channel %d: ', k);
  end
  fprintf ('edgesmooth: %sSpatialSigma %.4g (%s), RangeSigma %.4g (%s)\n', where, spatialSigma, ...
           how{chosen('SpatialSigma')}, rangeSigma(k), how{chosen('RangeSigma')});
end
if (stages(7) > 0)
  fprintf ('edgesmooth: the risk estimate evaluated %d candidates', stages(7));
  if (stages(8))
    fprintf ('; none beat the noisy image, so the mildest was taken');
  end
  fprintf ('\n');
end
fprintf (['edgesmooth: %d thread(s); in the module: measures %.1f ms, scales %.1f ms, guide maps %.1f ms, ' ...
          'passes %.1f ms, whole %.1f ms\n'], stages(1), 1000 * stages(2:6));
end

function n = default_threads ()
% One thread per core the host offers; a parfor worker is one of many
% processes already sharing the cores, so it smooths on its own thread.
if (exist ('OCTAVE_VERSION', 'builtin'))
  n = nproc ();
else
  n = maxNumCompThreads ();
  if (exist ('getCurrentTask') && ~isempty (getCurrentTask ()))
    n = 1;
  end
end
n = max (double (n), 1);
end

function varargout = smooth_image (img, options)
% The whole smoothing in one call of the front end's module: it reads IMG
% and the reference in their own classes, scaled to [0, 1] as im2double
% does (the other integer classes by the range of their class, lowest value
% 0, highest 1, int64 centred on 0), estimates the noise and chooses the
% scales left to 'auto', makes and smooths the guide maps, filters, and
% writes the result in the class of IMG (integer classes rounded to the
% nearest value and saturated, logical true above 0.5). Without an
% iteration it only chooses the scales, where they are asked for.
try
  [varargout{1:nargout}] = edgesmooth_mex (img, options);
catch err
  % The hosts' own out-of-memory errors and the module's come back under one
  % identifier; the MATLAB names are from its documentation (untested here).
  % Octave's mex layer says only "failed to allocate N bytes", with none.
  if (any (strcmp (err.identifier, {'Octave:bad-alloc', 'MATLAB:nomem', 'MATLAB:array:SizeLimitExceeded', ...
                                     'MATLAB:pmaxsize', 'edgesmooth:outOfMemory'})) ...
      || ~isempty (strfind (lower (err.message), 'out of memory')) ...
      || ~isempty (regexp (err.message, 'failed to allocate \d+ bytes', 'once')))
    error ('edgesmooth:outOfMemory', '%s', out_of_memory (img, options, err.message));
  elseif (strncmp (err.identifier, 'edgesmooth:', 11))
    % Octave puts the module's name before its messages: the caller called
    % edgesmooth.
    error (err.identifier, '%s', regexprep (err.message, '^edgesmooth_mex: ', ''));
  end
  rethrow (err);
end
end

function text = out_of_memory (img, options, message)
% What a call takes: its result in the class of IMG, and the module's own
% planes of doubles for a frame, about two guide maps per lag of the order
% and a working image per channel.
bytes = 1;
switch (class (img))
  case {'double', 'int64', 'uint64'}
    bytes = 8;
  case {'single', 'int32', 'uint32'}
    bytes = 4;
  case {'int16', 'uint16'}
    bytes = 2;
end
lags = 1 + 2 * (isfield (options, 'Order') && isequal (options.Order, 3));
result = numel (img) * bytes;
planes = (2 * lags + size (img, 3)) * size (img, 1) * size (img, 2) * 8;
text = sprintf (['edgesmooth: out of memory smoothing a %s %s image, which takes about %s: its result %s and ' ...
                 'the module''s planes %s (%s).'], regexprep (sprintf ('%dx', size (img)), 'x$', ''), class (img), ...
                in_units (result + planes), in_units (result), in_units (planes), message);
end

function text = in_units (bytes)
units = {'bytes', 'KiB', 'MiB', 'GiB', 'TiB'};
k = min (max (floor (log2 (max (bytes, 1)) / 10), 0), numel (units) - 1);
text = sprintf ('%.3g %s', bytes / 1024 ^ k, units{k + 1});
end


%!shared grey, rgb
%! [c, r] = meshgrid (1:40, 1:32);
%! grey = 0.2 + 0.5 * (c > 20) + 0.2 * (r > 16) + 0.04 * sin (0.7 * c .* r);
%! rgb = uint8 (255 * cat (3, grey, 1 - grey, grey .^ 2));

## A grey double image with the host's guide smoothing is the public
## modules' call; with the module's own, within 1e-12 of it.
%!assert (isequal (edgesmooth (grey, 'SpatialSigma', 6, 'RangeSigma', 0.2, 'GuideSmoothing', 'host'), edgesmooth_single (grey, 6, 0.2, 0, 0.5, 3)))
%!assert (isequal (edgesmooth (grey, 'spatialSIGMA', 3, 'RangeSigma', 0.1, 'Threshold', 0.01, ...
%!                             'GuideSigma', 1, 'Iterations', 2, 'GuideSm', 'host'),
%!                 edgesmooth_single (grey, 3, 0.1, 0.01, 1, 2)))
%!assert (isequal (edgesmooth (grey, 'Order', 3, 'SpatialSigma', 6, 'RangeSigma', 0.2, 'GuideSmoothing', 'host'),
%!                 edgesmooth_triple (grey, 6, 0.2, 0, 0.5, 3, grey, [-0.6 -0.25 -0.1])))
%!assert (edgesmooth (grey, 'SpatialSigma', 6, 'RangeSigma', 0.2), edgesmooth_single (grey, 6, 0.2, 0, 0.5, 3), 1e-12)
%!assert (edgesmooth (grey, 'Order', 3, 'SpatialSigma', 6, 'RangeSigma', 0.2, 'GuideSigma', 2),
%!        edgesmooth_triple (grey, 6, 0.2, 0, 2, 3, grey, [-0.6 -0.25 -0.1]), 1e-12)
## Tap 1 alone is the first-order filter.
%!assert (isequal (edgesmooth (grey, 'Order', 3, 'Taps', [-1; 0; 0]), edgesmooth (grey)))
%!test
%! ## One channel through the front end's module with the host's guide
%! ## smoothing is the public module's result, bit for bit, for every
%! ## thread count.
%! r = 0.3 + 0.4 * (grey > 0.5);
%! for threads = [1 2 3 7]
%!   for order = [1 3]
%!     args = {grey, "SpatialSigma", 6, "RangeSigma", 0.2, "Threads", threads, "Order", order, "GuideSmoothing", "host"};
%!     if (order == 1)
%!       public = @(varargin) edgesmooth_single (varargin{:});
%!     else
%!       public = @(varargin) edgesmooth_triple (varargin{:}, [-0.6 -0.25 -0.1]);
%!     endif
%!     assert (isequal (edgesmooth (args{:}), public (grey, 6, 0.2, 0, 0.5, 3, grey)), "T %d, order %d", threads, order);
%!     assert (isequal (edgesmooth (args{:}, "Reference", r), public (grey, 6, 0.2, 0, 0.5, 3, r)), ...
%!             "T %d, order %d, reference", threads, order);
%!   endfor
%! endfor
## 511 iterations are still a weighted average.
%!assert (all (abs (edgesmooth (grey, 'Iterations', 511, 'RangeSigma', 0.2)(:) - 0.6) < 0.5))

%!test
%! ## 'auto': the scales it reports are those it smoothed with; a given
%! ## scale stays as given; 'Strength' multiplies the range scale chosen.
%! [out, rs, ss, noise] = edgesmooth (grey);
%! assert (isscalar (rs) && isscalar (ss) && isscalar (noise));
%! assert (isequal (out, edgesmooth (grey, 'SpatialSigma', ss, 'RangeSigma', rs)));
%! [~, rs1, ss1] = edgesmooth (grey, 'SpatialSigma', 3);
%! assert (ss1, 3);
%! [~, rs2, ss2] = edgesmooth (grey, 'RangeSigma', 0.3);
%! assert (rs2, 0.3);
%! [~, rs3, ss3] = edgesmooth (grey, 'Strength', 2);
%! assert (ss3 == ss && rs3 == 2 * rs);
%! ## 'Iterations' 0 returns the image and still the scales of a call.
%! [same, rs4, ss4] = edgesmooth (grey, 'Iterations', 0);
%! assert (isequal (same, grey) && rs4 == rs && ss4 == ss);
%! ## The noise of a flat picture: its deviation, within a few per cent;
%! ## the mildest scales for a clean one, which it leaves as it was.
%! randn ("state", 3);
%! [~, ~, ~, noise] = edgesmooth (0.5 + 0.1 * randn (256));
%! assert (abs (noise / 0.1 - 1) < 0.05);
%! clean = double (grey > 0.5);
%! assert (max (abs (edgesmooth (clean)(:) - clean(:))) < 1e-6);
%! ## 'Verbose' reports the noise, the scales and the module's stages.
%! text = evalc ("edgesmooth (grey, 'Verbose', true);");
%! assert (! isempty (regexp (text, '^edgesmooth: noise estimate [0-9.e-]+ \(the flattest 8 x 8 blocks of each channel\)$', "lineanchors")));
%! assert (! isempty (regexp (text, '^edgesmooth: SpatialSigma [0-9.e+-]+ \(chosen\), RangeSigma [0-9.e+-]+ \(chosen\)$', "lineanchors")));
%! assert (! isempty (regexp (text, '^edgesmooth: [0-9]+ thread\(s\); in the module: measures', "lineanchors")));
%! ## With 'each' and a reference of several channels, a range scale per
%! ## channel comes back and can be passed back in.
%! x = double (rgb) / 255;
%! [out, rs, ss] = edgesmooth (x, "ColourGuide", "each");
%! assert (size (rs), [1 3]);
%! assert (isequal (edgesmooth (x, "ColourGuide", "each", "SpatialSigma", ss, "RangeSigma", rs), out));
%! rs(2) = 2 * rs(2);
%! channel2 = edgesmooth (x(:, :, 2), "SpatialSigma", ss, "RangeSigma", rs(2));
%! assert (isequal (edgesmooth (x, "ColourGuide", "each", "SpatialSigma", ss, "RangeSigma", rs)(:, :, 2), channel2));

%!test
%! ## 'luminance': each channel of an RGB image is smoothed with the one
%! ## luminance reference, as the public modules smooth it (with the host's
%! ## guide smoothing), whatever the thread count; 'each': every channel
%! ## with itself as its reference.
%! x = double (rgb) / 255;
%! luminance = 0.2989 * x(:, :, 1) + 0.5870 * x(:, :, 2) + 0.1140 * x(:, :, 3);
%! public = {@(c, r) edgesmooth_single (c, 6, 0.2, 0, 0.5, 3, r), [], ...
%!           @(c, r) edgesmooth_triple (c, 6, 0.2, 0, 0.5, 3, r, [-0.6 -0.25 -0.1])};
%! for order = [1 3]
%!   by_luminance = by_itself = zeros (size (x));
%!   for k = 1:3
%!     by_luminance(:, :, k) = public{order} (x(:, :, k), luminance);
%!     by_itself(:, :, k) = public{order} (x(:, :, k), x(:, :, k));
%!   endfor
%!   assert (isequal (edgesmooth (rgb, "Reference", rgb, "ColourGuide", "lum", "SpatialSigma", 6, "RangeSigma", 0.2, "Order", order,
%!                                "GuideSmoothing", "host"),
%!                    uint8 (255 * by_luminance)));
%!   for threads = [1 2 3 7]
%!     args = {"SpatialSigma", 6, "RangeSigma", 0.2, "Order", order, "Threads", threads, "GuideSmoothing", "host"};
%!     out = edgesmooth (rgb, "ColourGuide", "luminance", args{:});
%!     assert (class (out), "uint8");
%!     assert (size (out), size (rgb));
%!     assert (isequal (out, uint8 (255 * by_luminance)), "luminance, order %d, T %d", order, threads);
%!     assert (isequal (edgesmooth (x, "ColourGuide", "each", args{:}), by_itself), "each, order %d, T %d", order, threads);
%!   endfor
%! endfor
%! ## Other channel counts share the mean of their channels.
%! two = cat (3, grey, 1 - grey);
%! given = {"SpatialSigma", 6, "RangeSigma", 0.3};
%! assert (isequal (edgesmooth (two, "ColourGuide", "luminance", given{:})(:, :, 2),
%!                  edgesmooth (1 - grey, "Reference", mean (two, 3), given{:})));
%! ## 'each' is every channel smoothed alone, with its range scale.
%! out = edgesmooth (two, "ColourGuide", "each", "SpatialSigma", 6, "RangeSigma", [0.2 0.3]);
%! assert (isequal (out, cat (3, edgesmooth (grey, "SpatialSigma", 6, "RangeSigma", 0.2),
%!                            edgesmooth (1 - grey, "SpatialSigma", 6, "RangeSigma", 0.3))));

%!test
%! ## The joint guide: the same bits for every thread count; a reference of
%! ## other channel counts gives what the matching channel counts give.
%! x = double (rgb) / 255;
%! for order = [1 3]
%!   want = edgesmooth (x, "SpatialSigma", 6, "RangeSigma", 0.4, "Order", order, "Threads", 1);
%!   for threads = [2 3 7]
%!     assert (isequal (edgesmooth (x, "SpatialSigma", 6, "RangeSigma", 0.4, "Order", order, "Threads", threads), want));
%!   endfor
%!   assert (isequal (edgesmooth (rgb, "SpatialSigma", 6, "RangeSigma", 0.4, "Order", order), uint8 (255 * want)));
%!   assert (isequal (edgesmooth (x(:, :, 2), "Reference", rgb, "SpatialSigma", 6, "RangeSigma", 0.4, "Order", order), want(:, :, 2)));
%!   four = cat (3, x, 1 - grey);
%!   got = edgesmooth (four, "Reference", x(:, :, 1:2), "SpatialSigma", 6, "RangeSigma", 0.4, "Order", order);
%!   assert (isequal (got(:, :, [1 2]), edgesmooth (x(:, :, 1:2), "SpatialSigma", 6, "RangeSigma", 0.4, "Order", order)));
%!   assert (isequal (got(:, :, [3 4]), edgesmooth (four(:, :, 3:4), "Reference", x(:, :, 1:2), "SpatialSigma", 6, "RangeSigma", 0.4, "Order", order)));
%! endfor

%!test
%! ## Red beside a green of the same luminance, with noise: the joint guide
%! ## (the default) keeps the edge that the luminance has not.
%! green = (0.2989 * 0.85 + 0.5870 * 0.19 - 0.2989 * 0.19) / 0.5870;
%! clean = cat (3, [0.85 * ones(128, 64), 0.19 * ones(128, 64)],
%!                 [0.19 * ones(128, 64), green * ones(128, 64)], 0.19 * ones (128, 128));
%! randn ("state", 16);
%! noisy = clean + 0.05 * randn (size (clean));
%! psnr = @(y) 10 * log10 (1 / mean ((y(:) - clean(:)) .^ 2));
%! step = @(y) mean (y(:, 64, 1)) - mean (y(:, 65, 1));
%! [joint, rs, ss] = edgesmooth (noisy);
%! luminance = edgesmooth (noisy, "ColourGuide", "luminance", "SpatialSigma", ss, "RangeSigma", rs);
%! ## Measured: noisy 26.0 dB, joint 42.4 dB (the step 0.595 of 0.66), luminance
%! ## with the same scales 26.6 dB (the step 0.04).
%! assert (psnr (joint) > psnr (noisy) + 8);
%! assert (step (joint) > 0.5 && step (luminance) < 0.3);
%! assert (psnr (luminance) < psnr (joint) - 2.5);

%!test
%! ## Every class comes back as itself: the image package's conversions where
%! ## it has them, the class range for the other integer classes, int64
%! ## centred on 0 (v / 2^64), so that its small values stay apart.
%! warning ("off", "edgesmooth:logicalImage", "local");
%! byrange = @(cls) {@(x) cast (x * (double (intmax (cls)) - double (intmin (cls))) + double (intmin (cls)), cls), ...
%!                   @(v) (double (v) - double (intmin (cls))) / (double (intmax (cls)) - double (intmin (cls)))};
%! cases = {"double", @(x) x,   @(v) v
%!          "single", @im2single, @double
%!          "logical", @(x) x > 0.5, @double
%!          "uint8",  @im2uint8,  @im2double
%!          "uint16", @im2uint16, @im2double
%!          "int16",  @im2int16,  @im2double
%!          "int64",  @(x) int64 (x * 2^64), @(v) double (v) / 2^64};
%! for cls = {"int8", "uint32", "int32", "uint64"}
%!   cases(end + 1, :) = [cls, byrange(cls{1})];
%! endfor
%! for k = 1:rows (cases)
%!   [cls, back, unit] = cases{k, :};
%!   img = back (grey - 0.5 * strcmp (cls, "int64"));
%!   assert (class (img), cls);
%!   out = edgesmooth (img);
%!   assert (class (out), cls);
%!   assert (isequal (out, back (edgesmooth (unit (img)))), cls);
%!   assert (isequal (edgesmooth (img, 'Iterations', 0), img), cls);
%!   assert (isequal (edgesmooth (img(:, [], :)), img(:, [], :)), cls);
%!   if (! any (strcmp (cls, {"double", "single", "logical"})))
%!     ## The ends of the class survive: rounded and saturated, never wrapped.
%!     for v = [intmin(cls), intmax(cls)]
%!       assert (isequal (edgesmooth (repmat (v, 5, 6)), repmat (v, 5, 6)), cls);
%!     endfor
%!   endif
%! endfor

%!test
%! ## Option habits: unique starts in any case, string scalars, structures.
%! want = edgesmooth (grey, 'SpatialSigma', 3, 'RangeSigma', 0.1, 'Iterations', 2);
%! assert (isequal (edgesmooth (grey, 'spat', 3, 'RA', 0.1, 'it', 2), want));
%! assert (isequal (edgesmooth (grey, "SpatialSigma", 3, "RangeSigma", 0.1, "Iterations", 2), want));
%! if (exist ("string"))   # MATLAB's string scalars; Octave 7 has none
%!   assert (isequal (edgesmooth (grey, string ("Spatial"), 3, "Range", 0.1, "Iter", 2), want));
%! endif
%! assert (isequal (edgesmooth (grey, struct ("SpatialSigma", 3, "RangeSigma", 0.1, "Iterations", 2)), want));
%! assert (isequal (edgesmooth (grey, struct ("spatial", 3, "RangeSigma", 5), "Iter", 2, "range", 0.1), want));
%! ## Values in any case, and unique starts of them, as names are.
%! x = double (rgb) / 255;
%! x(2, 3, :) = NaN;
%! values = {"ColourGuide", "JOINT", "joint"; "ColourGuide", "Lum", "luminance"; "ColourGuide", "EACH", "each"
%!           "Missing", "Fill", "fill"; "Missing", "PROP", "propagate"; "Missing", "Inp", "inpaint"
%!           "GuideSmoothing", "Internal", "internal"
%!           "SpatialSigma", "AUTO", "auto"; "RangeSigma", "Auto", "auto"};
%! for k = 1:rows (values)
%!   [name, given, value] = values{k, :};
%!   assert (isequaln (edgesmooth (x, name, given), edgesmooth (x, name, value)), "%s %s", name, given);
%! endfor
%! assert (isequal (edgesmooth (grey, "SpatialSigma", 3, "RangeSigma", 0.1, "GuideSmoothing", "HOST"),
%!                  edgesmooth (grey, "SpatialSigma", 3, "RangeSigma", 0.1, "GuideSmoothing", "host")));

%!test
%! ## Images far outside [0, 1] and logical images warn instead of passing unchanged.
%! warning ("error", "edgesmooth:outOfRange", "local");
%! warning ("error", "edgesmooth:logicalImage", "local");
%! warning ("error", "edgesmooth:rangeSigmaKeepsNoEdge", "local");
%! warning ("error", "edgesmooth:framesAsChannels", "local");
%! stack = repmat (grey, [1 1 5]);
%! cases = {{255 * grey},       "edgesmooth:outOfRange",   "holds values from 40.8004 to 239.7, far outside [0, 1]"
%!          {single(-2 * grey)}, "edgesmooth:outOfRange", "scale it to [0, 1]"
%!          {grey > 0.5},       "edgesmooth:logicalImage", "thresholded back to logical"
%!          {grey, "Strength", 1e6}, "edgesmooth:rangeSigmaKeepsNoEdge", "keeps no edge: the guide's values span 0.779997, and even a step that large takes less than 1% of the weight across it"
%!          {0.01 * grey, "RangeSigma", 2, "Iterations", 1}, "edgesmooth:rangeSigmaKeepsNoEdge", "the range scale 2 keeps no edge"
%!          {stack},            "edgesmooth:framesAsChannels", "IMG is 32 x 40 x 5, taken as one image of 5 channels under one guide; a stack of 5 grey frames is given as reshape(IMG, 32, 40, 1, 5)."
%!          {grey},             "",                        ""
%!          {2 * grey},         "",                        ""
%!          {grey, "RangeSigma", 1}, "",                   ""
%!          {grey, "Strength", 1e3}, "",                   ""
%!          {ones(32, 40), "Strength", 1e6}, "",          ""
%!          {grey, "RangeSigma", 2}, "",                   ""
%!          {stack, "Reference", grey}, "",                ""
%!          {reshape(stack, 32, 40, 1, 5)}, "",            ""};
%! for k = 1:rows (cases)
%!   [args, id, text] = cases{k, :};
%!   try
%!     edgesmooth (args{:});
%!     err = struct ("identifier", "", "message", "");
%!   catch err
%!   end_try_catch
%!   assert (strcmp (err.identifier, id), "case %d: %s", k, err.identifier);
%!   assert (isempty (id) || ! isempty (strfind (err.message, text)), "case %d: %s", k, err.message);
%! endfor

%!test
%! ## 'NoiseSigma' replaces the estimate: given the estimate's own value it
%! ## is the estimate's call, bit for bit; one value is every channel's.
%! randn ("state", 5);
%! noisy = grey + 0.05 * randn (size (grey));
%! [out, rs, ss, noise] = edgesmooth (noisy);
%! [out2, rs2, ss2, noise2] = edgesmooth (noisy, "NoiseSigma", noise);
%! assert (isequal ({out, rs, ss, noise}, {out2, rs2, ss2, noise2}));
%! bytes = uint8 (255 * cat (3, noisy, 1 - noisy, noisy .^ 2));
%! [out, rs, ss, noise] = edgesmooth (bytes);
%! assert (size (noise), [1 3]);
%! assert (isequal ({out, rs, ss, noise}, nthargout (1:4, @edgesmooth, bytes, "NoiseSigma", noise)));
%! assert (isequal (nthargout (1:4, @edgesmooth, bytes, "NoiseSigma", 0.02),
%!                  nthargout (1:4, @edgesmooth, bytes, "NoiseSigma", [0.02 0.02 0.02])));
%! ## A model with a > 0: smoothed stabilised; the model comes back, one
%! ## row per channel, and with the scales gives the same result, on any
%! ## thread count. [a b] is every channel's; a 1 x 2 row of two channels
%! ## is a deviation each.
%! [out, rs, ss, model] = edgesmooth (bytes, "NoiseSigma", [0.01 1e-4], "Threads", 1);
%! assert (model, repmat ([0.01 1e-4], 3, 1));
%! assert (isequal (out, edgesmooth (bytes, "NoiseSigma", model, "SpatialSigma", ss, "RangeSigma", rs)));
%! assert (isequal ({out, rs, ss}, nthargout (1:3, @edgesmooth, bytes, "NoiseSigma", model, "Threads", 4)));
%! [~, ~, scales] = edgesmooth_scales (bytes, "NoiseSigma", model);
%! assert (isequal (scales, model));
%! [~, ~, ~, two] = edgesmooth (bytes(:, :, 1:2), "NoiseSigma", [0.03 0.04]);
%! assert (two, [0.03 0.04]);
%! ## Both scales given: the noise is neither measured nor returned, unless given.
%! [~, ~, ~, none] = edgesmooth (noisy, "SpatialSigma", 3, "RangeSigma", 0.1);
%! assert (isempty (none));
%! [~, ~, ~, given] = edgesmooth (noisy, "SpatialSigma", 3, "RangeSigma", 0.1, "NoiseSigma", 0.05);
%! assert (given, 0.05);

%!test
%! ## A call that finds no noise says so: a flat picture and a noiseless
%! ## piecewise-flat uint8 one come back (as good as) unchanged, with the warning; a
%! ## noisy one and a noise given draw none.
%! warning ("error", "edgesmooth:noNoiseFound", "local");
%! [c, r] = meshgrid (1:96, 1:80);
%! flat = uint8 (255 * (0.3 + 0.4 * (c > 48) + 0.2 * (r > 40)));
%! for img = {0.4 * ones(64, 64), flat}
%!   try
%!     edgesmooth (img{1});
%!     err = struct ("identifier", "", "message", "");
%!   catch err
%!   end_try_catch
%!   assert (err.identifier, "edgesmooth:noNoiseFound");
%!   assert (! isempty (strfind (err.message, "found no noise in IMG")));
%!   warning ("off", "edgesmooth:noNoiseFound", "local");
%!   out = edgesmooth (img{1});
%!   assert (class (out), class (img{1}));
%!   assert (max (abs (double (out(:)) - double (img{1}(:)))) < 1e-12);
%!   warning ("error", "edgesmooth:noNoiseFound", "local");
%! endfor
%! randn ("state", 6);
%! edgesmooth (grey + 0.05 * randn (size (grey)));
%! edgesmooth (flat, "NoiseSigma", 0.02);

%!test
%! ## Refused calls: identifier and message; the limits are said.
%! bad = {{},                                       "invalidImage",  "an image is required"
%!        {"text"},                                 "invalidImage",  "IMG must be a real, full M x N, M x N x C or M x N x C x F (F frames) array of a numeric class or logical; it is a 1x4 char array."
%!        {complex(grey, grey)},                    "invalidImage",  "it is a complex double array"
%!        {sparse(grey)},                           "invalidImage",  "it is a sparse double array"
%!        {rand(4, 4, 3, 2, 2)},                    "invalidImage",  "it is a 4x4x3x2x2 double array"
%!        {1e300 * grey},                           "invalidImage",  "beyond 2^500 (about 3.3e150), where 'auto' cannot measure"
%!        {{grey}},                                 "invalidImage",  "it is a 1x1 cell array"
%!        {grey, "Sigma", 2},                       "invalidOption", "unknown option 'Sigma'; the options are SpatialSigma, RangeSigma, Strength, NoiseSigma, Order, Taps, Threshold, GuideSigma, Iterations, Reference, ColourGuide, GuideSmoothing, Missing, Mask, Threads, Verbose."
%!        {grey, "SpacialSigma", 2},                "invalidOption", "unknown option 'SpacialSigma' (did you mean 'SpatialSigma'?); the options are SpatialSigma,"
%!        {grey, "Strenght", 2},                    "invalidOption", "unknown option 'Strenght' (did you mean 'Strength'?); the options"
%!        {grey, "ColourGiude", 2},                 "invalidOption", "unknown option 'ColourGiude' (did you mean 'ColourGuide'?)"
%!        {grey, "Oder", 2},                        "invalidOption", "unknown option 'Oder' (did you mean 'Order'?)"
%!        {grey, "DegreeOfSmoothing", 0.01},        "invalidOption", "unknown option 'DegreeOfSmoothing'; imbilatfilt's DegreeOfSmoothing is a variance, about RangeSigma^2: use 'RangeSigma', sqrt(value); the options are SpatialSigma,"
%!        {grey, "neighborhoodsize", 5},            "invalidOption", "use 'SpatialSigma', (value - 1) / 4; the options"
%!        {grey, "T", 2},                           "invalidOption", "option 'T' is ambiguous: it starts Taps, Threshold and Threads."
%!        {grey, "Thr", 2},                         "invalidOption", "option 'Thr' is ambiguous: it starts Threshold and Threads."
%!        {grey, "r", 2},                           "invalidOption", "option 'r' is ambiguous: it starts RangeSigma and Reference."
%!        {grey, "Order"},                          "invalidOption", "'Order' has no value"
%!        {grey, 6, 0.2},                           "invalidOption", "an option name must be nonempty text on one line (a char row vector or a string scalar); name 1 of the options is a 1x1 double array. The options are name-value pairs, e.g. edgesmooth (IMG, 'SpatialSigma', 3, 'RangeSigma', 0.1)."
%!        {grey, ["Order"; "Taps "], 1},            "invalidOption", "name 1 of the options is a 2x5 char array"
%!        {grey, "Order", 3, ("Taps").', 1},        "invalidOption", "name 2 of the options is a 4x1 char array"
%!        {grey, "", 1},                            "invalidOption", "name 1 of the options is a 0x0 char array"
%!        {grey, "SpatialSigma", -1},               "invalidOption", "'SpatialSigma' must be 'auto' or a finite real scalar, 0 or more"
%!        {grey, "SpatialSigma", [1 2]},            "invalidOption", "'SpatialSigma' must be"
%!        {grey, "SpatialSigma", "big"},            "invalidOption", "'SpatialSigma' must be 'auto' or"
%!        {grey, "RangeSigma", 0},                  "invalidOption", "'RangeSigma' must be 'auto' or finite real numbers, more than 0 (one, or one per channel)"
%!        {grey, "RangeSigma", NaN},                "invalidOption", "'RangeSigma' must be"
%!        {grey, "RangeSigma", "automatic"},        "invalidOption", "'RangeSigma' must be 'auto' or"
%!        {grey, "RangeSigma", [0.1 0.2]},          "invalidOption", "'RangeSigma' holds 2 values; give one, or with 'ColourGuide' 'each' and a reference of several channels one per channel (1 here)."
%!        {rgb, "ColourGuide", "each", "RangeSigma", [0.1 0.2]}, "invalidOption", "'RangeSigma' holds 2 values; give one, or with 'ColourGuide' 'each' and a reference of several channels one per channel (3 here)."
%!        {grey, "Strength", 0},                    "invalidOption", "'Strength' must be a finite real scalar, more than 0"
%!        {grey, "Strength", -1},                   "invalidOption", "'Strength' must be a finite real scalar, more than 0"
%!        {grey, "Strength", NaN},                  "invalidOption", "'Strength' must be"
%!        {grey, "Strength", [1 2]},                "invalidOption", "'Strength' must be"
%!        {grey, "Strength", "more"},               "invalidOption", "'Strength' must be"
%!        {grey, "NoiseSigma", -0.01},              "invalidOption", "'NoiseSigma' must be 'auto' or finite real numbers, 0 or more: a deviation, one per channel, the model [a b] of the noise's variance a*x + b, or one such row per channel"
%!        {grey, "NoiseSigma", NaN},                "invalidOption", "'NoiseSigma' must be 'auto' or"
%!        {grey, "NoiseSigma", Inf},                "invalidOption", "'NoiseSigma' must be 'auto' or"
%!        {grey, "NoiseSigma", [0.01 -1e-4]},       "invalidOption", "'NoiseSigma' must be 'auto' or"
%!        {grey, "NoiseSigma", []},                 "invalidOption", "'NoiseSigma' must be 'auto' or"
%!        {grey, "NoiseSigma", "more"},             "invalidOption", "'NoiseSigma' must be 'auto' or"
%!        {grey, "NoiseSigma", true},               "invalidOption", "'NoiseSigma' must be 'auto' or"
%!        {grey, "NoiseSigma", [0.1 0.2 0.3]},      "invalidOption", "'NoiseSigma' is a 1x3 double array; give one deviation, one per channel (1), the model [a b], or a 1 x 2 matrix of one model [a b] per channel."
%!        {rgb, "NoiseSigma", [0.1; 0.2]},          "invalidOption", "'NoiseSigma' is a 2x1 double array; give one deviation, one per channel (3), the model [a b], or a 3 x 2 matrix"
%!        {rgb, "NoiseSigma", 0.01 * ones(2, 2)},  "invalidOption", "'NoiseSigma' is a 2x2 double array"
%!        {rgb, "NoiseSigma", 0.01 * ones(3, 3)},  "invalidOption", "'NoiseSigma' is a 3x3 double array"
%!        {grey, "NoiseSigma", [0.01 1e-4], "GuideSmoothing", "host"}, "invalidOption", "'NoiseSigma' with a > 0 in its model [a b] needs 'GuideSmoothing' 'internal'."
%!        {grey, "GuideSigma", 0},                  "invalidOption", "'GuideSigma' must be"
%!        {grey, "GuideSigma", 1e-163},             "invalidOption", "'GuideSigma' must be at least 1.5e-162"
%!        {grey, "Threshold", -0.1},                "invalidOption", "'Threshold' must be"
%!        {grey, "Order", 2},                       "invalidOption", "'Order' must be 1 or 3"
%!        {grey, "Iterations", 512},                "invalidOption", "'Iterations' must be a whole number from 0 to 511"
%!        {grey, "Iterations", -1},                 "invalidOption", "'Iterations' must be"
%!        {grey, "Iterations", 2.5},                "invalidOption", "'Iterations' must be"
%!        {grey, "Verbose", "yes"},                 "invalidOption", "'Verbose' must be true or false"
%!        {grey, "Threads", 0},                     "invalidOption", "'Threads' must be a whole number from 1 to 2^31 - 1"
%!        {grey, "Threads", 2.5},                   "invalidOption", "'Threads' must be a whole number"
%!        {grey, "Threads", 2^31},                  "invalidOption", "'Threads' must be a whole number"
%!        {grey, "ColourGuide", "rgb"},             "invalidOption", "'ColourGuide' must be 'joint', 'luminance' or 'each'"
%!        {grey, "ColourGuide", 1},                 "invalidOption", "'ColourGuide' must be 'joint', 'luminance' or 'each'"
%!        {double(rgb), "ColourGuide", "each", "Reference", double(rgb(:, :, 1:2))}, "invalidOption", "'ColourGuide' 'each' pairs the channels of IMG (3) with those of 'Reference' (2): the reference must have one channel or as many as IMG."
%!        {grey, "Order", 3, "Taps", [1 2]},        "invalidOption", "'Taps' must be three finite real numbers"
%!        {grey, "Order", 3, "Taps", [1 1 1]},      "invalidOption", "'Taps' must be three numbers of 0 or less with a1 + a2 + a3 at least -1 (so that the result stays a weighted average)"
%!        {grey, "Order", 3, "Taps", [-1e200 0 0]}, "invalidOption", "'Taps' must be three numbers of 0 or less"
%!        {grey, "Order", 3, "Taps", [-0.5 -0.5 -0.01]}, "invalidOption", "'Taps' must be three numbers of 0 or less"
%!        {grey, "Taps", [-1 0 0]},                 "invalidOption", "'Taps' applies to the third-order filter only"
%!        {grey, "Reference", grey.'},              "invalidOption", "'Reference' must have the rows and columns of IMG (32 x 40)"
%!        {grey, "Reference", complex(grey, grey)}, "invalidOption", "'Reference' must be a real, full"
%!        {grey, "Reference", {}},                  "invalidOption", "'Reference' must be an image with the rows and columns of IMG, or [] for none; it is a 0x0 cell array."
%!        {grey, "Reference", ""},                  "invalidOption", "or [] for none; it is a 0x0 char array."
%!        {grey, "Reference", zeros(0, 3)},         "invalidOption", "or [] for none; it is a 0x3 double array."
%!        {grey, "SpatialSigma", 1e308, "RangeSigma", 2}, "invalidOption", "'SpatialSigma' 1e+308 is too large for 3 iterations: the first iteration's scale 2^2 * sqrt(3) * SpatialSigma must be finite"
%!        {grey, "SpatialSigma", 1e306, "Iterations", 20, "RangeSigma", 1}, "invalidOption", "is too large for 20 iterations"
%!        {grey, "SpatialSigma", 6, "RangeSigma", 1e-320}, "invalidOption", "'SpatialSigma' / 'RangeSigma' (6 / 9.99989e-321) must be finite"
%!        {grey, "SpatialSigma", 6, "RangeSigma", realmin, "Threshold", 0.1}, "invalidOption", "'SpatialSigma' / 'RangeSigma'"
%!        {grey, "SpatialSigma", 1e300, "RangeSigma", 1e-8, "Reference", 3 * grey}, "invalidOption", "times the reference's range of values (2."
%!        {grey, "SpatialSigma", 1e300, "RangeSigma", 1e-8, "Reference", cat(3, grey, 2*grey)}, "invalidOption", "times the reference's range of values (2.33999, summed over its channels)"};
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
%! ## Just inside the limits the image survives.
%! for args = {{"SpatialSigma", 1e307, "RangeSigma", 1}, {"SpatialSigma", 6, "RangeSigma", 1e-300}, {"GuideSigma", 1e-161}, ...
%!             {"Order", 3, "Taps", [-0.5 -0.3 -0.2]}, {"Order", 3, "Taps", [0 0 0]}}
%!   out = edgesmooth (grey, args{1}{:});
%!   assert (all (isfinite (out(:))) && min (out(:)) >= min (grey(:)) - 1e-12 && max (out(:)) <= max (grey(:)) + 1e-12, ...
%!           "%s", args{1}{1});
%! endfor

%!test
%! ## Out of memory in the module comes back as edgesmooth:outOfMemory: a
%! ## copy of the front end beside a private module that runs out.
%! folder = tempname ();
%! mkdir (folder);
%! mkdir (fullfile (folder, "private"));
%! copyfile (which ("edgesmooth"), folder);
%! file = fopen (fullfile (folder, "private", "edgesmooth_mex.m"), "w");
%! fprintf (file, "function varargout = edgesmooth_mex (varargin)\n  global edgesmooth_fake_error\n  error (edgesmooth_fake_error);\nend\n");
%! fclose (file);
%! global edgesmooth_fake_error
%! ## Octave's own, and its mex layer's failed allocation, which has no identifier.
%! failures = {"Octave:bad-alloc", "out of memory or dimension too large for Octave's index type"
%!             "", "edgesmooth_mex: failed to allocate 402653184 bytes of memory"};
%! ## The copy is called from its own folder, which comes before the path
%! ## and before any folder the tests run in (the source zip's own, say);
%! ## the front end already loaded from elsewhere is looked up afresh.
%! here = pwd ();
%! unwind_protect
%!   cd (folder);
%!   rehash ();
%!   assert (which ("edgesmooth"), fullfile (canonicalize_file_name (folder), "edgesmooth.m"));
%!   for k = 1:rows (failures)
%!     edgesmooth_fake_error = struct ("identifier", failures{k, 1}, "message", failures{k, 2});
%!     try
%!       edgesmooth (grey);
%!       err = struct ("identifier", "", "message", "no error");
%!     catch err
%!     end_try_catch
%!     assert (err.identifier, "edgesmooth:outOfMemory");
%!     assert (err.message, ["edgesmooth: out of memory smoothing a 32x40 double image, which takes about 40 KiB: ", ...
%!                           "its result 10 KiB and the module's planes 30 KiB (" failures{k, 2} ")."]);
%!   endfor
%!   try
%!     edgesmooth (zeros (256, 128, 3, "uint8"), "Order", 3);
%!   catch err
%!   end_try_catch
%!   assert (err.message, ["edgesmooth: out of memory smoothing a 256x128x3 uint8 image, which takes about 2.34 MiB: ", ...
%!                         "its result 96 KiB and the module's planes 2.25 MiB (" failures{end, 2} ")."]);
%! unwind_protect_cleanup
%!   clear -global edgesmooth_fake_error
%!   cd (here);
%!   rehash ();
%!   confirm_recursive_rmdir (false, "local");
%!   rmdir (folder, "s");
%! end_unwind_protect

%!test
%! ## Without the image package the module smooths its guide maps itself;
%! ## only 'GuideSmoothing' 'host' needs fspecial and imfilter, and the
%! ## message says where they come from.
%! with_package = edgesmooth (rgb);
%! pkg unload -nodeps image
%! unwind_protect
%!   assert (isequal (edgesmooth (rgb), with_package));
%!   try
%!     edgesmooth (grey, "GuideSmoothing", "host");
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
%! ## The channels' summed differences guide all three at once, and the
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
%! out = edgesmooth (noisy, "SpatialSigma", 10);
%! psnr = @(x) 10 * log10 (1 / mean ((double (x(:)) / 255 - clean(:)) .^ 2));
%! printf ("PSNR against the clean image: noisy %.1f dB, smoothed %.1f dB\n", psnr (noisy), psnr (out));
%! if (! isempty (available_graphics_toolkits ()))
%!   imshow ([noisy, out]);
%!   title ("noisy | edgesmooth (noisy, 'SpatialSigma', 10)");
%! endif
