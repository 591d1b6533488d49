function failed = report_check (ok, what)
  % Prints one line per check; returns 1 when it failed, 0 otherwise.
  failed = double (! ok);
  printf ("%s: %s\n", {"FAILED", "ok"}{ok + 1}, what);
endfunction
