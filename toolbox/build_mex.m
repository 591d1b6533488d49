function build_mex (outdir)
%BUILD_MEX Build the edgesmooth modules from inside MATLAB or Octave.
%   BUILD_MEX compiles edgesmooth_single and edgesmooth_triple from the
%   sources of this repository into this folder, beside their help files.
%   BUILD_MEX(OUTDIR) puts the modules in OUTDIR instead.
%
%   MATLAB: needs a C++17 compiler set up with "mex -setup C++" (MSVC or
%   MinGW-w64 on Windows, GCC on Linux, Xcode's clang on macOS). The modules
%   use the 32-bit array-dimension API (-compatibleArrayDims).
%   Octave: needs mkoctfile (Debian/Ubuntu package octave-dev).
%
%   Floating-point contraction (fused multiply-add) is switched off: the
%   filters are defined operation by operation and return the same bits
%   on every machine.
%
%   See also EDGESMOOTH_SINGLE, EDGESMOOTH_TRIPLE.

here = fileparts (mfilename ('fullpath'));
root = fileparts (here);
if (nargin < 1)
  outdir = here;
end

core = {'common/exp.cpp', 'common/log.cpp', 'common/recursive_filter.cpp', 'common/band_pass.cpp', ...
        'host/kernel_radius.cpp', 'host/mex_interface.cpp'};
modules = {
  'edgesmooth_single', {'single/edgesmooth_single.cpp', 'single/guide_gradients.cpp', ...
                        'single/smooth_first_order.cpp'}
  'edgesmooth_triple', {'triple/edgesmooth_triple.cpp', 'triple/guide_gradients_multilag.cpp', ...
                        'triple/smooth_third_order.cpp'}
};

is_octave = exist ('OCTAVE_VERSION', 'builtin') ~= 0;
for m = 1:size (modules, 1)
  name = modules{m, 1};
  if (~exist (fullfile (root, modules{m, 2}{1}), 'file'))
    fprintf ('build_mex: %s is not in this source tree, skipped\n', name);
    continue;
  end
  sources = cellfun (@(f) fullfile (root, f), [modules{m, 2}, core], 'UniformOutput', false);
  if (is_octave)
    old = getenv ('CXXFLAGS');
    setenv ('CXXFLAGS', '-O3 -std=c++17 -ffp-contract=off -fno-math-errno -Wno-psabi');
    cleanup = onCleanup (@() setenv ('CXXFLAGS', old));
    mkoctfile ('--mex', '-o', fullfile (outdir, [name '.mex']), ['-I' root], sources{:});
    clear cleanup
  else
    if (ispc && ~isempty (strfind (lower (mex.getCompilerConfigurations ('C++').Name), 'microsoft')))
      flags = {'COMPFLAGS=$COMPFLAGS /std:c++17 /fp:precise'};
    else
      flags = {'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off -fno-math-errno -Wno-psabi'};
    end
    mex ('-compatibleArrayDims', '-O', flags{:}, ['-I' root], '-outdir', outdir, ...
         '-output', name, sources{:});
  end
  fprintf ('build_mex: built %s in %s\n', name, outdir);
end
end
