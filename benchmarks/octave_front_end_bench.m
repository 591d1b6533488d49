function octave_front_end_bench (folder, sizes, threads)
%OCTAVE_FRONT_END_BENCH Whole front-end calls in Octave beside OpenCV's dtFilter.
%   OCTAVE_FRONT_END_BENCH (FOLDER, SIZES, THREADS) times, for each size N
%   in SIZES and thread count in THREADS, edgesmooth (img, 'SpatialSigma', 8,
%   'Threads', T) on an N x N uint8 picture, RGB and grey (scikit-image's
%   astronaut.png from FOLDER, resized, with Gaussian noise of deviation
%   0.05), everything else at its default, and OpenCV's dtFilter (DTF_RF)
%   on the same uint8 picture guided by itself, 3 iterations, uint8 in and
%   out, with the same spatial scale, the range scale edgesmooth chose and
%   the same threads (opencv_dtfilter, its dtFilter call alone). The two
%   alternate, five calls each; the figures are medians, in ms, with the
%   front end's stages: the M-code (the whole call less the module's), and
%   the module's measures, choice of the range scale, guide maps and passes.
if (nargin < 2)
  sizes = [1024 2048];
end
if (nargin < 3)
  threads = unique ([1 nproc()]);
end
pkg load image   % imresize and rgb2gray make the pictures; edgesmooth needs nothing of it
picture = im2double (imread (fullfile (folder, 'astronaut.png')));
printf ('| picture | T | edgesmooth ms | M-code | measures | scales | guide maps | passes | dtFilter ms | edgesmooth / dtFilter |\n');
printf ('|---|---|---|---|---|---|---|---|---|---|\n');
for n = sizes
  randn ('state', 5);
  rgb = im2uint8 (imresize (picture, [n n]) + 0.05 * randn (n, n, 3));
  images = {'RGB', rgb; 'grey', rgb2gray(rgb)};
  for k = 1:rows (images)
    img = images{k, 2};
    for T = threads
      args = {'SpatialSigma', 8, 'Threads', T};
      [~, rs] = edgesmooth (img, args{:});
      opencv_dtfilter (img, 8, 255 * rs(1), 3, T);
      whole = zeros (1, 5);
      stages = zeros (5, 5);
      cv = zeros (1, 5);
      for r = 1:5
        tic;
        edgesmooth (img, args{:});
        whole(r) = toc;
        [~, cv(r)] = opencv_dtfilter (img, 8, 255 * rs(1), 3, T);
        text = evalc ('edgesmooth (img, args{:}, ''Verbose'', true);');
        stages(r, :) = sscanf (regexp (text, 'in the module: .*', 'match', 'once'), ...
                               'in the module: measures %f ms, scales %f ms, guide maps %f ms, passes %f ms, whole %f ms');
      end
      ms = 1000 * median (whole);
      s = median (stages, 1);
      printf ('| %dx%d %s | %d | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.2f |\n', n, n, images{k, 1}, T, ...
              ms, ms - s(5), s(1), s(2), s(3), s(4), 1000 * median (cv), ms / (1000 * median (cv)));
    end
  end
end
end
