function octave_peak_memory (rows, cols, channels, order)
%OCTAVE_PEAK_MEMORY The peak memory of one front-end call, per pixel.
%   OCTAVE_PEAK_MEMORY (ROWS, COLS, CHANNELS, ORDER) makes a ROWS x COLS x
%   CHANNELS uint8 image, resets this process's peak resident size
%   (/proc/self/clear_refs), calls edgesmooth on it once ('Order' ORDER,
%   every other option at its default) and prints how far the peak rose
%   above the resident size before the call, per pixel, and that plus the
%   input's own bytes. Run it in a fresh Octave: the peak is the process's.
img = zeros (rows, cols, channels, 'uint8');
img(:) = mod ((1:numel (img))', 251);   % some structure, in place
before = status_kib ('VmRSS');
fid = fopen ('/proc/self/clear_refs', 'w');
fprintf (fid, '5');
fclose (fid);
out = edgesmooth (img, 'Order', order);
peak = status_kib ('VmHWM');
pixels = rows * cols;
printf ('peak memory, %dx%dx%d uint8, order %d: %.1f bytes per pixel beyond the input (%.1f with it)\n', ...
        rows, cols, channels, order, 1024 * (peak - before) / pixels, ...
        1024 * (peak - before) / pixels + channels);
end

function kib = status_kib (field)
text = fileread ('/proc/self/status');
kib = sscanf (regexp (text, [field ':\s*\d+'], 'match', 'once'), [field ': %f']);
end
