function maps = multilag_maps (I)
  % The six guide maps H1, V1, H2, V2, H3, V3 of lags 1, 2 and 3, written
  % from their definition in this host's language; +0 where a sample would
  % fall outside the image.
  [M, N] = size (I);
  [H1, H2, H3, V1, V2, V3] = deal (zeros (M, N));
  c = 2:N;      H1(:, c) = abs (I(:, c) - I(:, c - 1));
  c = 2:N - 1;  H2(:, c) = abs (I(:, c + 1) - I(:, c - 1));
  c = 3:N - 1;  H3(:, c) = abs (I(:, c + 1) - I(:, c - 2));
  r = 2:M;      V1(r, :) = abs (I(r, :) - I(r - 1, :));
  r = 2:M - 1;  V2(r, :) = abs (I(r + 1, :) - I(r - 1, :));
  r = 3:M - 1;  V3(r, :) = abs (I(r + 1, :) - I(r - 2, :));
  maps = {H1, V1, H2, V2, H3, V3};
endfunction
