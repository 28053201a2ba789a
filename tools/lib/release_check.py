#!/usr/bin/env python3
# The checks of tools/verify-release.sh that read the zip's files themselves; each prints one
# "ok    ..." or "FAIL  ..." line (unpack and signer print their result) and exits 0, or 1 on a
# failed check, with one line on standard error for input it cannot read.
#   release_check.py unpack ZIP DIR       checks the entries' names, count and sizes before
#                                         writing anything, then extracts them into DIR;
#                                         prints the folder's name
#   release_check.py sums FOLDER          SHA256SUMS: one "<64 hex>  NAME" line for each file
#                                         of the zip but itself and SHA256SUMS.p7s, and each
#                                         file matches
#   release_check.py labels FOLDER        the folder name, SOURCE.txt's version and the
#                                         executable's version block agree; the commit is a
#                                         full 40-hex id
#   release_check.py sync FRESH KEPT      makes the tree KEPT the same as FRESH, file for file:
#                                         changed and missing files are copied (with the time
#                                         of now, so that a build redoes what they feed),
#                                         files FRESH lacks go; prints what it changed
#   release_check.py signer SIG OUT.pem   SIG is a PKCS#7/CMS signature (PEM or DER) with one
#                                         signer: writes the one certificate it carries with
#                                         the signer's issuer and serial number to OUT.pem and
#                                         prints its SHA-256 fingerprint

import base64
import filecmp
import hashlib
import os
import re
import shutil
import stat
import struct
import sys
import zipfile
import zlib

import pe_reader

FILES = ["Quorvin.exe", "main_module.h", "INTEGRATION.txt", "SOURCE.txt", "SHA256SUMS"]
SUMS_SIGNATURE = "SHA256SUMS.p7s"
# A release is one executable of a few hundred KiB and four small text files; these leave
# ample room and still stop a zip that expands to gigabytes before a byte of it is written.
MAX_ENTRIES = 16
MAX_FILE_BYTES = 32 << 20
MAX_TOTAL_BYTES = 64 << 20
NOT_PACKED_FROM_GIT = "unknown (not packed from a git checkout)"


class Refused(Exception):
    """Input that fails a check, with the reason as one line."""


# --- unpack -----------------------------------------------------------------------------------

def open_regular(path):
    """pe_reader.open_regular, with its errors as Refused."""
    try:
        return pe_reader.open_regular(path)
    except OSError as e:
        raise Refused("cannot be read: %s" % (e.strerror or e)) from None
    except pe_reader.BadImage:
        raise Refused("is not a regular file") from None


LOCAL_HEADER = struct.Struct("<4sHHHHHIIIHH")
END_RECORD = struct.Struct("<4sHHHHIIH")


