#!/usr/bin/env python3
"""The layer guard: no library of the project includes a header of a library it does not stand on.

The libraries and what each stands on are read from the project's CMake files, the one place
they are written: every `zel_library(name dir DEPS ...)` call. A library may include its own
headers and those of the libraries it names in DEPS, and of theirs, all the way down; any
other header of the project is above it or beside it. Every `#include` of every source and
header of every library is resolved as the compiler would find it (beside the including file
first, which is how `../kx/x.h` or `db/DB.h` reach another folder, then in the libraries'
folders), and the library that owns the file found must be one of those it may see.

  layers.py check ROOT     the tree at ROOT; prints each fault and exits 1 on any
  layers.py selftest       the guard on small trees of its own, clean and with planted faults
"""
import os
import re
import sys
import tempfile

SOURCE_EXT = (".cpp", ".c", ".h", ".hpp", ".inc")
# Folders that hold no library of the product.
SKIP_DIRS = {".git", "build", "third", "tests", "bench", "demo", "tools", "scripts", "cmake"}


def _strip_comments(text):
    return re.sub(r"#[^\n]*", "", text)


def read_libraries(root):
    """name -> (folder, [deps]) from every zel_library call under root."""
    libs = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("build"))
        if "CMakeLists.txt" not in files or os.path.samefile(folder, root):
            continue
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
            text = _strip_comments(f.read())
        variables = {"CMAKE_CURRENT_SOURCE_DIR": folder, "CMAKE_SOURCE_DIR": root}
        for m in re.finditer(r"\bset\(\s*(\w+)\s+([^\s()]+)\s*\)", text):
            variables[m.group(1)] = m.group(2)

        def expand(value):
            for _ in range(8):
                new = re.sub(r"\$\{(\w+)\}", lambda v: variables.get(v.group(1), v.group(0)), value)
                if new == value:
                    break
                value = new
            if "${" in value:
                raise SystemExit("layers: cannot read the folder %s in %s" % (value, folder))
            return os.path.normpath(value)

        for m in re.finditer(r"\bzel_library\(([^)]*)\)", text):
            words = m.group(1).split()
            name, where = words[0], expand(words[1])
            deps, mode = [], None
            for w in words[2:]:
                if w in ("DEPS", "SYSLIBS"):
                    mode = w
                elif mode == "DEPS":
                    deps.append(w)
            if name in libs:
                raise SystemExit("layers: library %s made twice" % name)
            libs[name] = (where, deps)
    if not libs:
        raise SystemExit("layers: no zel_library call under %s" % root)
    return libs


def visible(libs):
    """name -> the set of libraries whose headers it may include (itself among them)."""
    seen = {}
    for name in libs:
        todo, out = [name], set()
        while todo:
            lib = todo.pop()
            if lib in out or lib not in libs:
                continue
            out.add(lib)
            todo.extend(libs[lib][1])
        seen[name] = out
    return seen


INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)


def check(root):
    root = os.path.abspath(root)
    libs = read_libraries(root)
    owner = {os.path.normpath(d): n for n, (d, _) in libs.items()}
    may = visible(libs)
    faults = []
    for name, (folder, _) in sorted(libs.items()):
        if not os.path.isdir(folder):
            faults.append("%s: folder %s is missing" % (name, folder))
            continue
        for file in sorted(os.listdir(folder)):
            path = os.path.join(folder, file)
            if not file.endswith(SOURCE_EXT) or not os.path.isfile(path):
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for m in INCLUDE.finditer(text):
                quote, target = m.group(1), m.group(2)
                line = text.count("\n", 0, m.start()) + 1
                found = []
                if quote == '"':
                    beside = os.path.normpath(os.path.join(folder, target))
                    if os.path.isfile(beside):
                        found = [owner.get(os.path.dirname(beside), "")]
                if not found:
                    found = [n for n, (d, _) in libs.items() if os.path.isfile(os.path.join(d, target))]
                    # A header that some library it sees has is the one the compiler takes.
                    if any(n in may[name] for n in found):
                        continue
                for other in found:
                    if other == "":
                        where = os.path.relpath(os.path.dirname(beside), root)
                        faults.append("%s:%d: %s includes \"%s\", which lies in %s, no library's folder"
                                      % (os.path.relpath(path, root), line, name, target, where))
                    elif other not in may[name]:
                        faults.append("%s:%d: %s includes \"%s\" of %s, which it does not stand on"
                                      % (os.path.relpath(path, root), line, name, target, other))
                    break
    return libs, faults


def run_check(root):
    libs, faults = check(root)
    for f in faults:
        print(f)
    print("layers: %d libraries, %d includes out of their layer" % (len(libs), len(faults)))
    return 1 if faults else 0


def selftest():
    """Trees of three layers (low, mid on low, side on low): clean, then with one planted fault each."""
    cases = [
        ("clean", None, None, 0),
        ("upward by name", "low/low.cpp", '#include "mid.h"\n', 1),
        ("upward by a relative path", "low/low.cpp", '#include "../mid/mid.h"\n', 1),
        ("upward by a sub-path", "low/low.h", '#include "sub/subl.h"\n', 1),
        ("beside", "mid/mid.cpp", '#include "side.h"\n', 1),
        ("beside by angle brackets", "mid/mid.h", "#include <side.h>\n", 1),
        ("down is fine", "mid/mid.cpp", '#include "../low/low.h"\n#include <low.h>\n', 0),
        ("outside every library", "low/low.cpp", '#include "../notes/n.h"\n', 1),
    ]
    failed = 0
    for title, file, plant, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            tree = {
                "CMakeLists.txt": "",
                "low/CMakeLists.txt": "set(_d ${CMAKE_CURRENT_SOURCE_DIR})\n"
                                      "zel_library(low ${_d} DEPS zel_extern SYSLIBS k32)\n"
                                      "# zel_library(commented DEPS x)\n"
                                      "zel_library(subl ${_d}/sub\n  DEPS low mid)\n",
                "low/low.h": "#include <windows.h>\n", "low/low.cpp": '#include "low.h"\n',
                "low/sub/subl.h": '#include "low.h"\n#include "mid.h"\n',
                "mid/CMakeLists.txt": "zel_library(mid ${CMAKE_CURRENT_SOURCE_DIR} DEPS low)\n",
                "mid/mid.h": '#include "low.h"\n', "mid/mid.cpp": '#include "mid.h"\n',
                "side/CMakeLists.txt": "zel_library(side ${CMAKE_CURRENT_SOURCE_DIR} DEPS low)\n",
                "side/side.h": "", "notes/n.h": "",
            }
            for rel, body in tree.items():
                os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                with open(os.path.join(root, rel), "w") as f:
                    f.write(body)
            if plant:
                with open(os.path.join(root, file), "a") as f:
                    f.write(plant)
            libs, faults = check(root)
            ok = len(faults) == expected and set(libs) == {"low", "subl", "mid", "side"}
            print("%s: %s%s" % ("ok" if ok else "FAILED", title, "".join("\n  " + x for x in faults)))
            failed += not ok
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "check":
        sys.exit(run_check(sys.argv[2]))
    if len(sys.argv) == 2 and sys.argv[1] == "selftest":
        sys.exit(selftest())
    print(__doc__)
    sys.exit(2)
