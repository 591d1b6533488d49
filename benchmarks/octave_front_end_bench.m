function octave_front_end_bench (folder, varargin)
%OCTAVE_FRONT_END_BENCH Whole front-end calls in Octave beside OpenCV's dtFilter.
%   OCTAVE_FRONT_END_BENCH (FOLDER, Name, Value, ...) times edgesmooth on a
%   noisy picture (scikit-image's astronaut.png from FOLDER, resized, with
%   Gaussian noise of deviation 0.05, as uint8 and as the same values in
%   double), RGB and grey, in three calls:
%     given    edgesmooth (img, 'SpatialSigma', 8), the range scale 'auto'
%     default  edgesmooth (img), both scales 'auto'
%     third    edgesmooth (img, 'SpatialSigma', 8, 'Order', 3)
%   each with 'Threads' T, beside OpenCV's dtFilter (DTF_RF, 3 iterations,
%   the image guiding itself, in and out in its class, a double image as
%   float32) with the scales edgesmooth used and the same threads
%   (opencv_dtfilter, its dtFilter call alone; the third order is held
%   against the same dtFilter call). The two alternate, with a third call of
%   edgesmooth with 'Verbose' for its stages; the figures are medians.
%   It prints, as markdown tables:
%     - the ratios edgesmooth / dtFilter, a row per picture and class, a
%       column per call, each cell over the thread counts (T=1 / T=...);
%     - every call: both times, the M-code's time (the whole call less the
%       module's), the module's stages (measures, choice of the scales,
%       guide maps, passes), each stage also as a multiple of its floor:
%       the time to stream the bytes it must read and write at the rates
%       stream_probe measures in the same run on the same threads
%         measures    read the image once,
%         guide maps  read the image once and write each map once (doubles;
%                     2 maps for the first order, 6 for the third),
%         passes      per iteration and direction, read every channel and
%                     the direction's maps and write every channel (doubles),
%       and the choice of the scales, whose work is a fixed sample, with
%       the M-code, without one;
%     - each call slower on more threads than on one (there should be none);
%     - RGB / grey on one thread, edgesmooth's and dtFilter's.
%   Options:
%     'Sizes'    the pictures' sizes: a vector of N (N x N each), or a cell
%                of N and [M N] (M x N). Default {1024, 2048, 4096, [4000 6000]}.
%     'Threads'  the thread counts. Default unique ([1 nproc()]).
%     'Classes'  Default {'uint8', 'double'}.
%     'Calls'    a subset of {'given', 'default', 'third'}. Default all.
%     'Repeats'  calls of each, of which the median. Default 5.
%     'Quick'    true: sizes 256 and 512 and 3 repeats unless given, for a
%                check that the bench runs. Default false.
opts = struct ('Sizes', {{1024, 2048, 4096, [4000 6000]}}, 'Threads', unique ([1 nproc()]), ...
               'Classes', {{'uint8', 'double'}}, 'Calls', {{'given', 'default', 'third'}}, 'Repeats', 5, 'Quick', false);
given = struct ();
for k = 1:2:numel (varargin)
  given.(varargin{k}) = varargin{k + 1};
end
if (isfield (given, 'Quick') && given.Quick)
  opts.Sizes = [256 512];
  opts.Repeats = 3;
end
for name = fieldnames (given)'
  opts.(name{1}) = given.(name{1});
end
sizes = opts.Sizes;
if (~iscell (sizes))
  sizes = num2cell (sizes);
end
sizes = cell2mat (cellfun (@(mn) [mn(1), mn(end)], sizes(:), 'UniformOutput', false));
threads = opts.Threads;
call_options = struct ('given', {{'SpatialSigma', 8}}, 'default', {{}}, 'third', {{'SpatialSigma', 8, 'Order', 3}});
maps = struct ('given', 2, 'default', 2, 'third', 6);
iterations = 3;

