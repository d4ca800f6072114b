#!/usr/bin/env python3
"""Checks the hardening of release builds, reading the binaries' headers.

    python3 .ci/hardening.py BUILD...
    python3 .ci/hardening.py --self-test

BUILD is a release build tree. An ELF sumwise (src/Sumwise/sumwise) must be
position-independent (ET_DYN, DF_1_PIE), a static PIE (no PT_INTERP) on the
machines whose toolchain can link one, with PT_GNU_RELRO, BIND_NOW and (but
on MIPS) a stack that is not executable. Each of the project's archives on
sumwise's link line must call the stack protector (__stack_chk_fail, or
__stack_chk_fail_local in i386 PIC code, or read __stack_chk_guard), one of
them a fortified __*_chk function, and on x86 every object must carry the
IBT and SHSTK properties of -fcf-protection. pyelftools (python3-pyelftools)
reads the executables and objects; readelf reads the archives, which
pyelftools does not open, for any architecture.

A static sumwise imports nothing, so devscripts' hardening-check, which looks
for an imported __stack_chk_fail, says "Stack protected: no" of it. For such
a build this proves the protector instead: in the build's sumwise (which has
its symbols) some of the project's functions call __stack_chk_fail, by the
disassembly of the build's own objdump; and the sumwise in the build's .deb
has the same code (its .text section) byte for byte.

A PE sumwise.exe, and the one in the build's ZIP (which must be there), must
have DYNAMIC_BASE with its relocations, NX_COMPAT and, on 64-bit,
HIGH_ENTROPY_VA, and its manifest (resource RT_MANIFEST) must declare the
processor of its Machine field and the build's version. pefile
(python3-pefile) reads them.

Prints one line per binary and fails naming what is missing. --self-test
builds, in a temporary folder, a small hardened ELF and PE program and copies
each with one protection taken away (no RELRO, an executable stack, lazy
binding, no PIE, no stack protector, no -fcf-protection; no manifest, no NX,
no ASLR, a manifest of another processor), and fails unless the hardened ones
pass and each planted fault is named.
"""
import io
import pathlib
import re
import subprocess
import sys
import tarfile
import tempfile
import xml.etree.ElementTree as ET
import zipfile

from elftools.elf.dynamic import DynamicSection
from elftools.elf.elffile import ELFFile
from elftools.elf.sections import NoteSection, SymbolTableSection
import pefile

# Machines whose Debian 12 toolchain links a static PIE, so sumwise must be
# one; elsewhere it is a dynamic PIE (cmake/Hardening.cmake). i386 has rcrt1.o,
# but its libc.a's __memset_chk cannot go into a PIE.
STATIC_PIE_MACHINES = {"EM_X86_64", "EM_AARCH64"}
X86_MACHINES = {"EM_X86_64", "EM_386"}
# Debian's MIPS linker makes every program's stack executable (the kernel's
# FPU branch emulation once ran on it), whatever the objects ask for.
EXECUTABLE_STACK_MACHINES = {"EM_MIPS"}
DF_BIND_NOW = 0x8
DF_1_NOW = 0x1
DF_1_PIE = 0x08000000
PF_X = 0x1
GNU_PROPERTY_X86_FEATURE_1_IBT = 0x1
GNU_PROPERTY_X86_FEATURE_1_SHSTK = 0x2
STACK_CHK_FAIL = ("__stack_chk_fail", "__stack_chk_fail_local")

# PE Machine -> (processorArchitecture of the manifest, ZIP's ABI name).
PE_MACHINES = {0x14C: ("x86", "win32"), 0x8664: ("amd64", "win64")}
RT_MANIFEST = pefile.RESOURCE_TYPE["RT_MANIFEST"]
DLL = pefile.DLL_CHARACTERISTICS


def readelf(*args):
    return subprocess.run(["readelf", "-W", *args], check=True, capture_output=True, text=True).stdout


def project_objects(build):
    """The project's archives and the command's own objects (target
    sumwise_command): those on its link line (Makefile generators), else every
    one in the tree."""
    link = build / "src/Sumwise/CMakeFiles/sumwise_command.dir/link.txt"
    if link.exists():
        files = [(link.parent.parent.parent / word).resolve() for word in link.read_text().split()
                 if word.endswith((".a", ".o")) and not word.startswith("-")]
        return sorted(f for f in files if f.suffix == ".a"), sorted(f for f in files if f.suffix == ".o")
    archives = sorted((build / "src").rglob("*.a"))
    objects = sorted((build / "src/Sumwise/CMakeFiles/sumwise_command.dir").rglob("*.o"))
    return archives, objects


