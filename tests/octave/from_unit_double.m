function out = from_unit_double (x, cls)
%FROM_UNIT_DOUBLE Unit doubles back in class CLS, as the front end wrote them in M-code.
%   Integer classes take x * (hi - lo) + lo (int64, read centred, x * 2^64)
%   rounded to the nearest value and saturated; single rounds; logical is
%   x > 0.5.
switch (cls)
  case 'logical'
    out = x > 0.5;
  case 'single'
    out = single (x);
  case 'double'
    out = x;
  otherwise
    lo = double (intmin (cls));
    range = double (intmax (cls)) - lo;
    if (strcmp (cls, 'int64'))
      lo = 0;
    end
    out = cast (x * range + lo, cls);
end
end
