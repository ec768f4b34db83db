#!/usr/bin/env python3
"""Hard-links a Wine prefix's copies of Wine's own Windows files to the installed files.

wineboot copies every built-in DLL and program into the prefix (some 600 MB a width); the
copies are byte for byte the files under /usr/lib/<arch>/wine/<arch>-windows. Linking them
leaves one copy on disk. Only files of the prefix are replaced, and only by a file of the
same name and the same content; run it on a prefix that no Wine server is using.
Usage: wine-share-dlls.py PREFIX...
"""
import filecmp
import glob
import os
import sys

def installed_files():
    by_key = {}
    for d in sorted(glob.glob("/usr/lib/*/wine/*-windows")):
        for name in os.listdir(d):
            path = os.path.join(d, name)
            if os.path.isfile(path) and not os.path.islink(path):
                by_key.setdefault((name.lower(), os.path.getsize(path)), []).append(path)
    return by_key

def share(prefix, by_key):
    saved = 0
    windows = os.path.join(prefix, "drive_c", "windows")
    for root, _, files in os.walk(windows):
        for name in files:
            path = os.path.join(root, name)
            if os.path.islink(path):
                continue
            st = os.lstat(path)
            for source in by_key.get((name.lower(), st.st_size), []):
                src = os.stat(source)
                if (src.st_dev, src.st_ino) == (st.st_dev, st.st_ino):
                    break
                if src.st_dev != st.st_dev or not filecmp.cmp(source, path, shallow=False):
                    continue
                tmp = path + ".zel-link"
                try:
                    os.link(source, tmp)
                    os.replace(tmp, path)
                    saved += st.st_size
                except OSError:
                    if os.path.exists(tmp):
                        os.unlink(tmp)
                break
    return saved

def main():
    by_key = installed_files()
    for prefix in sys.argv[1:]:
        if os.path.isdir(prefix):
            share(prefix, by_key)

if __name__ == "__main__":
    main()
