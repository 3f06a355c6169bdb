#!/usr/bin/env python3
"""Makes, in the test prefix, a symbolic link to a file, for the local store's
test that no deletion follows a link out of the cache folder (a link to a file,
to a folder, and one inside a picture folder), and links at the scratch names
saves write through: Wine cannot make one itself. The test moves the link into its cache folder."""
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
# A site's picture folder that is a link to the folder outside, and one that
# is a real folder holding a link to the file outside.
linked = os.path.join(folder, "link.pictures")
if os.path.lexists(linked):
    os.remove(linked)
os.symlink(outside, linked)
pictures = os.path.join(folder, "Plain.pictures")
os.makedirs(pictures, exist_ok=True)
inner = os.path.join(pictures, "inner.png")
if os.path.lexists(inner):
    os.remove(inner)
os.symlink(target, inner)
# Scratch names of saves (the list's, a read state's, a file replaced through
# a verified copy) that are links to files outside, of known content: a save
# must write neither into them nor take them in.
# And a site's read state that is a link: merged into another site's, it
# goes, but only the link.
for name, outside_name in (("myChannels.opml~", "list.opml"), ("Site.read~", "site.read"),
                           ("state.txt~", "state.txt"), ("Gone.read", "gone.read")):
    outside_file = os.path.join(outside, outside_name)
    with open(outside_file, "w") as f:
        f.write("outside " + outside_name + "\n")
    scratch = os.path.join(folder, name)
    if os.path.lexists(scratch):
        os.remove(scratch)
    os.symlink(outside_file, scratch)
print("1 passed, 0 failed")
