function varargout = edgesmooth_single (varargin)
%EDGESMOOTH_SINGLE Edge-aware smoothing with a first-order recursive filter.
%   OUT = EDGESMOOTH_SINGLE(NOISY, SIGMA_S, SIGMA_R) smooths the image NOISY
%   while keeping its edges, and returns an image of the same size.
%
%   OUT = EDGESMOOTH_SINGLE(NOISY, SIGMA_S, SIGMA_R, THRESHOLD, GUIDE_SIGMA,
%   ITERATIONS, REFERENCE) sets the optional inputs; give them in order (a
%   later one needs every earlier one).
%
%   The filter runs ITERATIONS iterations, each a pass along every row and
%   then along every column. Within a pass a recursive filter runs forward
%   and backward over the line and is normalised by the same recursion run
%   on a line of ones, so every result is a weighted average. The weight
%   across the link between two neighbouring pixels is P^d, with P set by
%   SIGMA_S for the iteration and the distance
%       d = 1 + (SIGMA_S / SIGMA_R) * max(G - THRESHOLD, 0),
%   where G is the absolute difference of the REFERENCE across that link,
%   smoothed with a Gaussian of standard deviation GUIDE_SIGMA. Smoothing is
%   strong where the reference is flat and stops at its edges.
%
%   Inputs:
%     NOISY        real double matrix (M x N), the image to smooth. Colour
%                  images: smooth each channel, e.g. with the same REFERENCE.
%     SIGMA_S      spatial scale in pixels (scalar).
%     SIGMA_R      range scale, in the units of the image values (scalar).
%     THRESHOLD    guide differences at or below it count as flat. Default 0.
%     GUIDE_SIGMA  standard deviation of the Gaussian that smooths the guide
%                  differences (fspecial('gaussian') with imfilter,
%                  'replicate'). Must be positive. Default 0.5.
%     ITERATIONS   number of iterations, truncated toward zero; 0 or less
%                  returns NOISY unchanged. Default 3.
%     REFERENCE    real double matrix of the size of NOISY that supplies the
%                  edges. Default NOISY itself.
%
%   Output:
%     OUT          real double matrix, the size of NOISY. An empty NOISY
%                  gives an empty OUT.
%
%   NOISY and REFERENCE must be real, full (not sparse), two-dimensional
%   double matrices with fewer than 2^31 elements; convert other images with
%   double() or im2double() first. SIGMA_S to ITERATIONS must be numeric or
%   logical: of an array the first element is used (its real part if it is
%   complex, 1 for true); an empty array, text, a cell, a structure or a
%   function handle is refused with an error that names the input. The
%   image package must be loaded in Octave (pkg load image), since the
%   guide smoothing calls fspecial and imfilter; without them the module
%   says what to install or load.
%
%   Errors carry identifiers: edgesmooth:badArgumentCount (the number of
%   inputs), edgesmooth:sizeMismatch (a REFERENCE of another size),
%   edgesmooth:invalidInput (an input of the wrong kind or size),
%   edgesmooth:outOfMemory, edgesmooth:hostFunctionFailed (an IMFILTER that
%   returned something other than the smoothed map) and
%   edgesmooth:missingImageFunctions (no FSPECIAL or IMFILTER).
%
%   At the edges of the formulas:
%     - Every iteration runs, also one that changes nothing, and a call
%       cannot be interrupted (Ctrl-C does not stop it): 1e6
%       iterations of a 64x64 image take about a minute.
%     - From 512 iterations on, the schedule's 4^ITERATIONS overflows. Up to
%       1024 iterations NOISY then comes back unchanged in value (a negative
%       zero as +0); from 1025 on every pixel is NaN. For SIGMA_S above
%       2/sqrt(3) (about 1.155) the NaN range starts earlier, at
%       1025 - log2(sqrt(3)*SIGMA_S) rounded up: SIGMA_S = 4 from 1023,
%       SIGMA_S = 100 from 1018. From 2^31 on, and for Inf and NaN, the
%       count is taken as none and NOISY comes back unchanged.
%     - One NaN or infinite pixel in NOISY makes the whole output NaN (with
%       at least one iteration and more than one pixel); in a separate
%       REFERENCE it does not.
%     - The guide kernel is k x k, k = 2*r + 1, with r the distance, rounded
%       up and at least 1, at which a normalised Gaussian density of
%       standard deviation |GUIDE_SIGMA| falls to 0.001:
%         GUIDE_SIGMA  0.25  0.5  1   2   5   10  100  227-257  300  390  398.9
%         k            3     5    9   15  31  57  335  485      455  169  13
%       It is 3 x 3 again from about 398.95 on, where the density is below
%       0.001 everywhere; 0, Inf and NaN give 3 x 3 as well (but fspecial
%       refuses a GUIDE_SIGMA that is not positive).
%     - An image with 2^31 or more elements, also an empty one with a side
%       of 2^31 or more, is refused as too large: the 32-bit array interface
%       of the modules cannot describe it.
%
%   Example:
%     img = kron([0 1; 1 0.5], ones(64));          % four flat squares
%     noisy = img + 0.05 * randn(size(img));
%     out = edgesmooth_single(noisy, 8, 0.2);
%     imshow([noisy out]);
%
%   See also EDGESMOOTH, EDGESMOOTH_TRIPLE, IMFILTER, FSPECIAL.

