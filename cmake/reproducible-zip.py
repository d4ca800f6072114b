#!/usr/bin/env python3
"""reproducible-zip.py ARCHIVE EPOCH: writes the ZIP ARCHIVE again so that its
bytes depend on its members' names and contents alone: members in byte order
of their names, each dated EPOCH (seconds since 1970, taken as UTC; a ZIP has
no time zone), mode 0755 for a member that was executable and 0644 for any
other, made on "Unix", no extra fields (no owner, no second time stamp), no
comment, deflated at level 9."""

import os
import sys
import time
import zipfile


def main(archive, epoch):
    # DOS dates start in 1980.
    when = time.gmtime(max(int(epoch), 315532800))[:6]
    with zipfile.ZipFile(archive) as source:
        members = [(info, source.read(info)) for info in source.infolist()]
    members.sort(key=lambda member: member[0].filename.encode())
    scratch = archive + ".tmp"
    with zipfile.ZipFile(scratch, "w") as target:
        for info, data in members:
            mode = info.external_attr >> 16
            entry = zipfile.ZipInfo(info.filename, date_time=when)
            entry.create_system = 3
            if info.is_dir():
                entry.external_attr = (0o40755 << 16) | 0x10
            elif mode & 0o111:
                entry.external_attr = 0o100755 << 16
            else:
                entry.external_attr = 0o100644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            target.writestr(entry, data, compresslevel=9)
    os.replace(scratch, archive)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