def elf_facts(elf):
    """The executable's kind, segments and dynamic flags."""
    segments = {segment["p_type"]: segment for segment in elf.iter_segments()}
    flags = flags_1 = 0
    for section in elf.iter_sections():
        if isinstance(section, DynamicSection):
            for tag in section.iter_tags():
                if tag.entry.d_tag == "DT_FLAGS":
                    flags |= tag.entry.d_val
                elif tag.entry.d_tag == "DT_FLAGS_1":
                    flags_1 |= tag.entry.d_val
    return segments, flags, flags_1


def check_executable(exe):
    """The executable's own protections: (machine, linkage, missing)."""
    missing = []
    with open(exe, "rb") as stream:
        elf = ELFFile(stream)
        machine, kind = elf["e_machine"], elf["e_type"]
        segments, flags, flags_1 = elf_facts(elf)
    if kind != "ET_DYN" or not flags_1 & DF_1_PIE:
        missing.append(f"ET_DYN with DF_1_PIE (position-independent executable; it is {kind})")
    interp = "PT_INTERP" in segments
    if machine in STATIC_PIE_MACHINES and interp:
        missing.append("a static PIE (it has a PT_INTERP: linked dynamically)")
    if "PT_GNU_RELRO" not in segments:
        missing.append("PT_GNU_RELRO")
    if not (flags & DF_BIND_NOW or flags_1 & DF_1_NOW):
        missing.append("BIND_NOW (DF_BIND_NOW or DF_1_NOW)")
    stack = segments.get("PT_GNU_STACK")
    if machine not in EXECUTABLE_STACK_MACHINES and (stack is None or stack["p_flags"] & PF_X):
        missing.append("PT_GNU_STACK without execute permission")
    linkage = "dynamic PIE" if interp else "static PIE" if kind == "ET_DYN" else "static, not PIE"
    return machine, linkage, missing


def cet_marked(path):
    """Whether an ELF object carries both IBT and SHSTK in its x86 features."""
    with open(path, "rb") as stream:
        for section in ELFFile(stream).iter_sections():
            if not isinstance(section, NoteSection):
                continue
            for note in section.iter_notes():
                if note["n_type"] != "NT_GNU_PROPERTY_TYPE_0":
                    continue
                for prop in note["n_desc"]:
                    if prop.pr_type == "GNU_PROPERTY_X86_FEATURE_1_AND":
                        want = GNU_PROPERTY_X86_FEATURE_1_IBT | GNU_PROPERTY_X86_FEATURE_1_SHSTK
                        return prop.pr_data & want == want
    return False


def archive_symbols(archive):
    """An archive's undefined symbols and the functions it defines (readelf)."""
    undefined, defined = set(), set()
    for fields in (line.split() for line in readelf("-s", str(archive)).splitlines()):
        if len(fields) >= 8 and fields[0].endswith(":"):
            if fields[6] == "UND":
                undefined.add(fields[7])
            elif fields[3] == "FUNC":
                defined.add(fields[7])
    return undefined, defined


def check_objects(archives, objects, machine):
    """The stack protector, fortify and CET in the project's objects:
    (missing, the functions the archives define)."""
    missing = []
    if not archives or not objects:
        missing.append("the project's objects (its archives, sumwise's own objects)")
    fortified = False
    functions = set()
    for archive in archives:
        undefined, defined = archive_symbols(archive)
        functions |= defined
        if not undefined & {*STACK_CHK_FAIL, "__stack_chk_guard"}:
            missing.append(f"the stack protector in {archive.name} (no __stack_chk_fail or __stack_chk_guard)")
        fortified |= any(re.fullmatch(r"__\w+_chk", name) and not name.startswith("__stack_chk") for name in undefined)
    if not fortified:
        missing.append("_FORTIFY_SOURCE=3 (no fortified __*_chk call in the project's archives)")
    if machine in X86_MACHINES:
        for archive in archives:
            # One "File: archive(member)" section per member of the archive.
            for member in re.split(r"^File: ", readelf("-n", str(archive)), flags=re.M)[1:]:
                if not re.search(r"x86 feature: IBT, SHSTK", member):
                    missing.append(f"-fcf-protection in {member.splitlines()[0]} (no IBT, SHSTK property)")
        for path in objects:
            if not cet_marked(path):
                missing.append(f"-fcf-protection in {path.name} (no IBT, SHSTK property)")
    return missing, functions