pkg load image   % imresize and rgb2gray make the pictures; edgesmooth needs nothing of it
picture = im2double (imread (fullfile (folder, 'astronaut.png')));
probe = exist ('stream_probe') == 3;
rates = zeros (numel (threads), 2);
if (probe)
  for t = 1:numel (threads)
    [rates(t, 1), rates(t, 2)] = stream_probe (threads(t));
  end
  printf ('Stream rates (stream_probe, 256 MB): %s\n\n', strjoin (arrayfun (@(t) sprintf ('T=%d read %.1f GB/s, write %.1f GB/s', ...
          threads(t), rates(t, 1) / 1e9, rates(t, 2) / 1e9), 1:numel (threads), 'UniformOutput', false), '; '));
else
  printf ('stream_probe not found: no floors\n\n');
end

% One record per timed call.
runs = struct ('picture', {}, 'cls', {}, 'call', {}, 'T', {}, 'ours', {}, 'cv', {}, ...
               'mcode', {}, 'stages', {}, 'floors', {});
for s = 1:rows (sizes)
  m = sizes(s, 1);
  n = sizes(s, 2);
  randn ('state', 5);
  rgb = im2uint8 (imresize (picture, [m n]) + 0.05 * randn (m, n, 3));
  for cls = opts.Classes
    for colour = {'RGB', 'grey'}
      img = rgb;
      if (strcmp (colour{1}, 'grey'))
        img = rgb2gray (rgb);
      end
      if (strcmp (cls{1}, 'double'))
        img = im2double (img);
        unit = 1;
      else
        unit = 255;
      end
      name = sprintf ('%s %s', colour{1}, size_name (m, n));
      bytes = numel (img) * (1 + 7 * isa (img, 'double'));   % uint8 or double
      for call = opts.Calls
        args = call_options.(call{1});
        for t = 1:numel (threads)
          T = threads(t);
          r = timed (img, [args, {'Threads', T}], unit, opts.Repeats);
          channels = size (img, 3);
          pixels = m * n;
          K = maps.(call{1});
          % Bytes read and written: measures, guide maps, passes.
          streamed = [bytes, 0; bytes, 8 * K * pixels; ...
                      2 * iterations * 8 * (channels + K / 2) * pixels, 2 * iterations * 8 * channels * pixels];
          floors = NaN (1, 3);
          if (probe)
            floors = (streamed(:, 1) / rates(t, 1) + streamed(:, 2) / rates(t, 2))';
          end
          runs(end + 1) = struct ('picture', name, 'cls', cls{1}, 'call', call{1}, 'T', T, ...
                                  'ours', r.ours, 'cv', r.cv, 'mcode', r.mcode, ...
                                  'stages', r.stages, 'floors', floors);
        end
      end
    end
  end
end

tlabel = strjoin (arrayfun (@(T) sprintf ('T=%d', T), threads, 'UniformOutput', false), ' / ');
printf ('edgesmooth / dtFilter (medians of %d alternating calls each; cells %s):\n\n', opts.Repeats, tlabel);
printf ('| picture | class |');
printf (' %s, %s |', [opts.Calls; repmat({tlabel}, size (opts.Calls))]{:});
printf ('\n');
printf ('|---|---|%s\n', repmat ('---|', 1, numel (opts.Calls)));
keys = unique_rows (runs);
for k = 1:rows (keys)
  printf ('| %s | %s |', keys{k, 1}, keys{k, 2});
  for call = opts.Calls
    sel = select (runs, keys{k, 1}, keys{k, 2}, call{1});
    printf (' %s |', strjoin (arrayfun (@(x) sprintf ('%.2f', x.ours / x.cv), sel, 'UniformOutput', false), ' / '));
  end
  printf ('\n');
end

printf ('\nEvery call, ms (medians); a stage''s multiple of its floor in parentheses:\n\n');
printf ('| picture | class | call | T | edgesmooth | dtFilter | ratio | M-code | measures | scales | guide maps | passes | floor of the call |\n');
printf ('|---|---|---|---|---|---|---|---|---|---|---|---|---|\n');
for x = runs
  ms = 1000 * [x.ours, x.cv, x.mcode, x.stages(1:4)];
  f = x.stages([1 3 4]) ./ x.floors;
  printf ('| %s | %s | %s | %d | %.1f | %.1f | %.2f | %.1f | %.1f (%.1fx) | %.1f | %.1f (%.1fx) | %.1f (%.1fx) | %.1f |\n', ...
          x.picture, x.cls, x.call, x.T, ms(1), ms(2), x.ours / x.cv, ms(3), ms(4), f(1), ms(5), ms(6), f(2), ...
          ms(7), f(3), 1000 * sum (x.floors));
