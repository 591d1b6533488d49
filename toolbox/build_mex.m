function build_mex (outdir)
%BUILD_MEX Build the edgesmooth modules from inside MATLAB or Octave.
%   BUILD_MEX compiles edgesmooth_single and edgesmooth_triple into this
%   folder, beside their help files, and the front end's own module
%   edgesmooth_mex into its private/ folder. It finds the C++ sources in the
%   folder src/ beside it (the unzipped source archive) or one level up
%   (toolbox/ of a checkout of the repository).
%   BUILD_MEX(OUTDIR) puts the modules in OUTDIR (and OUTDIR/private) instead.
%
%   MATLAB: needs a C++17 compiler set up with "mex -setup C++" (MSVC or
%   MinGW-w64 on Windows, GCC on Linux, Xcode's clang on macOS). The modules
%   use the 32-bit array-dimension API (-compatibleArrayDims).
%   Octave: needs mkoctfile (Debian/Ubuntu package octave-dev).
%
%   The units, their instruction sets and the flags come from the table
%   units.txt beside the sources. Every unit is compiled on its own, with
%   the flags of its instruction set, and the objects are then linked into
%   each module.
%   Floating-point contraction (fused multiply-add) is switched off
%   (-ffp-contract=off, MSVC /fp:strict): the filters are defined operation
%   by operation and return the same bits on every machine.
%
%   See also EDGESMOOTH, EDGESMOOTH_SINGLE, EDGESMOOTH_TRIPLE.

% Copyright (c) 2026, The edgesmooth authors. BSD 3-Clause License.

% units.txt is also the table of the CMake build and the package's Makefile;
% its module rows name the modules and their folders below OUTDIR
% (edgesmooth_mex serves only edgesmooth.m, which finds it in private/).

here = fileparts (mfilename ('fullpath'));
if (nargin < 1)
  outdir = here;
end
root = fullfile (here, 'src');
if (~exist (fullfile (root, 'units.txt'), 'file'))
  root = fileparts (here);
end
table = fullfile (root, 'units.txt');
if (~exist (table, 'file'))
  error ('build_mex:missingSource', ...
         'build_mex: units.txt not found in %s or %s: run build_mex from the unzipped source archive or from toolbox/ of a checkout.', ...
         fullfile (here, 'src'), root);
end
[sources, isas, flag_rows, module_rows] = read_units (table);
modules = module_rows(:, 1)';
folders = strrep (module_rows(:, 2)', '.', '');
for k = 1:size (sources, 1)
  if (~exist (fullfile (root, sources{k, 1}), 'file'))
    error ('build_mex:missingSource', ...
           'build_mex: %s not found below %s: run build_mex from the unzipped source archive or from toolbox/ of a checkout.', ...
           sources{k, 1}, root);
  end
end

is_octave = exist ('OCTAVE_VERSION', 'builtin') ~= 0;
if (is_octave)
  machine = computer ();
  if (~isempty (regexp (machine, '^(x86_64|amd64)', 'once')))
    arch = 'x86_64';
  elseif (~isempty (regexp (machine, '^(aarch64|arm64)', 'once')))
    arch = 'aarch64';
  else
    arch = strtok (machine, '-');
  end
  compiler = 'gnu';
else
  if (strcmp (computer ('arch'), 'maca64'))  % Apple silicon; win64, glnxa64, maci64 are x86-64
    arch = 'aarch64';
  else
    arch = 'x86_64';
  end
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

% The table's flag columns: GCC and clang, then MSVC.
column = 1 + strcmp (compiler, 'msvc');
if (strcmp (compiler, 'msvc'))
  common_flags = [scope_flags(flag_rows, 'every', column) ' /std:c++17'];
else
  common_flags = ['-std=c++17 ' scope_flags(flag_rows, 'every', column)];
  if (ispc)
    common_flags = [common_flags ' ' scope_flags(flag_rows, 'mingw', column)];
  end
end
% A set's flags only for its own architecture: elsewhere its unit is a stub.
isa_flags = struct ();
for k = 1:size (isas, 1)
  isa_flags.(isas{k, 1}) = '';
  if (any (strcmp (isas{k, 2}, {'any', arch})))
    isa_flags.(isas{k, 1}) = isas{k, 2 + column};
  end
end
for k = 1:size (sources, 1)
  if (~isfield (isa_flags, sources{k, 2}))
    error ('build_mex:badTable', 'build_mex: %s: the instruction set %s of %s has no isa row.', ...
           table, sources{k, 2}, sources{k, 1});
  end
end

objdir = tempname ();
mkdir (objdir);
objects = cell (size (sources, 1), 1);
try
  fprintf ('build_mex: compiling %d units of %s (about a minute)\n', size (sources, 1), table);
  for k = 1:size (sources, 1)
    flags = strtrim ([common_flags ' ' isa_flags.(sources{k, 2})]);
    source = fullfile (root, sources{k, 1});
    fprintf ('build_mex: [%d/%d] %s (%s)\n', k, size (sources, 1), sources{k, 1}, sources{k, 2});
    if (is_octave)
      objects{k} = fullfile (objdir, [bases{k} '.o']);
      compile_octave (['-O3 ' flags], ['-I' root], source, objects{k});
    else
      objects{k} = compile_matlab (compiler, flags, ['-I' root], source, objdir, bases{k});
    end
  end
  for m = 1:numel (modules)
    name = modules{m};
    linked = objects(cellfun (@(list) links_into (list, name), sources(:, 4)));
    where = fullfile (outdir, folders{m});
    if (~exist (where, 'dir'))
      mkdir (where);
    end
    if (is_octave)
      mkoctfile ('--mex', '-o', fullfile (where, [name '.mex']), linked{:});
    else
      mex ('-compatibleArrayDims', '-outdir', where, '-output', name, linked{:});
    end
    fprintf ('build_mex: built %s in %s\n', name, where);
  end
catch err
  remove_objects (objects, objdir);
  rethrow (err);
end
remove_objects (objects, objdir);
end

function [units, isas, flags, modules] = read_units (file)
% The rows of the table by kind, "-" read as empty: units {path, isa, part,
% module}, isas {name, architecture, GNU flags, MSVC flags}, flags {scope,
% GNU flags, MSVC flags}, modules {name, folder, entry}.
lines = regexp (fileread (file), '\r?\n', 'split');
units = cell (0, 4);
isas = cell (0, 4);
flags = cell (0, 3);
modules = cell (0, 3);
for k = 1:numel (lines)
  line = strtrim (lines{k});
  if (isempty (line) || line(1) == '#')
    continue;
  end
  fields = strtrim (regexp (line, '\|', 'split'));
  fields(strcmp (fields, '-')) = {''};
  if (strcmp (fields{1}, 'unit') && numel (fields) == 5)
    units(end + 1, :) = fields(2:5);
  elseif (strcmp (fields{1}, 'isa') && numel (fields) == 7)
    isas(end + 1, :) = fields(2:5);
  elseif (strcmp (fields{1}, 'flags') && numel (fields) == 4)
    flags(end + 1, :) = fields(2:4);
  elseif (strcmp (fields{1}, 'module') && numel (fields) == 4)
    modules(end + 1, :) = fields(2:4);
  else
    error ('build_mex:badTable', 'build_mex: %s, line %d: not a unit, isa, flags or module row.', file, k);
  end
end
end

function yes = links_into (list, name)
% Whether a unit's module field ("all" or names separated by ",") takes in NAME.
modules = strtrim (strsplit (list, ','));
yes = any (strcmp (modules, 'all') | strcmp (modules, name));
end

function f = scope_flags (flags, scope, column)
f = strjoin (flags(strcmp (flags(:, 1), scope), 1 + column)', ' ');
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
