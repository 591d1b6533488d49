function failed = src_archive_test (folder, cmake_mex_dir)
  % The unzipped source archive as a user builds it: build_mex inside the
  % folder, the help files' built-in tests run there (its README says so),
  % and the modules' bits against the CMake build's. Returns the number of
  % failed checks.
  cd (folder);
  build_mex
  pkg load image
  failed = 0;
  for name = {"edgesmooth", "edgesmooth_scales", "edgesmooth_single", "edgesmooth_triple"}
    [passed, total] = test (name{1}, "quiet");
    failed += report_check (total > 0 && passed == total,
                            sprintf ("test %s in its own folder: %d of %d passed", name{1}, passed, total));
  endfor
  % The current folder comes before the path: leave it, so that the CMake
  % build's modules can be put first.
  cd ("..");
  addpath (folder);
  failed += same_bits_as_cmake_build (cmake_mex_dir, folder);
endfunction
