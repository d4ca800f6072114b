#!/usr/bin/env python3
"""Checks the hardening of release builds, reading the binaries' headers.

    python3 .ci/hardening.py BUILD...

BUILD is a release build tree. An ELF sumwise (src/Sumwise/sumwise) must be
position-independent (ET_DYN, DF_1_PIE), a static PIE (no PT_INTERP) on the
machines whose toolchain can link one, with PT_GNU_RELRO, BIND_NOW and (but
on MIPS) a stack that is not executable. Each of the project's archives on
sumwise's link line must call the stack protector (__stack_chk_fail, or
__stack_chk_fail_local in i386 PIC code, or read __stack_chk_guard), one of
them a fortified __*_chk function, and on x86 every object must carry the
IBT and SHSTK properties of -fcf-protection. readelf reads all of it, for any
architecture.

A PE sumwise.exe, and the one in the build's ZIP (which must be there), must
have DYNAMIC_BASE with its relocations, NX_COMPAT and, on 64-bit,
HIGH_ENTROPY_VA, and its manifest (resource RT_MANIFEST) must declare the
processor of its Machine field and the build's version.

Prints one line per binary and fails naming what is missing.
"""
import pathlib
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile

# Machines whose Debian 12 toolchain links a static PIE, so sumwise must be
# one; elsewhere it is a dynamic PIE (cmake/Hardening.cmake). i386 has rcrt1.o,
# but its libc.a's __memset_chk cannot go into a PIE.
STATIC_PIE_MACHINES = {"Advanced Micro Devices X86-64", "AArch64"}
X86_MACHINES = {"Advanced Micro Devices X86-64", "Intel 80386"}
# Debian's MIPS linker makes every program's stack executable (the kernel's
# FPU branch emulation once ran on it), whatever the objects ask for.
EXECUTABLE_STACK_MACHINES = {"MIPS R3000"}

# PE Machine -> (processorArchitecture of the manifest, ZIP's ABI name).
PE_MACHINES = {0x14C: ("x86", "win32"), 0x8664: ("amd64", "win64")}
RT_MANIFEST = 24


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


def check_elf(build, exe):
    missing = []
    header = readelf("-h", str(exe))
    machine = re.search(r"Machine:\s+(.*)", header).group(1).strip()
    kind = re.search(r"Type:\s+(\S+)", header).group(1)
    segments = readelf("-l", str(exe))
    dynamic = readelf("-d", str(exe))

    if kind != "DYN" or not re.search(r"FLAGS_1\).*\bPIE\b", dynamic):
        missing.append(f"ET_DYN with DF_1_PIE (position-independent executable; it is {kind})")
    interp = re.search(r"^\s*INTERP\s", segments, re.M) is not None
    if machine in STATIC_PIE_MACHINES and interp:
        missing.append("a static PIE (it has a PT_INTERP: linked dynamically)")
    if not re.search(r"^\s*GNU_RELRO\s", segments, re.M):
        missing.append("PT_GNU_RELRO")
    if not (re.search(r"\(FLAGS\).*\bBIND_NOW\b", dynamic) or re.search(r"FLAGS_1\).*\bNOW\b", dynamic)):
        missing.append("BIND_NOW (DF_BIND_NOW or DF_1_NOW)")
    stack = re.search(r"^\s*GNU_STACK\s.*\s([RWE ]{3})\s+0x\w+$", segments, re.M)
    if machine not in EXECUTABLE_STACK_MACHINES and (not stack or "E" in stack.group(1)):
        missing.append("PT_GNU_STACK without execute permission")

    archives, objects = project_objects(build)
    if not archives or not objects:
        missing.append(f"the project's objects (archives under {build}/src, sumwise's own objects)")
    fortified = False
    for archive in archives:
        undefined = {fields[7] for fields in (line.split() for line in readelf("-s", str(archive)).splitlines())
                     if len(fields) >= 8 and fields[6] == "UND"}
        if not undefined & {"__stack_chk_fail", "__stack_chk_fail_local", "__stack_chk_guard"}:
            missing.append(f"the stack protector in {archive.name} (no __stack_chk_fail or __stack_chk_guard)")
        fortified |= any(re.fullmatch(r"__\w+_chk", name) and not name.startswith("__stack_chk") for name in undefined)
    if not fortified:
        missing.append("_FORTIFY_SOURCE=3 (no fortified __*_chk call in the project's archives)")
    if machine in X86_MACHINES:
        for path in archives + objects:
            notes = readelf("-n", str(path))
            # One "File: archive(member)" section per member of an archive.
            members = re.split(r"^File: ", notes, flags=re.M)[1:] if path.suffix == ".a" else [f"{path.name}\n{notes}"]
            for member in members:
                name = member.splitlines()[0]
                if not re.search(r"x86 feature: IBT, SHSTK", member):
                    missing.append(f"-fcf-protection in {name} (no IBT, SHSTK property)")
    linkage = "dynamic PIE" if interp else "static PIE" if kind == "DYN" else "static, not PIE"
    return f"{machine}, {linkage}", missing


