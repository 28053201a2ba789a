"""Every program of the clang tree carries clang's copies of the string members that take an
iterator tag by value, never gcc's.

gcc gives the empty tag a 4-byte stack slot and clang none; the members are thiscall, so the
callee removes its arguments. basic_string::_M_construct(first, last, forward_iterator_tag)
with pointer iterators therefore returns with "ret $0x8" when clang built it and "ret $0xc"
when the copy came from gcc's libstdc++.a. A clang caller of gcc's copy loses 4 bytes of stack
and returns into garbage, which shows only on the paths that happen to call it.

    check_string_abi.py OBJDUMP BUILD_DIR   exit 1 when a program carries gcc's copy

OBJDUMP is the target's objdump; its nm is found beside it by name.
"""
import os
import re
import subprocess
import sys

# _M_construct<P>(P, P, std::forward_iterator_tag) of std::string or std::wstring, P a pointer.
MEMBER = re.compile(r"^__ZNSt7__cxx1112basic_stringI[cw]\S*_M_constructIP\S*"
                    r"St20forward_iterator_tag$")
RET = re.compile(r"\tret\s*(\$0x[0-9a-f]+)?\s*$")
CLANG_POP = "$0x8"


def programs(build):
    for folder, dirs, files in os.walk(build):
        dirs[:] = [d for d in dirs if not d.startswith("wineprefix")]
        for name in files:
            if name.endswith((".exe", ".dll")):
                yield os.path.join(folder, name)


def gcc_copies(objdump, path):
    nm = objdump[: -len("objdump")] + "nm"
    symbols = subprocess.run([nm, path], capture_output=True, text=True, check=True).stdout
    members = sorted({line.split()[-1] for line in symbols.splitlines()
                      if line.split() and MEMBER.match(line.split()[-1])})
    found = []
    for member in members:
        listing = subprocess.run([objdump, "-d", "--disassemble=" + member, path],
                                 capture_output=True, text=True, check=True).stdout
        # The listing runs on past the member's end into code without a symbol of its own:
        # the member's own return is the first.
        pops = [ret.group(1) or "" for ret in map(RET.search, listing.splitlines()) if ret]
        if not pops:
            found.append("%s: no return found" % member)
        elif pops[0] != CLANG_POP:
            found.append("%s pops %s" % (member, pops[0] or "nothing"))
    return found, len(members)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check_string_abi.py OBJDUMP BUILD_DIR")
    objdump, build = sys.argv[1], sys.argv[2]
    faults, count, members = [], 0, 0
    for path in sorted(programs(build)):
        count += 1
        found, seen = gcc_copies(objdump, path)
        members += seen
        faults += ["%s: %s" % (os.path.relpath(path, build), f) for f in found]
    if count == 0:
        sys.exit("check_string_abi.py: no programs under %s" % build)
    # The test programs use these members; finding none means the symbols are gone (a strip),
    # not that every copy is clang's.
    if members == 0:
        sys.exit("check_string_abi.py: no program names any of the members; nothing was checked")
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("ok: %d programs, %d copies of the members, all clang's" % (count, members))
    return 0


if __name__ == "__main__":
    sys.exit(main())
