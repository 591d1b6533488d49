function [noisy, sigma_s, sigma_r, threshold, guide_sigma, iterations, reference, a] = module_args (args)
  % The inputs of a module call with their defaults, as the modules read them.
  defaults = {[], [], [], 0, 0.5, 3, [], [-1 0 0]};
  given = numel (args);
  defaults(1:given) = args;
  [noisy, sigma_s, sigma_r, threshold, guide_sigma, iterations, reference, a] = defaults{:};
  if (given < 7)
    reference = noisy;
  endif
  if (isnan (iterations) || iterations >= 2^31 || iterations <= -2^31 - 1)
    iterations = -2^31;
  else
    iterations = fix (iterations);
  endif
endfunction
