function out = imfilter (varargin)
  % An imfilter that keeps each result it hands out and hands it out again
  % for the same input, as a caching user function may: the host returns
  % the kept array itself, sharing its storage with the cache.
  global imfilter_cache
  key = sprintf ("%.17g,", size (varargin{1}), varargin{1});
  if (! isfield (imfilter_cache, "keys"))
    imfilter_cache = struct ("keys", {{}}, "values", {{}});
  endif
  k = find (strcmp (imfilter_cache.keys, key), 1);
  if (isempty (k))
    pkg load image
    here = fileparts (mfilename ("fullpath"));
    rmpath (here);
    unwind_protect
      value = imfilter (varargin{:});
    unwind_protect_cleanup
      addpath (here);
    end_unwind_protect
    imfilter_cache.keys{end + 1} = key;
    imfilter_cache.values{end + 1} = value;
    k = numel (imfilter_cache.keys);
  endif
  out = imfilter_cache.values{k};
endfunction
