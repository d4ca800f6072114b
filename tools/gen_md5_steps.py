#!/usr/bin/env python3
"""Print the 64 MD5 step calls, each with its literal message index, shift and constant.

The constants are computed here, once, as floor(2^32 * |sin n|) with 60-digit
arithmetic, so the engine carries them as literals and computes nothing at run time.
Output is pasted between the GENERATED markers of src/MD5/MD5Block.cpp; with
the argument --asm it prints the step macro lines that both x86 kernels
include in their asm templates, src/MD5/MD5StepsX86.inc (message word index,
shift and constant as bare literals; the last step is II_LAST) instead.
"""
import sys
from decimal import Decimal, getcontext

getcontext().prec = 60


def sin(x: Decimal) -> Decimal:
    # Taylor series; |x| <= 64, so enough terms at 60 digits converge well.
    term, total, k = x, x, 1
    while abs(term) > Decimal(10) ** -55:
        term = -term * x * x / ((2 * k) * (2 * k + 1))
        total += term
        k += 1
    return total


ROUNDS = [
    ("FF", lambda i: i, (7, 12, 17, 22)),
    ("GG", lambda i: (1 + 5 * i) % 16, (5, 9, 14, 20)),
    ("HH", lambda i: (5 + 3 * i) % 16, (4, 11, 16, 23)),
    ("II", lambda i: (7 * i) % 16, (6, 10, 15, 21)),
]
ORDERS = ["a, b, c, d", "d, a, b, c", "c, d, a, b", "b, c, d, a"]


def constant(n: int) -> int:
    return int(abs(sin(Decimal(n))) * (Decimal(2) ** 32))


def steps():
    """Yield (op, order, k, s, ac) for the 64 steps in order."""
    for r, (op, index, shifts) in enumerate(ROUNDS):
        for i in range(16):
            n = 16 * r + i + 1
            yield op, ORDERS[i % 4], index(i), shifts[i % 4], constant(n)


if __name__ == "__main__":
    asm = sys.argv[1:] == ["--asm"]
    for n, (op, order, k, s, ac) in enumerate(steps()):
        if asm:
            # The block's last step also adds in the chaining word it updates.
            op = "II_LAST" if n == 63 else op
            print(f"        {op}({order}, {k:2}, {s:2}, 0x{ac:08X})")
        else:
            print(f"    {op}({order}, x[{k:2}], {s:2}, 0x{ac:08X});")
