function W = reference_third_order (W, maps, sigma_s, sigma_r, threshold, iterations, a)
  % The third-order filter in Octave's own arithmetic, an oracle that shares
  % no code with the modules. maps holds the smoothed guide maps H1, V1, H2,
  % V2, H3, V3; tap k reaches k positions back along a line and its
  % distance carries the base k, so that a = [-1 0 0] is the first order.
  ratio = sigma_s / sigma_r;
  for k = 1:3
    dH{k} = max (abs (maps{2 * k - 1}) - threshold, 0) * ratio + k;
    dV{k} = (max (abs (maps{2 * k}) - threshold, 0) * ratio + k).';
  endfor
  D = sqrt (4 ^ iterations - 1);
  for j = 0:iterations - 1
    sigmaH = (2 ^ (iterations - j - 1) * sqrt (3) * sigma_s) / D;
    L = log (exp (-(sqrt (2) / sigmaH)));
    W = sweep_lines (W, dH, L, a);
    W = sweep_lines (W.', dV, L, a).';
  endfor
endfunction

function W = sweep_lines (W, d, L, a)
  % Every row of W is a line: the recursion runs forward, then backward from
  % the forward result, on the values and on a line of ones, whose quotient
  % is the weighted average. The step into t takes the weights of t going
  % forward and those of t + 1 going backward.
  n = columns (W);
  for k = 1:3
    c{k} = a(k) * exp (L * d{k});
  endfor
  x = W;
  y = ones (size (W));
  for t = 2:n
    for k = 1:min (3, t - 1)
      x(:, t) = x(:, t) - c{k}(:, t) .* x(:, t - k);
      y(:, t) = y(:, t) - c{k}(:, t) .* y(:, t - k);
    endfor
  endfor
  for t = n - 1:-1:1
    for k = 1:min (3, n - t)
      x(:, t) = x(:, t) - c{k}(:, t + 1) .* x(:, t + k);
      y(:, t) = y(:, t) - c{k}(:, t + 1) .* y(:, t + k);
    endfor
  endfor
  W = x ./ y;
endfunction
