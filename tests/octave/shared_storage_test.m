function failed = shared_storage_test ()
  % The modules write only into arrays they created: an imfilter that hands
  % back arrays it keeps (tests/octave/caching_imfilter) finds them as they
  % were after each module smoothed with them, and the results are those of
  % the real imfilter.
  pkg load image
  global imfilter_cache
  rand ("seed", 5);
  x = rand (24, 30);
  passed = 0;
  failed = 0;
  calls = {
    "edgesmooth_single", @() edgesmooth_single (x, 4, 0.3)
    "edgesmooth_triple", @() edgesmooth_triple (x, 4, 0.3, 0, 0.5, 3, x, [-0.6 -0.25 -0.1])
    "edgesmooth host",   @() edgesmooth (x, "SpatialSigma", 4, "RangeSigma", 0.3, "GuideSmoothing", "host")
  };
  here = fileparts (mfilename ("fullpath"));
  for c = 1:rows (calls)
    [name, call] = calls{c, :};
    want = call ();
    imfilter_cache = [];
    addpath (fullfile (here, "caching_imfilter"));
    unwind_protect
      first = call ();
      kept = imfilter_cache.values;
      copies = cellfun (@(v) v + 0, kept, "UniformOutput", false);
      second = call ();
    unwind_protect_cleanup
      rmpath (fullfile (here, "caching_imfilter"));
    end_unwind_protect
    [passed, failed] = tally (passed, failed, isequal (imfilter_cache.values, copies), [name ": kept maps unchanged"]);
    [passed, failed] = tally (passed, failed, isequal (first, want) && isequal (second, want), [name ": results"]);
  endfor
  printf ("shared storage: %d passed, %d failed\n", passed, failed);
endfunction
