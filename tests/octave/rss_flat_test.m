function failed = rss_flat_test ()
  % Both modules called in a loop with Octave's range, diagonal and
  % permutation matrices as inputs, accepted and refused: the process's
  % resident size must stay flat. Octave gives such a matrix a full form
  % when a module reads its data; dimensions read before that are lost, about
  % 30 bytes a read, which the measured rounds would add up to over 400 kB.
  pkg load image
  failed = 0;
  status = "/proc/self/status";
  if (! exist (status, "file"))
    printf ("rss_flat_test: no %s here, not run\n", status);
    return;
  endif
  rss_kb = @() str2double (regexp (fileread (status), 'VmRSS:\s*(\d+)', "tokens", "once"){1});
  x = rand (6);
  swap = eye (6)(:, [2 1 3:6]);  % a permutation matrix
  rss = zeros (1, 6);
  for round = 1:numel (rss)  % the first two warm up Octave's own caches
    for k = 1:40
      edgesmooth_single (1:40, 4, 0.3);
      edgesmooth_single (x, 1:3, 0.3, 0, 0.5, 3, eye (6));
      edgesmooth_triple (x, 4, 0.3, 0, 0.5, 3, swap, -1:1);
      for j = 1:10
        try
          edgesmooth_single (1:40, 4, 0.3, 0, 0.5, 3, eye (3));
        end_try_catch
        try
          edgesmooth_triple (eye (4), 4, 0.3, 0, 0.5, 3, eye (4), 1:4);
        end_try_catch
      endfor
    endfor
    rss(round) = rss_kb ();
  endfor
  growth = rss(end) - rss(2);
  printf ("rss_flat_test: RSS after each round (kB): %s; growth after the warm-up %d kB\n",
          mat2str (rss), growth);
  if (growth > 100)
    printf ("FAILED: the resident size grew by %d kB\n", growth);
    failed = 1;
  endif
endfunction
