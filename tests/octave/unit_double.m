function x = unit_double (img)
%UNIT_DOUBLE An image in unit doubles, as the front end read it in M-code.
%   double, single and logical as they are; an integer class by the range of
%   its class, lowest value 0, highest 1: im2double for uint8, uint16 and
%   int16; int64 centred on 0, v / 2^64, since the doubles near 0.5 are 2048
%   of its units apart. The oracle of the module's own reading.
if (isfloat (img) || islogical (img))
  x = double (img);
  return;
end
cls = class (img);
lo = double (intmin (cls));
hi = double (intmax (cls));
if (strcmp (cls, 'int64'))
  x = double (img) / (hi - lo);
else
  x = (double (img) - lo) / (hi - lo);
end
end
