function s = picture_set (held)
%PICTURE_SET 'held out' or 'tuning', as the benchmarks' tables name a picture's set.
if (held)
  s = 'held out';
else
  s = 'tuning';
end
end