end

printf ('\nSlower on more threads than on one:');
slower = 0;
for x = runs
  one = select (runs, x.picture, x.cls, x.call);
  one = one([one.T] == 1);
  if (x.T > 1 && ~isempty (one) && x.ours > one.ours)
    printf ('\n- %s %s %s: T=%d %.1f ms, T=1 %.1f ms', x.picture, x.cls, x.call, x.T, 1000 * x.ours, 1000 * one.ours);
    slower = slower + 1;
  end
end
if (slower == 0)
  printf (' none');
end
printf ('\n');

if (any (threads == 1))
  printf ('\nRGB / grey on one thread (edgesmooth; dtFilter):\n\n');
  printf ('| size | class |%s\n', sprintf (' %s |', opts.Calls{:}));
  printf ('|---|---|%s\n', repmat ('---|', 1, numel (opts.Calls)));
  for s = 1:rows (sizes)
    for cls = opts.Classes
      printf ('| %s | %s |', size_name (sizes(s, 1), sizes(s, 2)), cls{1});
      for call = opts.Calls
        rgb1 = select (runs, ['RGB ' size_name(sizes(s, 1), sizes(s, 2))], cls{1}, call{1});
        grey1 = select (runs, ['grey ' size_name(sizes(s, 1), sizes(s, 2))], cls{1}, call{1});
        rgb1 = rgb1([rgb1.T] == 1);
        grey1 = grey1([grey1.T] == 1);
        printf (' %.2f; %.2f |', rgb1.ours / grey1.ours, rgb1.cv / grey1.cv);
      end
      printf ('\n');
    end
  end
end
end

function r = timed (img, args, unit, repeats)
% Medians of REPEATS alternating calls, in seconds: edgesmooth, dtFilter
% with the scales edgesmooth used, and edgesmooth with 'Verbose' for its
% stages [measures, scales, guide maps, passes, whole module] and the
% M-code's time (that call's less the module's, its report included).
[~, rs, ss] = edgesmooth (img, args{:});
T = args{end};
opencv_dtfilter (img, ss, unit * rs(1), 3, T);
ours = zeros (1, repeats);
cv = zeros (1, repeats);
mcode = zeros (1, repeats);
stages = zeros (repeats, 5);
for k = 1:repeats
  tic;
  edgesmooth (img, args{:});
  ours(k) = toc;
  [~, cv(k)] = opencv_dtfilter (img, ss, unit * rs(1), 3, T);
  tic;
  text = evalc ('edgesmooth (img, args{:}, ''Verbose'', true);');
  mcode(k) = toc;
  stages(k, :) = module_stages (text);
  mcode(k) = mcode(k) - stages(k, 5);
end
r = struct ('ours', median (ours), 'cv', median (cv), 'mcode', median (mcode), 'stages', median (stages, 1));
end

function s = module_stages (text)
% The stages of the 'Verbose' line "in the module: NAME X ms, NAME Y ms, ...".
line = regexp (text, 'in the module: [^\n]*', 'match', 'once');
pairs = regexp (line, '([a-z][a-z ]*?) ([0-9.]+) ms', 'tokens');
names = {'measures', 'scales', 'guide maps', 'passes', 'whole'};
s = NaN (1, 5);
for p = pairs
  s(strcmp (names, p{1}{1})) = str2double (p{1}{2}) / 1000;
end
end

function name = size_name (m, n)
if (m == n)
  name = sprintf ('%d²', m);
else
  name = sprintf ('%d × %d', m, n);
end
end

function keys = unique_rows (runs)
% The pictures and classes in the order they ran.
keys = cell (0, 2);
for x = runs
  if (~any (strcmp (keys(:, 1), x.picture) & strcmp (keys(:, 2), x.cls)))
    keys(end + 1, :) = {x.picture, x.cls};
  end
end
end

function sel = select (runs, picture, cls, call)
sel = runs(strcmp ({runs.picture}, picture) & strcmp ({runs.cls}, cls) & strcmp ({runs.call}, call));
end
