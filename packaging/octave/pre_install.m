function pre_install (desc)
  % pkg install shows the compiler's output only with -verbose, and the
  % build takes about a minute: say what is about to be compiled.
  units = {};
  table = fullfile ("src", "units.txt");
  if (exist (table, "file"))
    for line = strsplit (fileread (table), "\n")
      fields = strtrim (strsplit (line{1}, "|"));
      if (numel (fields) == 5 && strcmp (fields{1}, "unit"))
        units{end + 1} = sprintf ("%s (%s)", fields{2}, fields{3}); %#ok<AGROW>
      endif
    endfor
  endif
  printf ("edgesmooth %s: compiling %d units with mkoctfile --mex into edgesmooth_single.mex and ", ...
          desc.version, numel (units));
  printf ("edgesmooth_triple.mex (about a minute; pkg install -verbose shows the compiler):\n");
  printf ("  %s\n", units{:});
endfunction
