function W = reference_first_order (W, H, V, sigma_s, sigma_r, threshold, iterations)
  % The first-order filter line by line in Octave's own arithmetic: an
  % oracle that shares no code with the modules.
  ratio = sigma_s / sigma_r;
  dH = max (abs (H) - threshold, 0) * ratio + 1;
  dV = max (abs (V) - threshold, 0) * ratio + 1;
  D = sqrt (4 ^ iterations - 1);
  for j = 0:iterations - 1
    sigmaH = (2 ^ (iterations - j - 1) * sqrt (3) * sigma_s) / D;
    L = log (exp (-(sqrt (2) / sigmaH)));
    for i = 1:rows (W)
      W(i, :) = line_filter (W(i, :), dH(i, :), L);
    endfor
    for c = 1:columns (W)
      W(:, c) = line_filter (W(:, c).', dV(:, c).', L).';
    endfor
  endfor
endfunction

function v = line_filter (v, d, L)
  n = numel (v);
  w = exp (L * d);
  x = v;
  y = ones (1, n);
  for t = 2:n
    x(t) = x(t) + x(t - 1) * w(t);
    y(t) = y(t) + y(t - 1) * w(t);
  endfor
  for t = n - 1:-1:1
    x(t) = x(t) + x(t + 1) * w(t + 1);
    y(t) = y(t) + y(t + 1) * w(t + 1);
  endfor
  v = x ./ y;
endfunction
