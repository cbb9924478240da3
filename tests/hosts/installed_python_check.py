"""Imported from an installed tree: prints the change points of a step
series and the libvorbr the package loaded."""
import os

import vorbr

x = [(i * 37 % 11) / 10 + (4 if i >= 50 else 0) for i in range(100)]
print(vorbr.detect(x, max_segments=4).change_points,
      os.path.realpath(vorbr._library.lib._name))
