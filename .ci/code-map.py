#!/usr/bin/env python3
"""ARCHITECTURE.md maps the code by file and the machinery by folder.

  python3 .ci/code-map.py

It fails, printing each gap, unless:
- every file under src/ and include/ is named: some text in backquotes in
  ARCHITECTURE.md is its path from the top of the tree or a tail of it after
  a "/" (for src/Platform/Posix/Stop.cpp: `src/Platform/Posix/Stop.cpp`,
  `Posix/Stop.cpp` or `Stop.cpp`);
- every folder at the top of the tree is named, as `folder/`;
- every script of the machinery (the files of .ci/ and tools/, the .cmake
  and .py files of cmake/) opens with a comment that says what it does (after
  a #! line, a "#" comment or a docstring), since the map names folders, not
  scripts;
- the engine's invariants in ARCHITECTURE.md name every file that the
  engine (src/MD5, include/sumwise) includes beyond the standard library, and
  no file that it does not include;
- the system layer and the driver keep the include and link rules of their
  invariants: src/Platform includes neither <sumwise/MD5.h> nor a driver
  header, and a system header only in Posix/ and Windows/; src/Sumwise
  includes the standard library, <sumwise/MD5.h>, the system layer's shared
  headers and its own, and no system header; sumwise_platform links nothing
  of the project, sumwise_driver nothing but sumwise_platform and
  sumwise_md5 (and the compile settings sumwise_cxx);
- the presets table of docs/building.md names every preset of
  CMakePresets.json, and nothing else but presets and placeholders (<target>);
- bench/mca.sh has a KERNEL row for every kernel that src/MD5/MD5Internal.h
  declares (MD5Transform<Name>), as ARCHITECTURE.md says;
- the documents give the version of project() in CMakeLists.txt wherever
  they name a release's files or the version itself.
"""
import json
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CODE = ["src", "include"]
SCRIPTS = [".ci", "tools", "cmake"]


def tracked(*paths):
    out = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard", "--", *paths],
                         cwd=ROOT, check=True, capture_output=True, text=True).stdout
    return sorted(f for f in out.splitlines() if (ROOT / f).is_file())


def is_script(path):
    folder = path.split("/")[0]
    return folder in (".ci", "tools") or path.endswith((".cmake", ".py"))


def has_header(path):
    lines = (ROOT / path).read_text().splitlines()
    if lines and lines[0].startswith("#!"):
        lines = lines[1:]
    return bool(lines) and re.match(r'(# \S|"""\S)', lines[0]) is not None


def paragraph(text, start):
    """The paragraph of `text` that begins with `start`."""
    begin = text.index(start)
    end = text.find("\n\n", begin)
    return text[begin:end if end != -1 else len(text)]


