function [names, clean, held, tuning] = bench_pictures (folder)
%BENCH_PICTURES The benchmarks' pictures: scikit-image's test pictures in FOLDER.
%   [NAMES, CLEAN, HELD, TUNING] = BENCH_PICTURES (FOLDER) reads each
%   picture as doubles in [0, 1] (horse, a silhouette stored as RGB with
%   equal channels, as grey) and says which a method may be tuned on
%   (TUNING) and which judge it (HELD, true for those).
names = {'camera.png', 'moon.png', 'coins.png', 'brick.png', 'grass.png', 'gravel.png', 'horse.png', ...
         'text.png', 'astronaut.png', 'coffee.png', 'chelsea.png', 'rocket.jpg', 'retina.jpg'};
tuning = {'camera.png', 'coins.png', 'grass.png', 'horse.png', 'astronaut.png', 'coffee.png'};
held = ~ismember (names, tuning);
clean = cell (size (names));
for p = 1:numel (names)
  clean{p} = im2double (imread (fullfile (folder, names{p})));
  if (strcmp (names{p}, 'horse.png'))
    clean{p} = clean{p}(:, :, 1);
  end
end
end