def protected_functions(exe, functions, objdump):
    """The functions of `functions` that call __stack_chk_fail in a linked
    executable that has its symbols, by objdump's disassembly."""
    listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", str(exe)],
                             check=True, capture_output=True, text=True).stdout
    callers, current = set(), None
    targets = tuple(f"<{name}>" for name in STACK_CHK_FAIL)
    for line in listing.splitlines():
        start = re.match(r"^[0-9a-f]+ <([^>]+)>:$", line)
        if start:
            current = start.group(1)
        elif current in functions and line.rstrip().endswith(targets):
            callers.add(current)
    return callers


def text_section(data):
    for section in ELFFile(io.BytesIO(data)).iter_sections():
        if section.name == ".text":
            return section.data()
    return None


def packaged_executable(deb):
    """The bytes of usr/bin/sumwise in a .deb."""
    tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(deb)], check=True, capture_output=True).stdout
    with tarfile.open(fileobj=io.BytesIO(tar)) as members:
        for member in members:
            if member.name.lstrip("./") == "usr/bin/sumwise":
                return members.extractfile(member).read()
    return None


def stack_protector_proof(build, exe, functions):
    """For a static sumwise, which imports no __stack_chk_fail: (what, missing)."""
    cache = (build / "CMakeCache.txt").read_text()
    found = re.search(r"^CMAKE_OBJDUMP:FILEPATH=(.+)$", cache, re.M)
    objdump = found.group(1) if found else "objdump"
    missing = []
    callers = protected_functions(exe, functions, objdump)
    if not callers:
        missing.append(f"a call of __stack_chk_fail from the project's functions in {exe} ({objdump} -d)")
    debs = sorted(build.glob("sumwise_*.deb"))
    if len(debs) != 1:
        missing.append(f"one sumwise_*.deb in {build} (it has {len(debs)}), whose sumwise has the build's code")
    else:
        packaged = packaged_executable(debs[0])
        if packaged is None:
            missing.append(f"usr/bin/sumwise in {debs[0].name}")
        elif text_section(packaged) != text_section(exe.read_bytes()):
            missing.append(f"the build's code in {debs[0].name}'s sumwise (its .text differs)")
    return f"{len(callers)} of the project's functions call __stack_chk_fail", missing


def check_elf(build, exe):
    machine, linkage, missing = check_executable(exe)
    archives, objects = project_objects(build)
    more, functions = check_objects(archives, objects, machine)
    missing += more
    what = f"{machine}, {linkage}"
    if linkage != "dynamic PIE":
        proof, more = stack_protector_proof(build, exe, functions)
        missing += more
        what += f"; {proof}"
    return what, missing


def manifest(pe):
    """The data of the first RT_MANIFEST resource (its first name and language)."""
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return None
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != RT_MANIFEST or not hasattr(kind, "directory"):
            continue
        for name in kind.directory.entries:
            if hasattr(name, "directory"):
                for language in name.directory.entries:
                    entry = language.data.struct
                    return pe.get_data(entry.OffsetToData, entry.Size)
    return None


def check_pe(data, version):
    missing = []
    pe = pefile.PE(data=data, fast_load=True)
    pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    machine = pe.FILE_HEADER.Machine
    if machine not in PE_MACHINES:
        return f"machine {machine:#x}", [f"a known PE machine (not {machine:#x})"], None
    architecture, abi = PE_MACHINES[machine]
    characteristics = pe.OPTIONAL_HEADER.DllCharacteristics
    if not characteristics & DLL["IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE"]:
        missing.append("DYNAMIC_BASE (ASLR)")
    if pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_RELOCS_STRIPPED"]:
        missing.append("relocations (IMAGE_FILE_RELOCS_STRIPPED is set: ASLR cannot move it)")
    if not characteristics & DLL["IMAGE_DLLCHARACTERISTICS_NX_COMPAT"]:
        missing.append("NX_COMPAT (DEP)")
    if pe.OPTIONAL_HEADER.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS and \
            not characteristics & DLL["IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA"]:
        missing.append("HIGH_ENTROPY_VA (64-bit ASLR)")
    text = manifest(pe)
    if text is None:
        missing.append("an RT_MANIFEST resource")
    else:
        identity = ET.fromstring(text).find("{urn:schemas-microsoft-com:asm.v1}assemblyIdentity")
        declared = identity.get("processorArchitecture") if identity is not None else None
        if declared != architecture:
            missing.append(f'a manifest for its machine: processorArchitecture="{architecture}" '
                           f'(it declares {declared!r})')
        # An assembly version has four numbers; the project's, padded with zeros.
        expected = ".".join((version.split(".") + ["0"] * 4)[:4])
        declared = identity.get("version") if identity is not None else None
        if declared != expected:
            missing.append(f'a manifest of the build\'s version: version="{expected}" (it declares {declared!r})')
    return f"PE, machine {machine:#x}: {architecture}", missing, abi


