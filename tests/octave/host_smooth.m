function maps = host_smooth (maps, guide_sigma)
  % Smooths each guide map as the modules have the host do it: one
  % fspecial('gaussian') kernel whose width follows from guide_sigma, then
  % imfilter with 'replicate' map by map.
  s = guide_sigma * guide_sigma;
  b = sqrt (s * 6.2831852) * 0.001;
  d = log (b) * (s * -2);
  r = ceil (sqrt (d));
  if (! (real (r) > 1) || ! isreal (r))
    r = 1;
  endif
  k = 2 * r + 1;
  kernel = fspecial ("gaussian", [k k], guide_sigma);
  for m = 1:numel (maps)
    maps{m} = imfilter (maps{m}, kernel, "replicate");
  endfor
endfunction
