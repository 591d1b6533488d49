function [passed, failed] = tally (passed, failed, ok, name)
  % Counts one check of a host test and names it when it fails.
  if (ok)
    passed += 1;
  else
    failed += 1;
    printf ("FAILED: %s\n", name);
  endif
endfunction
