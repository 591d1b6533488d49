function build_mex (outdir)
%BUILD_MEX Build the edgesmooth modules from inside MATLAB or Octave.
%   BUILD_MEX compiles edgesmooth_single and edgesmooth_triple into this
%   folder, beside their help files. It finds the C++ sources in the folder
%   src/ beside it (the unzipped source archive) or one level up (toolbox/
%   of a checkout of the repository).
%   BUILD_MEX(OUTDIR) puts the modules in OUTDIR instead.
%
%   MATLAB: needs a C++17 compiler set up with "mex -setup C++" (MSVC or
%   MinGW-w64 on Windows, GCC on Linux, Xcode's clang on macOS). The modules
%   use the 32-bit array-dimension API (-compatibleArrayDims).
%   Octave: needs mkoctfile (Debian/Ubuntu package octave-dev).
%
%   Every source file is compiled on its own, with the flags of its
%   instruction set, and the objects are then linked into each module.
%   Floating-point contraction (fused multiply-add) is switched off
%   (-ffp-contract=off, MSVC /fp:strict): the filters are defined operation
%   by operation and return the same bits on every machine.
%
%   See also EDGESMOOTH, EDGESMOOTH_SINGLE, EDGESMOOTH_TRIPLE.

% Copyright (c) 2026, The edgesmooth authors. BSD 3-Clause License.

% The sources: path below the source root, instruction set, module.
% Instruction sets: 'any' (no flag), 'sse2' (no flag: the x86-64 baseline),
% 'avx2' and 'avx512' (their flag on x86-64), 'neon' (no flag). Every unit
% is compiled on every platform: a unit of another architecture compiles to
% an empty stub, without its flag. Module 'both' goes into both modules.
sources = {
  'common/exp.cpp'                       'any'     'both'
  'common/log.cpp'                       'any'     'both'
  'common/isa.cpp'                       'any'     'both'
  'common/recursive_filter.cpp'          'any'     'both'
  'common/kernels/kernels_scalar.cpp'    'any'     'both'
  'common/kernels/kernels_sse2.cpp'      'sse2'    'both'
  'common/kernels/kernels_avx2.cpp'      'avx2'    'both'
  'common/kernels/kernels_avx512.cpp'    'avx512'  'both'
  'common/kernels/kernels_neon.cpp'      'neon'    'both'
  'host/kernel_radius.cpp'               'any'     'both'
  'host/mex_interface.cpp'               'any'     'both'
  'single/guide_gradients.cpp'           'any'     'edgesmooth_single'
  'single/smooth_first_order.cpp'        'any'     'edgesmooth_single'
  'single/edgesmooth_single.cpp'         'any'     'edgesmooth_single'
  'triple/guide_gradients_multilag.cpp'  'any'     'edgesmooth_triple'
  'triple/smooth_third_order.cpp'        'any'     'edgesmooth_triple'
  'triple/edgesmooth_triple.cpp'         'any'     'edgesmooth_triple'
};
modules = {'edgesmooth_single', 'edgesmooth_triple'};

here = fileparts (mfilename ('fullpath'));
if (nargin < 1)
  outdir = here;
end
root = fullfile (here, 'src');
if (~exist (fullfile (root, sources{1, 1}), 'file'))
  root = fileparts (here);
end
for k = 1:size (sources, 1)
  if (~exist (fullfile (root, sources{k, 1}), 'file'))
    error ('build_mex:missingSource', ...
           'build_mex: %s not found below %s: run build_mex from the unzipped source archive or from toolbox/ of a checkout.', ...
           sources{k, 1}, root);
  end
end

is_octave = exist ('OCTAVE_VERSION', 'builtin') ~= 0;
if (is_octave)
  is_x86 = ~isempty (regexp (computer (), '^(x86_64|amd64)', 'once'));
  compiler = 'gnu';
else
  is_x86 = ~strcmp (computer ('arch'), 'maca64');  % Apple silicon; win64, glnxa64, maci64 are x86-64
  config = mex.getCompilerConfigurations ('C++', 'Selected');
  if (isempty (config))
    error ('build_mex:noCompiler', 'build_mex: no C++ compiler is set up: run mex -setup C++ first.');
  end
  if (strncmpi (config.ShortName, 'MSVC', 4))
    compiler = 'msvc';
  else
    compiler = 'gnu';
  end
end

% Objects are named after their sources: the names must not collide.
[~, bases] = cellfun (@fileparts, sources(:, 1), 'UniformOutput', false);
if (numel (unique (bases)) < numel (bases))
  error ('build_mex:sameName', 'build_mex: two sources in the table have the same file name.');
end

if (strcmp (compiler, 'msvc'))
  common_flags = '/fp:strict /std:c++17';
  isa_flags = struct ('any', '', 'sse2', '', 'neon', '', 'avx2', '/arch:AVX2', 'avx512', '/arch:AVX512');
else
  common_flags = '-std=c++17 -ffp-contract=off -fno-fast-math -fno-math-errno';
  if (ispc)
    % MinGW's GCC cannot align the Windows stack beyond 16 bytes, so its
    % spills of AVX registers must use unaligned moves.
    common_flags = [common_flags ' -Wa,-muse-unaligned-vector-move'];
  end
  isa_flags = struct ('any', '', 'sse2', '', 'neon', '', 'avx2', '-mavx2', 'avx512', '-mavx512f');
end
if (~is_x86)
  [isa_flags.avx2, isa_flags.avx512] = deal ('');
end

objdir = tempname ();
mkdir (objdir);
objects = cell (size (sources, 1), 1);
try
  for k = 1:size (sources, 1)
    flags = strtrim ([common_flags ' ' isa_flags.(sources{k, 2})]);
    source = fullfile (root, sources{k, 1});
    if (is_octave)
      objects{k} = fullfile (objdir, [bases{k} '.o']);
      compile_octave (['-O3 ' flags], ['-I' root], source, objects{k});
    else
      objects{k} = compile_matlab (compiler, flags, ['-I' root], source, objdir, bases{k});
    end
  end
  for m = 1:numel (modules)
    name = modules{m};
    linked = objects(strcmp (sources(:, 3), 'both') | strcmp (sources(:, 3), name));
    if (is_octave)
      mkoctfile ('--mex', '-o', fullfile (outdir, [name '.mex']), linked{:});
    else
      mex ('-compatibleArrayDims', '-outdir', outdir, '-output', name, linked{:});
    end
    fprintf ('build_mex: built %s in %s\n', name, outdir);
  end
catch err
  remove_objects (objects, objdir);
  rethrow (err);
end
remove_objects (objects, objdir);
end

function compile_octave (flags, include, source, object)
% mkoctfile takes the compiler flags from the environment.
old = getenv ('CXXFLAGS');
setenv ('CXXFLAGS', flags);
try
  mkoctfile ('--mex', '-c', include, source, '-o', object);
catch err
  setenv ('CXXFLAGS', old);
  rethrow (err);
end
setenv ('CXXFLAGS', old);
end

function object = compile_matlab (compiler, flags, include, source, objdir, base)
if (strcmp (compiler, 'msvc'))
  flags = {['COMPFLAGS=$COMPFLAGS ' flags]};
else
  flags = {['CXXFLAGS=$CXXFLAGS ' flags]};
end
mex ('-c', '-compatibleArrayDims', '-O', flags{:}, include, '-outdir', objdir, source);
object = fullfile (objdir, [base '.obj']);
if (~exist (object, 'file'))
  object = fullfile (objdir, [base '.o']);
end
end

function remove_objects (objects, objdir)
for k = 1:numel (objects)
  if (~isempty (objects{k}) && exist (objects{k}, 'file'))
    delete (objects{k});
  end
end
rmdir (objdir);
end
