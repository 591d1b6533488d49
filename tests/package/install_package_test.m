function failed = install_package_test (tarball, prefix, cmake_mex_dir)
  % The Octave package as a user installs it, into PREFIX: pkg install,
  % pkg load, help, the built-in tests, the demo, and the modules' bits
  % against the CMake build's. Returns the number of failed checks.
  mkdir (prefix);
  pkg ("prefix", prefix, prefix);
  pkg ("local_list", fullfile (prefix, "octave_packages"));
  pkg ("install", "-local", tarball);
  pkg load edgesmooth
  failed = report_check (exist ("fspecial") == 2 && exist ("imfilter") == 2,
                         "pkg load edgesmooth loads the image package");
  failed += report_check (! isempty (strfind (help ("edgesmooth_single"), "first-order recursive filter")),
                          "help edgesmooth_single");
  for name = {"edgesmooth", "edgesmooth_single", "edgesmooth_triple"}
    [passed, total] = test (name{1}, "quiet");
    failed += report_check (total > 0 && passed == total,
                            sprintf ("test %s: %d of %d passed", name{1}, passed, total));
  endfor
  shown = evalc ("demo edgesmooth");
  failed += report_check (! isempty (strfind (shown, "PSNR")) && isempty (strfind (shown, "failed")),
                          "demo edgesmooth");
  failed += same_bits_as_cmake_build (cmake_mex_dir, prefix);
endfunction
