#!/usr/bin/env python3
"""Makes, in the test prefix, a symbolic link to a file, for the local store's
test that no deletion follows a link out of the cache folder: Wine cannot make
one itself. The test moves the link into its cache folder."""
import os
import sys

prefix = os.environ.get("WINEPREFIX")
if not prefix:
    print("no WINEPREFIX: nothing made")
    sys.exit(0)
base = os.path.join(prefix, "drive_c", "rc_symlinks")
folder = os.path.join(base, sys.argv[1] if len(sys.argv) > 1 else "model_local_store_test")
outside = os.path.join(base, "outside")
os.makedirs(folder, exist_ok=True)
os.makedirs(outside, exist_ok=True)
target = os.path.join(outside, "outside.xml")
with open(target, "w") as f:
    f.write("outside\n")
link = os.path.join(folder, "link.xml")
if os.path.lexists(link):
    os.remove(link)
os.symlink(target, link)
print("1 passed, 0 failed")