% This file holds the help text; the function itself is the compiled module
% edgesmooth_single.mex (Octave) or edgesmooth_single.mexw64 / .mexa64 /
% .mexmaca64 (MATLAB) in this folder, which takes precedence over this file.
% Build it with build_mex; until then a call ends here.
error('edgesmooth_single:notBuilt', ...
      'edgesmooth_single is not built yet: run build_mex in this folder.');
end

%!shared x
%! x = kron ([0 1; 1 0.5], ones (16)) + 0.05 * sin ((1:32)' * (1:32));

%!test
%! ## Flat squares come out flatter and the edges between them stay.
%! out = edgesmooth_single (x, 8, 0.2);
%! assert (class (out), "double");
%! assert (size (out), size (x));
%! assert (std (out(1:16, 1:16)(:)) < std (x(1:16, 1:16)(:)) / 2);
%! assert (mean (out(1:16, 17:32)(:)) - mean (out(1:16, 1:16)(:)) > 0.95);
## The defaults, in order: threshold 0, guide_sigma 0.5, 3 iterations, the image itself as reference.
%!assert (isequal (edgesmooth_single (x, 8, 0.2), edgesmooth_single (x, 8, 0.2, 0, 0.5, 3, x)))
%!assert (isequal (edgesmooth_single (x, 8, 0.2, 0, 0.5, 0), x))
%!assert (isequal (edgesmooth_single (7.5, 8, 0.2), 7.5))
%!assert (isequal (edgesmooth_single (zeros (0, 3), 8, 0.2), zeros (0, 3)))
%!error <Number of ARGS must be between 3 and 7\.> edgesmooth_single (x, 8)
%!error <Noisy image size must match reference image size\.> edgesmooth_single (x, 8, 0.2, 0, 0.5, 3, x(1:5, :))
%!error <Input 1 \(noisy image\) must be a real, full, two-dimensional double matrix\.> edgesmooth_single (uint8 (x), 8, 0.2)

%!demo
%! ## Four flat squares with noise: smoothed inside, edges kept.
%! clean = kron ([0.2 0.8; 0.9 0.5], ones (64));
%! randn ("state", 1);
%! noisy = clean + 0.08 * randn (size (clean));
%! out = edgesmooth_single (noisy, 8, 0.2);
%! psnr = @(y) 10 * log10 (1 / mean ((y(:) - clean(:)) .^ 2));
%! printf ("PSNR against the clean image: noisy %.1f dB, smoothed %.1f dB\n", psnr (noisy), psnr (out));
%! if (! isempty (available_graphics_toolkits ()))
%!   imshow ([noisy, out]);
%!   title ("noisy | edgesmooth\\_single (noisy, 8, 0.2)");
%! endif
