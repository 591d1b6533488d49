function failed = same_bits_as_cmake_build (cmake_mex_dir, where)
  % Calls the modules as the path finds them (they must come from below
  % WHERE), then the same calls on the CMake build's modules in
  % CMAKE_MEX_DIR; every pair must agree bit for bit. The front end's own
  % module is called from the private/ folder beside the installed front
  % end, and from CMAKE_MEX_DIR/private. Returns the number of failed checks.
  pkg load image
  rand ("seed", 11);
  % Enough lines in each pass for several bands and a partial last one.
  x = kron ([0.2 0.9; 0.6 0.1], ones (35, 150)) + 0.05 * rand (70, 300);
  rgb = cat (3, x, flipud (x), fliplr (x));
  calls = {{"", "edgesmooth_single", x, 4, 0.3, 0.01, 1, 3}
           {"", "edgesmooth_triple", x, 4, 0.3, 0, 0.5, 3, fliplr(x), [-0.6 -0.25 -0.1]}
           {"private", "edgesmooth_mex", uint8(255 * rgb), struct("Order", 3, "Threads", 3)}};
  installed_private = fullfile (fileparts (which ("edgesmooth")), "private");
  failed = 0;
  for k = 1:numel (calls)
    [folder, name, args] = deal (calls{k}{1}, calls{k}{2}, calls{k}(3:end));
    if (! isempty (folder))
      addpath (installed_private);
    endif
    failed += report_check (strncmp (which (name), where, numel (where)), [name " comes from " which(name)]);
    got = feval (name, args{:});
    cmake_dir = fullfile (cmake_mex_dir, folder);
    addpath (cmake_dir);
    clear (name);
    failed += report_check (strncmp (which (name), cmake_dir, numel (cmake_dir)), [name " of the CMake build"]);
    want = feval (name, args{:});
    rmpath (cmake_dir);
    if (! isempty (folder))
      rmpath (installed_private);
    endif
    clear (name);
    failed += report_check (same_bits (got, want), [name " gives the CMake build's bits"]);
  endfor
endfunction
