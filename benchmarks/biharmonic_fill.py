#!/usr/bin/env python3
"""scikit-image's inpaint_biharmonic of one grey picture, for
missing_pixels_bench.m: reads M x N doubles and an M x N byte mask (column
major, nonzero where missing), writes the filled picture and prints the
seconds the inpainting took, the least of three."""
import sys
import time

import numpy as np
from skimage.restoration import inpaint_biharmonic

picture, mask, out, rows, cols = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
# C order: the inpainting's compiled part takes no other.
image = np.ascontiguousarray(np.fromfile(picture, dtype=np.float64).reshape((rows, cols), order="F"))
missing = np.ascontiguousarray(np.fromfile(mask, dtype=np.uint8).reshape((rows, cols), order="F") != 0)
seconds = float("inf")
for _ in range(3):
    start = time.perf_counter()
    filled = inpaint_biharmonic(np.where(missing, 0.0, image), missing)
    seconds = min(seconds, time.perf_counter() - start)
np.asfortranarray(filled).ravel(order="F").tofile(out)
print(f"{seconds:.6f}")