def main(builds):
    failures = 0
    for build in map(pathlib.Path, builds):
        exe = build / "src/Sumwise/sumwise.exe"
        checked = []
        if exe.exists():
            version = re.search(r'set\(CPACK_PACKAGE_VERSION "([^"]+)"\)',
                                (build / "CPackConfig.cmake").read_text()).group(1)
            what, missing, abi = check_pe(exe.read_bytes(), version)
            checked.append((exe, what, missing))
            archive = build / f"sumwise-{version}-{abi}.zip"
            if not archive.exists():
                checked.append((archive, "the release ZIP", ["the ZIP itself (the workflow made none)"]))
            else:
                with zipfile.ZipFile(archive) as z:
                    what, missing, _ = check_pe(z.read("sumwise.exe"), version)
                checked.append((f"{archive}:sumwise.exe", what, missing))
        elif (build / "src/Sumwise/sumwise").exists():
            what, missing = check_elf(build, build / "src/Sumwise/sumwise")
            checked.append((build / "src/Sumwise/sumwise", what, missing))
        else:
            checked.append((build, "a release build", ["its sumwise (src/Sumwise/sumwise or sumwise.exe)"]))
        for path, what, missing in checked:
            if missing:
                failures += 1
                print(f"hardening: {path} ({what}) lacks:")
                for item in missing:
                    print(f"    {item}")
            else:
                print(f"ok: {path} ({what})")
    if failures:
        print(f"hardening: {failures} binaries lack protections")
    return 1 if failures else 0


