function pre_install (desc)
  % pkg install shows the compiler's output only with -verbose, and the
  % build takes about a minute: say what is about to be compiled, and into
  % which modules (the table's module rows, the front end's own among them).
  units = {};
  modules = {};
  table = fullfile ("src", "units.txt");
  if (exist (table, "file"))
    for line = strsplit (fileread (table), "\n")
      fields = strtrim (strsplit (line{1}, "|"));
      if (numel (fields) == 5 && strcmp (fields{1}, "unit"))
        units{end + 1} = sprintf ("%s (%s)", fields{2}, fields{3}); %#ok<AGROW>
      elseif (numel (fields) == 4 && strcmp (fields{1}, "module"))
        if (strcmp (fields{3}, "private"))
          modules{end + 1} = sprintf ("the front end's private %s.mex", fields{2}); %#ok<AGROW>
        else
          modules{end + 1} = sprintf ("%s.mex", fields{2}); %#ok<AGROW>
        endif
      endif
    endfor
  endif
  if (numel (modules) > 1)
    into = [strjoin(modules(1:end - 1), ", "), " and ", modules{end}];
  elseif (numel (modules) == 1)
    into = modules{1};
  else
    into = "the modules";
  endif
  printf ("edgesmooth %s: compiling %d units with mkoctfile --mex into %s ", desc.version, numel (units), into);
  printf ("(about a minute; pkg install -verbose shows the compiler):\n");
  printf ("  %s\n", units{:});
endfunction