class PE:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.machine, sections, _, _, _, optional_size, self.characteristics = struct.unpack_from(
            "<HHIIIHH", data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", data, optional)[0]
        self.dll_characteristics = struct.unpack_from("<H", data, optional + 70)[0]
        directories = optional + (96 if self.magic == 0x10B else 112)
        self.resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
        self.sections = []
        for i in range(sections):
            at = optional + optional_size + 40 * i
            size, rva, raw_size, raw = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((rva, max(size, raw_size), raw))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"RVA {rva:#x} in no section")

    def resource(self, kind):
        """The data of the first resource of a type (its first name and language)."""
        if not self.resource_rva:
            return None
        base = self.offset(self.resource_rva)

        def entries(directory):
            named, ids = struct.unpack_from("<HH", self.data, base + directory + 12)
            for i in range(named + ids):
                yield struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)

        def first(directory):
            for _, target in entries(directory):
                return target
            return None

        for name, target in entries(0):
            if name == kind and target & 0x80000000:
                names = first(target & 0x7FFFFFFF)
                if names is None or not names & 0x80000000:
                    return None
                language = first(names & 0x7FFFFFFF)
                if language is None or language & 0x80000000:
                    return None
                rva, size = struct.unpack_from("<II", self.data, base + language)
                return self.data[self.offset(rva):self.offset(rva) + size]
        return None


def check_pe(data, version):
    missing = []
    pe = PE(data)
    if pe.machine not in PE_MACHINES:
        return f"machine {pe.machine:#x}", [f"a known PE machine (not {pe.machine:#x})"], None
    architecture, abi = PE_MACHINES[pe.machine]
    if not pe.dll_characteristics & 0x0040:
        missing.append("DYNAMIC_BASE (ASLR)")
    if pe.characteristics & 0x0001:
        missing.append("relocations (IMAGE_FILE_RELOCS_STRIPPED is set: ASLR cannot move it)")
    if not pe.dll_characteristics & 0x0100:
        missing.append("NX_COMPAT (DEP)")
    if pe.magic == 0x20B and not pe.dll_characteristics & 0x0020:
        missing.append("HIGH_ENTROPY_VA (64-bit ASLR)")
    manifest = pe.resource(RT_MANIFEST)
    if manifest is None:
        missing.append("an RT_MANIFEST resource")
    else:
        identity = ET.fromstring(manifest).find("{urn:schemas-microsoft-com:asm.v1}assemblyIdentity")
        declared = identity.get("processorArchitecture") if identity is not None else None
        if declared != architecture:
            missing.append(f'a manifest for its machine: processorArchitecture="{architecture}" '
                           f'(it declares {declared!r})')
        # An assembly version has four numbers; the project's, padded with zeros.
        expected = ".".join((version.split(".") + ["0"] * 4)[:4])
        declared = identity.get("version") if identity is not None else None
        if declared != expected:
            missing.append(f'a manifest of the build\'s version: version="{expected}" (it declares {declared!r})')
    return f"PE, machine {pe.machine:#x}: {architecture}", missing, abi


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


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