# The self-test's programs: a function with a local array, which
# -fstack-protector-strong protects, in an archive of its own.
LIBRARY = """
int Fill(int n) {
    char buffer[64];
    __builtin_memset(buffer, n, sizeof buffer);
    asm volatile("" : : "r"(buffer) : "memory");  // the array stays on the stack
    return buffer[n & 63];
}
"""
PROGRAM = "int Fill(int n);\nint main(int argc, char**) { return Fill(argc); }\n"
MANIFEST = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="sumwise" version="1.2.3.0" processorArchitecture="{}"/>
</assembly>
"""
HARDENED = ["-O2", "-fPIE", "-fstack-protector-strong", "-fcf-protection"]
LINK = ["-static-pie", "-Wl,-z,relro,-z,now"]
# Each planted fault: compile flags, link flags, the lack that must be named.
ELF_FAULTS = [
    ("no RELRO", HARDENED, ["-static-pie", "-Wl,-z,norelro,-z,now"], "PT_GNU_RELRO"),
    ("an executable stack", HARDENED, LINK + ["-Wl,-z,execstack"], "PT_GNU_STACK without execute"),
    ("lazy binding", HARDENED, ["-static-pie", "-Wl,-z,relro,-z,lazy"], "BIND_NOW"),
    ("no PIE", ["-O2", "-fno-pie", "-fstack-protector-strong", "-fcf-protection"],
     ["-static", "-no-pie", "-Wl,-z,relro,-z,now"], "ET_DYN with DF_1_PIE"),
    ("a dynamic PIE on x86-64", HARDENED, ["-pie", "-Wl,-z,relro,-z,now"], "a static PIE"),
    ("no stack protector", ["-O2", "-fPIE", "-fno-stack-protector", "-fcf-protection"], LINK,
     "the stack protector in libfill.a"),
    ("no stack protector, linked", ["-O2", "-fPIE", "-fno-stack-protector", "-fcf-protection"], LINK,
     "a call of __stack_chk_fail"),
    ("no -fcf-protection", ["-O2", "-fPIE", "-fstack-protector-strong", "-fcf-protection=none"], LINK,
     "-fcf-protection in"),
]
PE_LINK = ["-O2", "-static", "-Wl,--dynamicbase,--nxcompat,--high-entropy-va"]
PE_FAULTS = [
    ("no manifest", PE_LINK, None, "an RT_MANIFEST resource"),
    ("no NX", PE_LINK + ["-Wl,--disable-nxcompat"], "amd64", "NX_COMPAT (DEP)"),
    ("no ASLR", ["-O2", "-static", "-Wl,--disable-dynamicbase,--nxcompat"], "amd64", "DYNAMIC_BASE (ASLR)"),
    ("no high-entropy ASLR", PE_LINK + ["-Wl,--disable-high-entropy-va"], "amd64", "HIGH_ENTROPY_VA"),
    ("a manifest of another processor", PE_LINK, "x86", "a manifest for its machine"),
]


def run(*command, cwd):
    subprocess.run(command, cwd=cwd, check=True, capture_output=True, text=True)


def build_elf(work, compile_flags, link_flags):
    """A program and its archive, libfill.a; returns (exe, archive, object)."""
    work.mkdir()
    (work / "fill.cpp").write_text(LIBRARY)
    (work / "main.cpp").write_text(PROGRAM)
    run("g++", *compile_flags, "-c", "fill.cpp", "main.cpp", cwd=work)
    run("ar", "rcs", "libfill.a", "fill.o", cwd=work)
    run("g++", *link_flags, "main.o", "libfill.a", "-o", "program", cwd=work)
    return work / "program", work / "libfill.a", work / "main.o"


def elf_lacks(work, compile_flags, link_flags):
    exe, archive, main_object = build_elf(work, compile_flags, link_flags)
    machine, linkage, missing = check_executable(exe)
    more, functions = check_objects([archive], [main_object], machine)
    # The test's archive calls no fortified function: that one check is the build's alone.
    missing += [item for item in more if not item.startswith("_FORTIFY_SOURCE")]
    if linkage != "dynamic PIE":
        if not protected_functions(exe, functions, "objdump"):
            missing.append("a call of __stack_chk_fail from the project's functions")
    return missing


def pe_lacks(work, link_flags, processor):
    work.mkdir()
    (work / "main.cpp").write_text(LIBRARY + PROGRAM)
    inputs = ["main.cpp"]
    if processor:
        (work / "program.manifest").write_text(MANIFEST.format(processor))
        (work / "program.rc").write_text('1 24 "program.manifest"\n')
        run("x86_64-w64-mingw32-windres", "program.rc", "-O", "coff", "-o", "manifest.o", cwd=work)
        inputs.append("manifest.o")
    run("x86_64-w64-mingw32-g++", *link_flags, *inputs, "-o", "program.exe", cwd=work)
    return check_pe((work / "program.exe").read_bytes(), "1.2.3")[1]


def self_test():
    failures = []
    with tempfile.TemporaryDirectory(prefix="hardening-") as temporary:
        work = pathlib.Path(temporary)
        cases = [("ELF, hardened", lambda w: elf_lacks(w, HARDENED, LINK), None)]
        cases += [(f"ELF, {name}", lambda w, c=c, l=l: elf_lacks(w, c, l), lack)
                  for name, c, l, lack in ELF_FAULTS]
        cases.append(("PE, hardened", lambda w: pe_lacks(w, PE_LINK, "amd64"), None))
        cases += [(f"PE, {name}", lambda w, l=l, p=p: pe_lacks(w, l, p), lack) for name, l, p, lack in PE_FAULTS]
        for number, (name, lacks, lack) in enumerate(cases):
            missing = lacks(work / str(number))
            if lack is None and missing:
                failures.append(f"{name}: taken for unhardened: {'; '.join(missing)}")
            elif lack is not None and not any(item.startswith(lack) for item in missing):
                failures.append(f"{name}: not named ({lack!r} not in {missing})")
            else:
                print(f"ok: {name}" + (f": lacks {lack}" if lack else ""))
    for failure in failures:
        print(f"hardening self-test: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(self_test() if sys.argv[1:] == ["--self-test"] else main(sys.argv[1:]))