def check_layout(raw, z):
    """The zip must be its entries, one after another from its first byte, each exactly its
    compressed stream, then its central directory and its end record, and nothing else.
    Readers differ on what lies outside: one that reads the directory (as this one does) skips
    bytes put in front of, between or inside entries after a stream's end, one that walks the
    local headers from the start (as streaming unzippers do) may extract them. Only a zip that
    both would read the same way is checked. Called once the entries' sizes are bounded."""
    size = os.fstat(raw.fileno()).st_size
    offset = 0
    for info in sorted(z.infolist(), key=lambda i: i.header_offset):
        if info.header_offset != offset:
            raise Refused("holds bytes outside its entries (before %s, at %d)"
                          % (info.filename, offset))
        raw.seek(offset)
        header = raw.read(LOCAL_HEADER.size)
        if len(header) != LOCAL_HEADER.size:
            raise Refused("ends inside the entry %s" % info.filename)
        (signature, _, flags, method, _, _, crc, packed, unpacked, name_length,
         extra_length) = LOCAL_HEADER.unpack(header)
        name = raw.read(name_length).decode("utf-8" if flags & 0x800 else "cp437", "replace")
        # A data descriptor leaves the sizes out of the local header: a zip written to a
        # stream, which a release never is.
        if flags & 0x8:
            raise Refused("was written to a stream (its entry %s has a data descriptor), not "
                          "as a release is" % info.filename)
        if (signature != b"PK\x03\x04" or name != info.orig_filename
                or method != info.compress_type or crc != info.CRC
                or packed != info.compress_size or unpacked != info.file_size):
            raise Refused("the local header of %s does not agree with the zip's directory"
                          % info.filename)
        raw.seek(extra_length, os.SEEK_CUR)
        data = raw.read(packed)
        if method == zipfile.ZIP_STORED:
            whole = packed == unpacked
        elif method == zipfile.ZIP_DEFLATED:
            stream = zlib.decompressobj(-15)
            try:
                whole = (len(stream.decompress(data, unpacked + 1)) == unpacked and stream.eof
                         and not stream.unused_data and not stream.unconsumed_tail)
            except zlib.error:
                whole = False
        else:
            raise Refused("compresses %s with method %d; a release uses deflate or none"
                          % (info.filename, method))
        if len(data) != packed or not whole:
            raise Refused("the data of %s is not exactly its compressed stream" % info.filename)
        offset += LOCAL_HEADER.size + name_length + extra_length + packed
    raw.seek(max(size - END_RECORD.size, 0))
    end = raw.read(END_RECORD.size)
    if z.comment:
        raise Refused("carries a comment, which a release does not")
    if len(end) == END_RECORD.size:
        (signature, disk, directory_disk, _, entries, directory_size, directory_offset,
         comment_length) = END_RECORD.unpack(end)
    # Zip64 records would stand between the directory and this end record.
    if (len(end) != END_RECORD.size or signature != b"PK\x05\x06" or disk or directory_disk
            or comment_length or entries != len(z.infolist()) or directory_offset != offset
            or directory_offset + directory_size != size - END_RECORD.size):
        raise Refused("holds bytes outside its entries, directory and end record, or zip64 "
                      "records, which a release does not")


def unpack(zip_path, target):
    try:
        with open_regular(zip_path) as raw, zipfile.ZipFile(raw) as z:
            # Packed no larger than it expands, give or take deflate's few bytes a block.
            size = os.fstat(raw.fileno()).st_size
            if size > MAX_TOTAL_BYTES + (1 << 20):
                raise Refused("is %d bytes, more than a release may be" % size)
            infos = z.infolist()
            if len(infos) > MAX_ENTRIES:
                raise Refused("holds %d entries, more than a release's %d"
                              % (len(infos), MAX_ENTRIES))
            # Directory entries, which many zip tools add, hold nothing.
            files = [info for info in infos if not info.filename.endswith("/")]
            names = [info.filename for info in files]
            folders = {name.split("/", 1)[0] for name in names}
            folder = folders.pop() if len(folders) == 1 else ""
            # Only the release's own folder may have an entry of its own; an unpacker makes
            # whatever other folder is listed.
            for info in infos:
                if info.filename.endswith("/") and info.filename != folder + "/":
                    raise Refused("holds the folder entry %s besides %s/"
                                  % (info.filename, folder))
            # Regular files only: an unpacker that keeps Unix modes makes a link of a link.
            for info in files:
                kind = (info.external_attr >> 16) & 0o170000
                if info.create_system == 3 and kind not in (0, stat.S_IFREG):
                    raise Refused("holds %s as a link or special file, not a file"
                                  % info.filename)
            allowed = {folder + "/" + name for name in FILES + [SUMS_SIGNATURE]}
            required = {folder + "/" + name for name in FILES}
            # The folder becomes a path: only a version's characters, so no "..".
            if (not re.fullmatch(r"Quorvin-[0-9]+(\.[0-9]+){0,3}", folder)
                    or len(set(names)) != len(names)
                    or not required <= set(names) or not set(names) <= allowed):
                raise Refused("holds %s, not %s (and %s when signed) in one Quorvin-<version>/"
                              " folder" % (", ".join(names) or "nothing", ", ".join(FILES),
                                           SUMS_SIGNATURE))
            # The sizes in the zip's directory bound what is read: zipfile stops each entry
            # at its stated size (and then checks its CRC), whatever the compressed data holds.
            total = 0
            for info in files:
                if info.file_size > MAX_FILE_BYTES:
                    raise Refused("%s expands to %d bytes, more than the %d a release file may"
                                  % (info.filename, info.file_size, MAX_FILE_BYTES))
                total += info.file_size
            if total > MAX_TOTAL_BYTES:
                raise Refused("expands to %d bytes, more than the %d a release may"
                              % (total, MAX_TOTAL_BYTES))
            check_layout(raw, z)
            contents = {}
            for info in files:
                with z.open(info) as f:
                    data = f.read(info.file_size + 1)
                if len(data) != info.file_size:
                    raise Refused("%s holds %d bytes, not the %d its entry says"
                                  % (info.filename, len(data), info.file_size))
                contents[info.filename] = data
    except zipfile.BadZipFile as e:
        raise Refused("is not a zip file I can read (%s)" % e) from None
    except (NotImplementedError, RuntimeError, EOFError, zlib.error, ValueError) as e:
        raise Refused("cannot be read: %s" % e) from None
    os.makedirs(os.path.join(target, folder))
    for name, data in contents.items():
        with open(os.path.join(target, name), "wb") as f:
            f.write(data)
    return folder


