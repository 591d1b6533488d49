function octave_module_bench (sizes)
%OCTAVE_MODULE_BENCH Time the whole module calls in Octave.
%   Prints the median of five calls for each module and image size, in ms
%   and in ns per pixel per iteration (3 iterations, guide smoothing included).
if (nargin < 1)
  sizes = [1024 2048];
end
pkg load image
names = {'edgesmooth_single', 'edgesmooth_triple'};
rand ('seed', 1);
for n = sizes
  img = rand (n);
  for k = 1:numel (names)
    if (exist (names{k}) ~= 3)
      continue;
    end
    feval (names{k}, img, 8, 0.3);
    t = zeros (1, 5);
    for r = 1:5
      tic;
      feval (names{k}, img, 8, 0.3);
      t(r) = toc;
    end
    s = median (t);
    fprintf ('%-18s %4dx%-4d  %8.1f ms  %6.2f ns/px/it\n', names{k}, n, n, 1000 * s, 1e9 * s / (n * n * 3));
  end
end
end
