function octave_front_end_bench (sizes, threads)
%OCTAVE_FRONT_END_BENCH Time whole calls of the front end in Octave.
%   Prints the median of five wall-clock calls of edgesmooth on a grey and
%   an RGB double image (the RGB one with its joint guide) for each order,
%   size and thread count, in ms and in ns per pixel per iteration (3
%   iterations, the class conversions and the guide smoothing included).
if (nargin < 1)
  sizes = [1024 2048];
end
if (nargin < 2)
  threads = unique ([1 nproc()]);
end
pkg load image
rand ('seed', 1);
for n = sizes
  grey = rand (n);
  images = {'grey', grey; 'rgb', cat(3, grey, 1 - grey, grey .^ 2)};
  for order = [1 3]
    for k = 1:rows (images)
      ms = zeros (size (threads));
      for j = 1:numel (threads)
        args = {'SpatialSigma', 8, 'RangeSigma', 0.3, 'Order', order, 'Threads', threads(j)};
        edgesmooth (images{k, 2}, args{:});
        t = zeros (1, 5);
        for r = 1:5
          tic;
          edgesmooth (images{k, 2}, args{:});
          t(r) = toc;
        end
        ms(j) = 1000 * median (t);
        fprintf ('edgesmooth order %d %-4s %4dx%-4d T=%-3d %8.1f ms  %6.2f ns/px/it\n', order, images{k, 1}, ...
                 n, n, threads(j), ms(j), 1e6 * ms(j) / (n * n * 3));
      end
    end
  end
end
end