# --- sums -------------------------------------------------------------------------------------

SUMS_LINE = re.compile(r"([0-9a-fA-F]{64}) [ *]([^\n]+)")


def check_sums(folder):
    """=> the problems of SHA256SUMS, [] when it lists every file once and each matches."""
    with open(os.path.join(folder, "SHA256SUMS"), "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("ascii")
    except UnicodeDecodeError:
        return ["SHA256SUMS is not ASCII text"]
    problems = []
    listed = {}
    if text and not text.endswith("\n"):
        problems.append("SHA256SUMS does not end with a line break")
    for number, line in enumerate(text.splitlines(), 1):
        match = SUMS_LINE.fullmatch(line)
        if not match:
            problems.append("line %d of SHA256SUMS is not \"<64 hex digits>  NAME\": %.60r"
                            % (number, line))
            continue
        digest, name = match.group(1).lower(), match.group(2)
        if name in listed:
            problems.append("SHA256SUMS lists %s twice" % name)
        listed[name] = digest
    present = sorted(name for name in os.listdir(folder)
                     if name not in ("SHA256SUMS", SUMS_SIGNATURE))
    problems += ["SHA256SUMS does not list %s" % name for name in present if name not in listed]
    problems += ["SHA256SUMS lists %s, which the zip does not hold" % name
                 for name in listed if name not in present]
    for name in present:
        if name in listed:
            with open(os.path.join(folder, name), "rb") as f:
                if hashlib.sha256(f.read()).hexdigest() != listed[name]:
                    problems.append("%s does not match SHA256SUMS" % name)
    if not problems:
        print("ok    checksums: %d files match SHA256SUMS, which lists each once and nothing else"
              % len(present))
    return problems


# --- labels -----------------------------------------------------------------------------------

def version_numbers(text):
    """'2.1.4' => (2, 1, 4, 0); None when it is not 1 to 4 dotted numbers of 16 bits."""
    parts = text.split(".")
    if not 1 <= len(parts) <= 4 or not all(re.fullmatch(r"[0-9]{1,5}", p) for p in parts):
        return None
    numbers = tuple(int(p) for p in parts) + (0,) * (4 - len(parts))
    return numbers if all(n <= 0xFFFF for n in numbers) else None


def check_labels(folder):
    problems = []
    name = os.path.basename(folder.rstrip("/"))
    with open(os.path.join(folder, "SOURCE.txt"), "rb") as f:
        source = f.read().decode("utf-8", "replace").splitlines()
    fields = {}
    for line in source:
        for key in ("version", "commit"):
            if line.startswith(key + " "):
                if key in fields:
                    problems.append("SOURCE.txt has two %s lines" % key)
                fields[key] = line[len(key) + 1:]
    version = fields.get("version", "")
    numbers = version_numbers(version)
    if numbers is None:
        problems.append("SOURCE.txt names no version of dotted numbers (%r)" % version)
    if name != "Quorvin-" + version:
        problems.append("the folder is %s/, but SOURCE.txt says version %s" % (name, version))
    commit = fields.get("commit", "")
    if not re.fullmatch(r"[0-9a-f]{40}", commit) and commit != NOT_PACKED_FROM_GIT:
        problems.append("SOURCE.txt's commit %r is not a full 40-hex commit id" % commit)
    try:
        image = pe_reader.load(os.path.join(folder, "Quorvin.exe"))
        entry = pe_reader.read_resources(image).get((pe_reader.RT_VERSION, 1))
        if not entry:
            raise pe_reader.BadImage("it has no version block")
        _, fixed, _, children, _ = pe_reader.version_blocks(entry[0][1])
        strings = pe_reader.version_strings(image)
    except pe_reader.BadImage as e:
        problems.append("cannot read the version block of Quorvin.exe: %s" % e)
        return problems
    if len(fixed) >= 24:
        fixed_version = pe_reader.dotted(*[int.from_bytes(fixed[i:i + 4], "little")
                                           for i in (8, 12)])
        if numbers is not None and fixed_version != numbers:
            problems.append("Quorvin.exe's version block says file version %s, SOURCE.txt %s"
                            % (".".join(map(str, fixed_version)), version))
    else:
        problems.append("Quorvin.exe's version block has no fixed file information")
    for key in ("FileVersion", "ProductVersion"):
        value = strings.get(key)
        if numbers is not None and version_numbers(value or "") != numbers:
            problems.append("Quorvin.exe's %s is %s, SOURCE.txt says %s" % (key, value, version))
    if not problems:
        print("ok    labels: folder %s/, SOURCE.txt and the version block of Quorvin.exe say "
              "version %s; commit %s" % (name, version, commit))
    return problems


# --- sync -------------------------------------------------------------------------------------

def tree(root):
    """=> {relative path: 'dir' | 'link:TARGET' | 'file'} of everything under ROOT."""
    found = {}
    for directory, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, root)
            if os.path.islink(path):
                found[relative] = "link:" + os.readlink(path)
            else:
                found[relative] = "dir" if os.path.isdir(path) else "file"
    return found


