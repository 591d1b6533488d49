function octave_peak_memory (rows, cols, channels, order, threads)
%OCTAVE_PEAK_MEMORY The peak memory of front-end calls, and what stays, per pixel.
%   OCTAVE_PEAK_MEMORY (ROWS, COLS, CHANNELS, ORDER, THREADS) makes a ROWS x
%   COLS x CHANNELS uint8 image and calls edgesmooth on it twice ('Order'
%   ORDER, 'Threads' THREADS (default nproc), every other option at its
%   default), resetting this process's peak resident size
%   (/proc/self/clear_refs) before each call. It prints, per pixel:
%     - the first (cold) call's peak above the resident size before it, and
%       that plus the input's own bytes;
%     - what stays resident after it beyond its result (memory the module or
%       the process keeps for the next call);
%     - the second call's peak above the resident size before it, which
%       holds what the first kept.
%   Run it in a fresh Octave: the peak is the process's.
if (nargin < 5)
  threads = nproc ();
end
img = zeros (rows, cols, channels, 'uint8');
img(:) = mod ((1:numel (img))', 251);   % some structure, in place
pixels = rows * cols;
per_pixel = @(kib) 1024 * kib / pixels;
before = status_kib ('VmRSS');
reset_peak ();
out = edgesmooth (img, 'Order', order, 'Threads', threads);
cold = status_kib ('VmHWM') - before;
after = status_kib ('VmRSS');
kept = per_pixel (after - before) - numel (out) / pixels;
reset_peak ();
again = edgesmooth (img, 'Order', order, 'Threads', threads);
warm = status_kib ('VmHWM') - after;
printf (['peak memory, %dx%dx%d uint8, order %d, T=%d: a cold call %.1f bytes per pixel beyond the input ' ...
         '(%.1f with it); kept after it %.1f; a second call %.1f beyond the resident size before it\n'], ...
        rows, cols, channels, order, threads, per_pixel (cold), per_pixel (cold) + channels, kept, per_pixel (warm));
end

function reset_peak ()
fid = fopen ('/proc/self/clear_refs', 'w');
fprintf (fid, '5');
fclose (fid);
end

function kib = status_kib (field)
text = fileread ('/proc/self/status');
kib = sscanf (regexp (text, [field ':\s*\d+'], 'match', 'once'), [field ': %f']);
end
