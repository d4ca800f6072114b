#!/usr/bin/env python3
"""Runs a Windows test program under wine, as the Windows build's emulator.

    wine-run.py WINE PROGRAM [ARG...]

Wine's error class is shown on every channel (WINEDEBUG=-all,err+all), and
the program's standard output and error pass through unchanged. A run fails,
whatever the program's status, when wine logged an "err:sync" line: wine
logs a misused lock or condition variable (a release of an SRW lock that is
not held, say) and goes on, where Windows raises an exception.

Wine sometimes fails to start a program at all on a loaded machine
("ShellExecuteEx failed: Internal error"); the program then never ran, so it
is started once more, and that is said on standard error (a line beginning
"wine-run:"), never passed over in silence. A second such failure fails.
"""
import os
import re
import subprocess
import sys
import threading

SYNC_ERROR = re.compile(rb"(^|:)err:sync:")
NOT_STARTED = b"ShellExecuteEx failed"
# What wine's start-up writes when it could not start the program, to
# standard output or error: kept off standard output (a test listing is read
# from there) and said on standard error after the run.
START_FAILURE = re.compile(rb"^(Application could not be started|ShellExecuteEx failed)")


def run(command, env):
    """Runs wine once: (status, the err:sync lines, wine's lines saying that it
    could not start the program)."""
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    sync_errors, not_started, held = [], [], []

    def copy(source, sink):
        for line in iter(source.readline, b""):
            if START_FAILURE.match(line):
                held.append(line)
                if NOT_STARTED in line:
                    not_started.append(line.decode(errors="replace").rstrip())
                continue
            sink.write(line)
            sink.flush()
            if SYNC_ERROR.search(line):
                sync_errors.append(line.decode(errors="replace").rstrip())

    threads = [threading.Thread(target=copy, args=(process.stdout, sys.stdout.buffer)),
               threading.Thread(target=copy, args=(process.stderr, sys.stderr.buffer))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    status = process.wait()
    for line in held:
        sys.stderr.buffer.write(line)
    sys.stderr.flush()
    return status, sync_errors, not_started


def main(arguments):
    if len(arguments) < 2:
        print("usage: wine-run.py WINE PROGRAM [ARG...]", file=sys.stderr)
        return 2
    env = dict(os.environ, WINEDEBUG="-all,err+all")
    program = os.path.basename(arguments[1])
    for attempt in (1, 2):
        status, sync_errors, not_started = run(arguments, env)
        if not not_started:
            break
        if attempt == 1:
            print(f"wine-run: wine could not start {program} ({not_started[0]}): started once more",
                  file=sys.stderr, flush=True)
        else:
            print(f"wine-run: wine could not start {program} the second time either ({not_started[0]})",
                  file=sys.stderr, flush=True)
            return status or 1
    if sync_errors:
        print(f"wine-run: {program}: wine logged {len(sync_errors)} err:sync line(s), a lock or condition "
              f"variable misused, which Windows raises for: {sync_errors[0]}", file=sys.stderr, flush=True)
        return status or 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