def sync(fresh, kept):
    fresh_tree, kept_tree = tree(fresh), tree(kept)
    changed = []
    # Deepest first, so that a folder is empty when it goes.
    for relative in sorted(set(kept_tree) - set(fresh_tree), reverse=True):
        path = os.path.join(kept, relative)
        if kept_tree[relative] == "dir":
            shutil.rmtree(path, ignore_errors=True)
        elif os.path.lexists(path):
            os.remove(path)
        changed.append("-" + relative)
    for relative in sorted(fresh_tree):
        kind, source, path = fresh_tree[relative], os.path.join(fresh, relative), os.path.join(
            kept, relative)
        if kept_tree.get(relative) == kind and (
                kind != "file" or filecmp.cmp(source, path, shallow=False)):
            continue
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        elif os.path.lexists(path):
            os.remove(path)
        if kind == "dir":
            os.makedirs(path)
        elif kind.startswith("link:"):
            os.symlink(kind[5:], path)
        else:
            shutil.copy(source, path)  # not copy2: the copy's time is now
        changed.append(relative)
    print(" ".join(changed))


# --- signer -----------------------------------------------------------------------------------

def der(data, at, end):
    """One DER element at data[at:end] => (tag, content start, content end)."""
    if at + 2 > end:
        raise Refused("the signature ends inside an element")
    tag, first = data[at], data[at + 1]
    if tag & 0x1F == 0x1F:
        raise Refused("the signature has a multi-byte tag, which PKCS#7 does not use")
    at += 2
    if first == 0x80:
        raise Refused("the signature uses indefinite lengths (BER, not DER)")
    if first & 0x80:
        count = first & 0x7F
        if count > 4 or at + count > end:
            raise Refused("the signature has a length field that does not fit")
        length = int.from_bytes(data[at:at + count], "big")
        at += count
    else:
        length = first
    if at + length > end:
        raise Refused("an element of the signature runs past its end")
    return tag, at, at + length


def children(data, start, end):
    found = []
    while start < end:
        tag, content, after = der(data, start, end)
        found.append((tag, start, content, after))
        start = after
    return found


def expect(element, tag, what):
    if element is None or element[0] != tag:
        raise Refused("the signature's %s is not where PKCS#7 puts it" % what)
    return element