def engine_include_gaps(architecture):
    section = architecture[architecture.index("### `src/MD5`"):]
    named = set(re.findall(r"`([^`\n]+)`", paragraph(section, "**Invariants.**")))
    included = set()
    for path in tracked("src/MD5", "include/sumwise"):
        for name in re.findall(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', (ROOT / path).read_text(), re.M):
            if "." in name or "/" in name:  # the standard library's headers have neither
                included.add(name)
    gaps = []
    for name in sorted(included):
        if not {name, f"<{name}>", name.split("/")[-1]} & named:
            gaps.append(f"ARCHITECTURE.md's engine invariants do not name its include {name}")
    files = included | {name.split("/")[-1] for name in included}
    for name in sorted(named):
        if re.search(r"\.(h|inc)>?$", name) and name.strip("<>") not in files:
            gaps.append(f"ARCHITECTURE.md's engine invariants name {name}, which the engine does not include")
    return gaps


def includes(path):
    return re.findall(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', (ROOT / path).read_text(), re.M)


def linked(cmake, target):
    """The project's targets (sumwise_*) that `target` links in a CMakeLists.txt."""
    found = set()
    for words in re.findall(rf"target_link_libraries\(\s*{target}\s([^)]*)\)", (ROOT / cmake).read_text()):
        found |= set(re.findall(r"\bsumwise_\w+", words))
    return found


def layer_include_gaps():
    """The system layer's and the driver's include and link rules. A name
    with a "." or a "/" that is none of the project's headers is a system
    header (the standard library's have neither)."""
    platform = {p[len("src/Platform/"):] for p in tracked("src/Platform") if p.endswith(".h")}
    shared_platform = {name for name in platform if "/" not in name}
    driver = {p[len("src/Sumwise/"):] for p in tracked("src/Sumwise") if p.endswith(".h")}
    engine = {p[len("include/"):] for p in tracked("include") if p.endswith(".h")}
    gaps = []
    for path in tracked("src/Platform"):
        if not path.endswith((".h", ".cpp", ".inc", ".rc")):
            continue
        in_system = path.split("/")[2] in ("Posix", "Windows")
        for name in includes(path):
            if name in engine or (name in driver and name not in platform):
                gaps.append(f"{path} includes {name}: the system layer knows nothing of digests or the driver")
            elif name not in platform and ("." in name or "/" in name) and not in_system:
                gaps.append(f"{path} includes the system header {name} outside Posix/ and Windows/")
    for path in tracked("src/Sumwise"):
        if not path.endswith((".h", ".cpp", ".inc")):
            continue
        for name in includes(path):
            if name in engine or name in driver or name in shared_platform:
                continue
            if name in platform:
                gaps.append(f"{path} includes {name}: a system's own header, not the system layer's interface")
            elif "." in name or "/" in name:
                gaps.append(f"{path} includes the system header {name}: the driver reaches the system "
                            "through src/Platform")
    settings = {"sumwise_cxx", "sumwise_hardening"}
    extra = linked("src/Platform/CMakeLists.txt", "sumwise_platform") - settings
    if extra:
        gaps.append(f"sumwise_platform links {', '.join(sorted(extra))}: it links nothing of the project")
    extra = linked("src/Sumwise/CMakeLists.txt", "sumwise_driver") - settings - {"sumwise_platform", "sumwise_md5"}
    if extra:
        gaps.append(f"sumwise_driver links {', '.join(sorted(extra))}: only sumwise_platform and sumwise_md5")
    return gaps


def preset_table_gaps():
    building = (ROOT / "docs/building.md").read_text()
    table = paragraph(building[building.index("## Presets"):], "| Preset |")
    named = set()
    for row in table.splitlines()[2:]:
        named |= set(re.findall(r"`([^`]+)`", row.split("|")[1]))
    own = [p["name"] for p in json.loads((ROOT / "CMakePresets.json").read_text())["configurePresets"]
           if not p.get("hidden")]
    every = set(own)
    for path in ["CMakePresets.json", "cmake/BasePresets.json", "cmake/TargetPresets.json"]:
        every |= {p["name"] for p in json.loads((ROOT / path).read_text()).get("configurePresets", [])}
    gaps = [f"docs/building.md's presets table does not name the preset {name}" for name in own if name not in named]
    gaps += [f"docs/building.md's presets table names {name}, which is no preset"
             for name in sorted(named) if "<" not in name and name not in every]
    return gaps


def kernel_row_gaps():
    declared = re.findall(r"^void (MD5Transform\w+)\(MD5_DigestType& state, const std::byte\* blocks",
                          (ROOT / "src/MD5/MD5Internal.h").read_text(), re.M)
    rows = re.findall(r"\bsource=(\S+) function=(\w+)", (ROOT / "bench/mca.sh").read_text())
    gaps = [f"bench/mca.sh has no KERNEL row for {name}" for name in declared
            if name not in {function for _, function in rows}]
    gaps += [f"bench/mca.sh's KERNEL row for {function} names {source}, which is no file"
             for source, function in rows if not (ROOT / source).is_file()]
    return gaps


def version_gaps():
    version = re.search(r"^project\(sumwise VERSION (\S+)", (ROOT / "CMakeLists.txt").read_text(), re.M).group(1)
    gaps = []
    for path in ["README.md", "ARCHITECTURE.md", *tracked("docs")]:
        for line, text in enumerate((ROOT / path).read_text().splitlines(), 1):
            for found in re.findall(r"(?:sumwise[-_]|md5-dev_|version `|project's, )(\d+\.\d+\.\d+)", text):
                if found != version:
                    gaps.append(f"{path}:{line} gives version {found}, not {version} (CMakeLists.txt)")
    return gaps


def main():
    named = set(re.findall(r"`([^`\n]+)`", (ROOT / "ARCHITECTURE.md").read_text()))
    gaps = []
    for path in tracked(*CODE):
        parts = path.split("/")
        if not any("/".join(parts[i:]) in named for i in range(len(parts))):
            gaps.append(f"ARCHITECTURE.md does not name {path}")
    for folder in sorted({path.split("/")[0] + "/" for path in tracked(".") if "/" in path}):
        if folder not in named:
            gaps.append(f"ARCHITECTURE.md does not name the folder {folder}")
    for path in tracked(*SCRIPTS):
        if is_script(path) and not has_header(path):
            gaps.append(f"{path} does not open with a comment that says what it does")
    gaps += engine_include_gaps((ROOT / "ARCHITECTURE.md").read_text())
    gaps += layer_include_gaps()
    gaps += preset_table_gaps()
    gaps += kernel_row_gaps()
    gaps += version_gaps()
    for gap in gaps:
        print(gap)
    if gaps:
        print(f"code map: {len(gaps)} gap(s)")
        return 1
    print("code map: ARCHITECTURE.md names every file under src/ and include/ and every folder at the top,"
          " and the engine's includes; the system layer and the driver keep their include and link rules;"
          " every script of .ci/, tools/ and cmake/ says what it does;"
          " docs/building.md's presets table names every preset; bench/mca.sh has a row for every kernel;"
          " the documents give the project's version")
    return 0


if __name__ == "__main__":
    sys.exit(main())
