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
%   double() or im2double() first. The image package must be loaded in
%   Octave (pkg load image), since the guide smoothing calls fspecial and
%   imfilter.
%
%   Example:
%     img = kron([0 1; 1 0.5], ones(64));          % four flat squares
%     noisy = img + 0.05 * randn(size(img));
%     out = edgesmooth_single(noisy, 8, 0.2);
%     imshow([noisy out]);
%
%   See also EDGESMOOTH_TRIPLE, BUILD_MEX, IMFILTER, FSPECIAL.

% This file holds the help text; the function itself is the compiled module
% edgesmooth_single.mex (Octave) or edgesmooth_single.mexw64 / .mexa64 /
% .mexmaca64 (MATLAB) in this folder, which takes precedence over this file.
% Build it with build_mex; until then a call ends here.
error('edgesmooth_single:notBuilt', ...
      'edgesmooth_single is not built yet: run build_mex in this folder.');
end