def signer_certificate(signature):
    """=> (the signer's certificate in DER, the number of certificates carried)."""
    if signature.lstrip().startswith(b"-----BEGIN"):
        body = re.sub(rb"-----[^-]*-----|\s", b"", signature)
        try:
            signature = base64.b64decode(body, validate=True)
        except ValueError:
            raise Refused("the signature's PEM text is not base64") from None
    top = children(signature, 0, len(signature))
    if len(top) != 1:
        raise Refused("the signature is not one DER element")
    parts = children(signature, top[0][2], top[0][3])
    expect(parts[0] if parts else None, 0x06, "content type")
    explicit = expect(parts[1] if len(parts) > 1 else None, 0xA0, "signed data")
    signed_data = children(signature, explicit[2], explicit[3])
    signed_data = expect(signed_data[0] if signed_data else None, 0x30, "signed data")
    fields = children(signature, signed_data[2], signed_data[3])
    certificates = [c for c in fields if c[0] == 0xA0]
    infos = expect(fields[-1] if fields else None, 0x31, "signer infos")
    signers = children(signature, infos[2], infos[3])
    if len(signers) != 1:
        raise Refused("the signature has %d signers, not one" % len(signers))
    sid = children(signature, signers[0][2], signers[0][3])
    if len(sid) < 2 or sid[1][0] != 0x30:
        raise Refused("the signer is not named by issuer and serial number")
    issuer_serial = children(signature, sid[1][2], sid[1][3])
    if len(issuer_serial) != 2 or issuer_serial[1][0] != 0x02:
        raise Refused("the signer's issuer and serial number are malformed")
    issuer = signature[issuer_serial[0][1]:issuer_serial[0][3]]
    serial = signature[issuer_serial[1][2]:issuer_serial[1][3]]
    carried = []
    for certs in certificates:
        for cert in children(signature, certs[2], certs[3]):
            if cert[0] == 0x30:
                carried.append(cert)
    same_serial = {}
    for cert in carried:
        body = children(signature, cert[2], cert[3])
        tbs = expect(body[0] if body else None, 0x30, "certificate body")
        tbs_fields = children(signature, tbs[2], tbs[3])
        if tbs_fields and tbs_fields[0][0] == 0xA0:
            tbs_fields = tbs_fields[1:]
        if len(tbs_fields) < 3 or tbs_fields[0][0] != 0x02:
            raise Refused("a certificate in the signature is malformed")
        if signature[tbs_fields[0][2]:tbs_fields[0][3]] == serial:
            # A certificate carried twice is still one certificate.
            same_serial[signature[cert[1]:cert[3]]] = (
                signature[tbs_fields[2][1]:tbs_fields[2][3]] == issuer)
    # Which certificate a verifier takes for the signer is decided by issuer and serial alone;
    # with two candidates, the one named could differ from the one whose key was checked.
    if len(same_serial) > 1:
        raise Refused("the signature carries %d certificates with the signer's serial number, "
                      "so which one signed is ambiguous" % len(same_serial))
    if not same_serial or not list(same_serial.values())[0]:
        raise Refused("the signature does not carry the signer's certificate")
    return list(same_serial)[0], len(carried)


def signer(signature_path, out):
    with open(signature_path, "rb") as f:
        cert, _ = signer_certificate(f.read())
    with open(out, "w") as f:
        f.write("-----BEGIN CERTIFICATE-----\n")
        text = base64.b64encode(cert).decode()
        f.write("".join(text[i:i + 64] + "\n" for i in range(0, len(text), 64)))
        f.write("-----END CERTIFICATE-----\n")
    digest = hashlib.sha256(cert).hexdigest().upper()
    print(":".join(digest[i:i + 2] for i in range(0, len(digest), 2)))


# --- main -------------------------------------------------------------------------------------

def main(argv):
    usage = ("usage: release_check.py unpack ZIP DIR | sums FOLDER | labels FOLDER | "
             "sync FRESH KEPT | signer SIG OUT")
    shapes = {"unpack": 4, "sums": 3, "labels": 3, "signer": 4, "sync": 4}
    if len(argv) < 2 or shapes.get(argv[1]) != len(argv):
        print(usage, file=sys.stderr)
        return 2
    try:
        if argv[1] == "unpack":
            print(unpack(argv[2], argv[3]))
        elif argv[1] == "signer":
            signer(argv[2], argv[3])
        elif argv[1] == "sync":
            sync(argv[2], argv[3])
        else:
            problems = (check_sums if argv[1] == "sums" else check_labels)(argv[2])
            if problems:
                print("FAIL  %s: %s" % ("checksums" if argv[1] == "sums" else "labels",
                                        "; ".join(problems)))
                return 1
    except Refused as e:
        print(e, file=sys.stderr)
        return 1
    except OSError as e:
        print("%s: %s" % (e.filename or argv[2], e.strerror or e), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
