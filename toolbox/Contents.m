% edgesmooth: edge-aware guided recursive smoothing
% Version 0.4.0 21-Dec-2026
%
% Front end
%   edgesmooth        - Edge-aware smoothing of grey and colour images of any numeric class.
%   edgesmooth_scales - The scales edgesmooth chooses for an image, without smoothing it.
%
% Modules (compiled; these files hold their help)
%   edgesmooth_single - Edge-aware smoothing with a first-order recursive filter.
%   edgesmooth_triple - Edge-aware smoothing with a third-order recursive filter.
%
% Demo
%   demo_edgesmooth   - Smooth synthetic noisy images and save before/after pictures.
%
% Copyright (c) 2026, The edgesmooth authors. BSD 3-Clause License (LICENSE).
