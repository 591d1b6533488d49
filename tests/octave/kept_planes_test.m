function failed = kept_planes_test ()
  % The front end's module keeps its large planes between calls. A call
  % made with them kept gives the bits of the same call made after the
  % module was cleared, a larger call after a smaller one and a smaller
  % after a larger one among them (first and third order, given and chosen
  % scales, one and two threads); clearing the module gives the memory back
  % (the resident size in /proc/self/status). Octave has no 'clear mex',
  % and 'clear edgesmooth_mex' reaches the module only where it is on the
  % path, as here; through edgesmooth, whose private function it is,
  % 'clear functions' clears it.
  pkg load image
  addpath (fullfile (fileparts (which ("edgesmooth_single")), "private"));
  failed = 0;
  rand ("seed", 31);
  small = uint8 (255 * rand (640, 900, 3));  % planes of 4.4 MB, the least kept
  large = uint8 (255 * rand (1024, 1100, 3));
  cases = {struct("SpatialSigma", 8, "RangeSigma", 0.2, "Threads", 1), ...
           struct("Threads", 2), ...
           struct("Order", 3, "SpatialSigma", 8, "RangeSigma", 0.2, "Threads", 2), ...
           struct("Order", 3, "Threads", 1)};
  for k = 1:numel (cases)
    o = cases{k};
    clear edgesmooth_mex
    cold_small = edgesmooth_mex (small, o);
    clear edgesmooth_mex
    cold_large = edgesmooth_mex (large, o);
    warm_large = edgesmooth_mex (large, o);
    warm_small = edgesmooth_mex (small, o);   % smaller after larger
    larger = edgesmooth_mex (large, o);       % larger after smaller
    if (! isequaln (cold_large, warm_large, larger) || ! isequaln (cold_small, warm_small))
      printf ("FAILED: case %d: a call with the planes kept differs from one without\n", k);
      failed = failed + 1;
    endif
  endfor

  status = "/proc/self/status";
  if (! exist (status, "file"))
    printf ("kept_planes_test: no %s here, the memory given back not measured\n", status);
    return;
  endif
  rss_mb = @() str2double (regexp (fileread (status), 'VmRSS:\s*(\d+)', "tokens", "once"){1}) / 1024;
  ways = {"clear edgesmooth_mex", @(x) edgesmooth_mex (x, struct ("SpatialSigma", 8)); ...
          "clear functions", @(x) edgesmooth (x, "SpatialSigma", 8)};
  for w = 1:rows (ways)
    call = ways{w, 2};
    call (large);
    eval (ways{w, 1});
    before = rss_mb ();
    call (large);
    kept = rss_mb ();
    eval (ways{w, 1});
    after = rss_mb ();
    printf ("kept_planes_test: %s: resident %.0f MB, %.0f with the planes kept, %.0f after\n",
            ways{w, 1}, before, kept, after);
    if (kept - before < 16 || after - before > 0.1 * (kept - before))
      printf ("FAILED: %s did not give back the kept planes\n", ways{w, 1});
      failed = failed + 1;
    endif
  endfor
endfunction
