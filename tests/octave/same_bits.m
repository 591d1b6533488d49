function same = same_bits (a, b)
  % True when a and b have the same class, size and 64-bit patterns, or NaN
  % at the same places.
  same = strcmp (class (a), class (b)) && isequal (size (a), size (b));
  if (same && ! isempty (a))
    ua = typecast (a(:), "uint64");
    ub = typecast (b(:), "uint64");
    same = all ((ua == ub) | (isnan (a(:)) & isnan (b(:))));
  endif
endfunction
