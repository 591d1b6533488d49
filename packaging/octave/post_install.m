function post_install (desc)
  % Octave reads the help text (and the tests) of a compiled module only
  % from a .m file in the module's own folder, and pkg install puts every .m
  % file into the architecture-independent one: move the two help files
  % beside their modules. The front end's own module is private to it, so
  % it goes into private/ beside the front end.
  modules = glob (fullfile (desc.archprefix, "*", "edgesmooth_single.mex"));
  if (numel (modules) != 1)
    error ("edgesmooth: the compiled modules were not installed below %s", desc.archprefix);
  endif
  archdir = fileparts (modules{1});
  for name = {"edgesmooth_single.m", "edgesmooth_triple.m"}
    [ok, msg] = movefile (fullfile (desc.dir, name{1}), archdir);
    if (! ok)
      error ("edgesmooth: cannot move %s beside its module: %s", name{1}, msg);
    endif
  endfor
  private = fullfile (desc.dir, "private");
  if (! isfolder (private) && ! mkdir (private))
    error ("edgesmooth: cannot make %s", private);
  endif
  [ok, msg] = movefile (fullfile (archdir, "edgesmooth_mex.mex"), private);
  if (! ok)
    error ("edgesmooth: cannot move edgesmooth_mex.mex into %s: %s", private, msg);
  endif
  printf ("edgesmooth %s: built edgesmooth_single.mex and edgesmooth_triple.mex in %s and the front end's edgesmooth_mex.mex in %s\n", desc.version, archdir, private);
endfunction
