function same = same_bits (a, b)
  % True when a and b have the same class, size and bit patterns (64 for a
  % double, 32 for a single), or NaN at the same places; arrays of the other
  % classes must be equal.
  same = strcmp (class (a), class (b)) && isequal (size (a), size (b));
  if (same && ! isempty (a))
    if (isfloat (a))
      bits = {"uint32", "uint64"}{1 + isa (a, "double")};
      ua = typecast (a(:), bits);
      ub = typecast (b(:), bits);
      same = all ((ua == ub) | (isnan (a(:)) & isnan (b(:))));
    else
      same = isequal (a, b);
    endif
  endif
endfunction
