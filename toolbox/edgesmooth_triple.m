function varargout = edgesmooth_triple (varargin)
%EDGESMOOTH_TRIPLE Edge-aware smoothing with a third-order recursive filter.
%   OUT = EDGESMOOTH_TRIPLE(NOISY, SIGMA_S, SIGMA_R) smooths the image NOISY
%   while keeping its edges, and returns an image of the same size.
%
%   OUT = EDGESMOOTH_TRIPLE(NOISY, SIGMA_S, SIGMA_R, THRESHOLD, GUIDE_SIGMA,
%   ITERATIONS, REFERENCE, A) sets the optional inputs; give them in order
%   (a later one needs every earlier one).
%
%   Like EDGESMOOTH_SINGLE, each of ITERATIONS iterations filters every row
%   and then every column forward and backward, normalised by the same
%   recursion on a line of ones. Here the recursion has three feedback taps,
%   reaching 1, 2 and 3 pixels back. Tap k subtracts A(k) * w_k times its
%   neighbour, where w_k = P^d_k with
%       d_k = k + (SIGMA_S / SIGMA_R) * max(G_k - THRESHOLD, 0)
%   and G_k the Gaussian-smoothed absolute difference of the REFERENCE
%   between pixels k apart along the line (for k = 2 the pixels on either
%   side, for k = 3 two before and one after).
%
%   Inputs:
%     NOISY, SIGMA_S, SIGMA_R, THRESHOLD, GUIDE_SIGMA, ITERATIONS, REFERENCE
%                  as for EDGESMOOTH_SINGLE (defaults 0, 0.5, 3 and NOISY).
%     A            the three tap coefficients [a1 a2 a3], a real double
%                  array with 3 columns (a row vector; of a taller array the
%                  first three elements in column order are used). Negative
%                  coefficients add the weighted neighbour. The default
%                  [-1 0 0] uses tap 1 alone and gives exactly the result
%                  of EDGESMOOTH_SINGLE. Coefficients whose taps add up to
%                  more feedback than the weights can normalise (such as
%                  [1 0 0]) can give infinite or NaN pixels.
%
%   Output:
%     OUT          real double matrix, the size of NOISY.
%
%   NOISY and REFERENCE must be real, full, two-dimensional double matrices
%   with fewer than 2^31 elements, and SIGMA_S to ITERATIONS numeric or
%   logical, as for EDGESMOOTH_SINGLE. Any size works, 1x1 included. In
%   Octave, load the image package first (pkg load image). Errors carry the
%   identifiers listed in the help of EDGESMOOTH_SINGLE.
%
%   At the edges of the formulas the module behaves as EDGESMOOTH_SINGLE
%   (see its help): every iteration runs and a call cannot be interrupted
%   (1e6 iterations of a 64x64 image take two to three minutes); 512 to 1024
%   iterations return NOISY unchanged in value and from 1025 on (earlier for
%   SIGMA_S above 2/sqrt(3)) every pixel is NaN; one NaN or infinite pixel
%   in NOISY makes the whole output NaN, for every A; the guide kernel
%   follows GUIDE_SIGMA in the same way; an image of 2^31 or more elements,
%   or an empty one with a side of 2^31 or more, is refused as too large.
%
%   Example:
%     img = kron([0 1; 1 0.5], ones(64));
%     noisy = img + 0.05 * randn(size(img));
%     out = edgesmooth_triple(noisy, 8, 0.2, 0, 0.5, 3, noisy, [-0.6 -0.25 -0.1]);
%     imshow([noisy out]);
%
%   See also EDGESMOOTH, EDGESMOOTH_SINGLE, IMFILTER, FSPECIAL.

% This file holds the help text; the function itself is the compiled module
% edgesmooth_triple.mex (Octave) or edgesmooth_triple.mexw64 / .mexa64 /
% .mexmaca64 (MATLAB) in this folder, which takes precedence over this file.
% Build it with build_mex; until then a call ends here.
error('edgesmooth_triple:notBuilt', ...
      'edgesmooth_triple is not built yet: run build_mex in this folder.');
end

%!shared x
%! x = kron ([0 1; 1 0.5], ones (16)) + 0.05 * sin ((1:32)' * (1:32));

%!test
%! ## Flat squares come out flatter and the edges between them stay.
%! out = edgesmooth_triple (x, 8, 0.2, 0, 0.5, 3, x, [-0.6 -0.25 -0.1]);
%! assert (class (out), "double");
%! assert (size (out), size (x));
%! assert (std (out(1:16, 1:16)(:)) < std (x(1:16, 1:16)(:)) / 2);
%! assert (mean (out(1:16, 17:32)(:)) - mean (out(1:16, 1:16)(:)) > 0.95);
## The default coefficients [-1 0 0] give the first-order result, bit for bit.
%!assert (isequal (edgesmooth_triple (x, 8, 0.2), edgesmooth_single (x, 8, 0.2)))
%!assert (isequal (edgesmooth_triple (x, 8, 0.2, 0.01, 1, 2, x, [-1 0 0]), edgesmooth_single (x, 8, 0.2, 0.01, 1, 2)))
## Of a taller coefficient array, the first three elements in column order are used.
%!assert (isequal (edgesmooth_triple (x, 8, 0.2, 0, 0.5, 3, x, [-0.6 -0.1 0; -0.25 0 0]),
%!                 edgesmooth_triple (x, 8, 0.2, 0, 0.5, 3, x, [-0.6 -0.25 -0.1])))
## No feedback at all leaves the image as it is.
%!assert (edgesmooth_triple (x, 8, 0.2, 0, 0.5, 3, x, [0 0 0]), x)
%!assert (isequal (edgesmooth_triple (x, 8, 0.2, 0, 0.5, 0, x, [-0.6 -0.25 -0.1]), x))
%!assert (isequal (edgesmooth_triple (7.5, 8, 0.2, 0, 0.5, 3, 7.5, [-0.6 -0.25 -0.1]), 7.5))
%!error <Number of ARGS must be between 3 and 8\.> edgesmooth_triple (x, 8)
%!error <Noisy image size must match reference image size\.> edgesmooth_triple (x, 8, 0.2, 0, 0.5, 3, x(1:5, :))
%!error <a array length must be 3\.> edgesmooth_triple (x, 8, 0.2, 0, 0.5, 3, x, [-0.6; -0.25; -0.1])

%!demo
%! ## Four flat squares with noise, smoothed with tap 1 alone (the
%! ## first-order result) and with all three taps.
%! clean = kron ([0.2 0.8; 0.9 0.5], ones (64));
%! randn ("state", 1);
%! noisy = clean + 0.08 * randn (size (clean));
%! first = edgesmooth_triple (noisy, 8, 0.2);
%! third = edgesmooth_triple (noisy, 8, 0.2, 0, 0.5, 3, noisy, [-0.6 -0.25 -0.1]);
%! psnr = @(y) 10 * log10 (1 / mean ((y(:) - clean(:)) .^ 2));
%! printf ("PSNR: noisy %.1f dB, a = [-1 0 0] %.1f dB, a = [-0.6 -0.25 -0.1] %.1f dB\n", ...
%!         psnr (noisy), psnr (first), psnr (third));
%! if (! isempty (available_graphics_toolkits ()))
%!   imshow ([noisy, first, third]);
%!   title ("noisy | a = [-1 0 0] | a = [-0.6 -0.25 -0.1]");
%! endif
