#!/usr/bin/env python3
# Signed releases, end to end, with throwaway certificates made here by openssl.
#   signing_test.py setup WORK SOURCE_DIR QUORVIN_EXE
#       makes a certificate, commits a copy of the sources to a throwaway repository in WORK
#       and packs a release signed with it from the already built (unsigned) QUORVIN_EXE
#   signing_test.py verify WORK SOURCE_DIR QUORVIN_EXE
#       verify-release.sh says VERIFIED with the CA and CONSISTENT without it, fails with
#       another CA; the signed file with its signature removed is QUORVIN_EXE byte for byte
#   signing_test.py tampered WORK SOURCE_DIR QUORVIN_EXE
#       a changed byte in the executable or in its signature, and a signature removed, each
#       make verify-release.sh fail at the right checks
#   signing_test.py attacks WORK SOURCE_DIR QUORVIN_EXE
#       hostile releases: an impostor certificate with the signer's name and serial, files
#       changed under a regenerated SHA256SUMS, malformed SHA256SUMS, labels that disagree, a
#       zip that expands too far, and a kept build directory whose sources were changed
#   signing_test.py signals WORK SOURCE_DIR QUORVIN_EXE
#       INT, TERM and HUP stop release.sh (waiting on a time-stamping server that never
#       answers) and verify-release.sh (building) with their temporary folders and children
#       gone; --timestamp-limit stops the wait
#   signing_test.py runs WORK SOURCE_DIR QUORVIN_EXE WINE_PREFIX MODULE
#       the signed executable still starts a main module under Wine
#   signing_test.py bad_material WORK SOURCE_DIR QUORVIN_EXE
#       a key of another certificate, a wrong PKCS#12 password and the like give a clear error
#       and no zip; a right PKCS#12 file signs

import glob
import hashlib
import io
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
import zlib

failures = []
passed = 0


def check(ok, what):
    global passed
    if ok:
        passed += 1
    else:
        failures.append(what)
        print("FAIL: " + what)
    return ok


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    print("$ %s  => exit %d" % (" ".join(command), done.returncode))
    if done.stdout.strip():
        print(done.stdout.rstrip())
    if done.stderr.strip():
        print(done.stderr.rstrip())
    return done


def has_line(output, pattern):
    return any(re.fullmatch(pattern, line) for line in output.splitlines())


def expect_lines(done, patterns, what):
    for pattern in patterns:
        check(has_line(done.stdout, pattern), "%s: no line matches %s" % (what, pattern))


def make_certificate(directory, name, subject, options=()):
    cert = os.path.join(directory, name + "-cert.pem")
    key = os.path.join(directory, name + "-key.pem")
    done = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                "-out", cert, "-days", "2", "-subj", subject] + list(options))
    if done.returncode != 0:
        sys.exit("openssl could not make a certificate")
    return cert, key


def fingerprint(cert):
    done = run(["openssl", "x509", "-in", cert, "-noout", "-fingerprint", "-sha256"])
    return done.stdout.strip().split("=", 1)[1]


def release_zip(work):
    found = glob.glob(os.path.join(work, "dist", "Quorvin-*.zip"))
    if len(found) != 1:
        sys.exit("setup made %d release zips in %s/dist" % (len(found), work))
    return found[0]


def read_zip(path):
    with zipfile.ZipFile(path) as z:
        return [(info.filename, z.read(info)) for info in z.infolist()]


def write_zip(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)


def zip_with_bytes_inside(entries, name, extra):
    """A zip of ENTRIES whose entry NAME holds EXTRA after the end of its deflate stream, inside
    the size its headers give: a reader that ends the entry where the stream ends sees EXTRA
    (here the start of another entry), one that trusts the size skips it."""
    out, directory = io.BytesIO(), []
    for entry, data in entries:
        packer = zlib.compressobj(9, zlib.DEFLATED, -15)
        packed = packer.compress(data) + packer.flush() + (extra if entry == name else b"")
        fields = (zlib.crc32(data), len(packed), len(data), len(entry.encode()))
        directory.append(struct.pack("<4s6H3I5H2I", b"PK\x01\x02", 20, 20, 0, 8, 0, 0x21,
                                     *fields, 0, 0, 0, 0, 0, out.tell()) + entry.encode())
        out.write(struct.pack("<4s5H3I2H", b"PK\x03\x04", 20, 0, 8, 0, 0x21, *fields, 0)
                  + entry.encode() + packed)
    start = out.tell()
    out.write(b"".join(directory))
    out.write(struct.pack("<4s4H2IH", b"PK\x05\x06", 0, 0, len(directory), len(directory),
                          out.tell() - start, start, 0))
    return out.getvalue()


def sums(entries):
    lines = []
    for name, data in entries:
        base = name.split("/", 1)[1]
        if base not in ("SHA256SUMS", "SHA256SUMS.p7s"):
            lines.append("%s  %s\n" % (hashlib.sha256(data).hexdigest(), base))
    return "".join(lines).encode()


def setup(work, source, exe):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    make_certificate(work, "signer", "/CN=Quorvin Test Signer")
    make_certificate(work, "other", "/CN=Someone Else")
    # The sources as a repository of their own, so that the release names a commit that
    # verify-release.sh can take out of it again; build output stays behind.
    repo = os.path.join(work, "repo")
    skip = {".git", "dist", "out"}
    shutil.copytree(source, repo, symlinks=True, ignore=lambda directory, names: [
        n for n in names if directory == source and (n in skip or n.startswith("build"))])
    git = ["git", "-C", repo, "-c", "user.name=Quorvin Test", "-c", "user.email=test@invalid",
           "-c", "commit.gpgsign=false"]
    for command in (["init", "-q"], ["add", "-A"], ["commit", "-q", "-m", "release under test"]):
        if run(git + command).returncode != 0:
            sys.exit("git %s failed" % command[0])
    done = run(["sh", os.path.join(repo, "tools", "release.sh"), "--exe", exe,
                "--out", os.path.join(work, "dist"),
                "--cert", os.path.join(work, "signer-cert.pem"),
                "--key", os.path.join(work, "signer-key.pem")])
    check(done.returncode == 0, "release.sh with a certificate: exit %d" % done.returncode)
    check(re.search(r"the version block holds no URL", done.stderr),
          "release.sh does not say that the signature names no URL")
    release_zip(work)


def verify_release(work, zip_path, *options):
    return run(["sh", os.path.join(work, "repo", "tools", "verify-release.sh"), zip_path,
                "--build-dir", os.path.join(work, "fresh")] + list(options))


def verify(work, exe):
    zip_path = release_zip(work)
    cert = os.path.join(work, "signer-cert.pem")
    head = run(["git", "-C", os.path.join(work, "repo"), "rev-parse", "HEAD"]).stdout.strip()
    entries = dict(read_zip(zip_path))
    folder = zip_path.rsplit("/", 1)[1][:-4]
    source_txt = entries[folder + "/SOURCE.txt"].decode()
    check("commit %s\n" % head in source_txt and "local changes none\n" in source_txt,
          "SOURCE.txt does not name the clean commit %s: %r" % (head, source_txt))

    done = verify_release(work, zip_path, "--ca", cert)
    check(done.returncode == 0, "verify-release.sh --ca: exit %d" % done.returncode)
    expect_lines(done, [
        r"ok +contents: Quorvin-[0-9.]+/ with Quorvin\.exe main_module\.h INTEGRATION\.txt "
        r"SOURCE\.txt SHA256SUMS SHA256SUMS\.p7s",
        r"ok +labels: folder (Quorvin-[0-9.]+)/, SOURCE\.txt and the version block of "
        r"Quorvin\.exe say version [0-9.]+; commit " + head,
        r"ok +checksums: 4 files match SHA256SUMS, which lists each once and nothing else",
        r"ok +signature: Authenticode SHA-256 by /CN=Quorvin Test Signer, chains to a "
        r"certificate in " + re.escape(cert) + r" \(signer's SHA-256 fingerprint [0-9A-F:]{95}\)",
        r"ok +reproducible: Quorvin\.exe without its signature is byte-identical to a fresh "
        r"build of commit %s \(SHA-256 [0-9a-f]{16}\.\.\.\)" % head,
        r"ok +sums signature: SHA256SUMS\.p7s is a CMS signature of SHA256SUMS by the same "
        r"certificate, chained to " + re.escape(cert) + r": every file of the zip is covered",
        r"VERIFIED: .* passed all 6 checks; every file is covered by the signature of "
        r"/CN=Quorvin Test Signer, which chains to a certificate in " + re.escape(cert),
    ], "verify-release.sh --ca")
    done = verify_release(work, zip_path)
    check(done.returncode == 3, "verify-release.sh without --ca: exit %d, not 3" % done.returncode)
    expect_lines(done, [r"ok +signature: Authenticode SHA-256 by /CN=Quorvin Test Signer, "
                        r"intact \(no --ca, so the signer is not checked against a CA: .*\)",
                        r"ok +sums signature: .* by the same certificate: every file .*",
                        r"CONSISTENT: signature intact, signer not checked against a CA: .* "
                        r"passed all 6 checks; compare the signer's fingerprint "
                        + fingerprint(cert) + " with the vendor's"],
                 "verify-release.sh without --ca")
    check(not has_line(done.stdout, r".*VERIFIED.*"), "without --ca a verdict says VERIFIED")
    done = verify_release(work, zip_path, "--ca", os.path.join(work, "other-cert.pem"))
    check(done.returncode == 1, "verify-release.sh with another CA: exit %d" % done.returncode)
    expect_lines(done, [r"FAIL +signature: does not verify against .*other-cert\.pem: .*",
                        r"FAIL +sums signature: SHA256SUMS\.p7s does not verify against "
                        r".*other-cert\.pem: .*",
                        r"ok +reproducible: .*", r"NOT VERIFIED: .* failed 2 of 6 checks"],
                 "verify-release.sh with another CA")

    # The same facts by hand: the program name from the version block is in the signature,
    # and removing the signature gives back the unsigned build.
    with tempfile.TemporaryDirectory() as scratch:
        signed = os.path.join(scratch, "signed.exe")
        with open(signed, "wb") as f:
            f.write(entries[folder + "/Quorvin.exe"])
        done = run(["osslsigncode", "verify", "-CAfile", cert, "-in", signed])
        check(done.returncode == 0, "osslsigncode verify of the signed Quorvin.exe failed")
        check(has_line(done.stdout, r"\s*Text description: Quorvin"),
              "the signature does not carry the program name Quorvin")
        check(has_line(done.stdout, r"Message digest algorithm *: SHA256"),
              "the signature's digest is not SHA-256")
        stripped = os.path.join(scratch, "stripped.exe")
        run(["osslsigncode", "remove-signature", "-in", signed, "-out", stripped])
        with open(stripped, "rb") as f, open(exe, "rb") as g:
            unsigned = g.read()
            check(f.read() == unsigned,
                  "the signed Quorvin.exe without its signature is not the unsigned build")
        check(entries[folder + "/Quorvin.exe"] != unsigned, "the zip holds the unsigned build")


def tampered(work, exe):
    zip_path = release_zip(work)
    cert = os.path.join(work, "signer-cert.pem")
    entries = read_zip(zip_path)
    folder = entries[0][0].split("/", 1)[0]
    exe_name = folder + "/Quorvin.exe"
    signed = dict(entries)[exe_name]
    # Where the code starts (the first section's raw data) and where the signature lies (the
    # security directory holds a file offset and a size).
    pe = int.from_bytes(signed[0x3C:0x40], "little")
    optional_size = int.from_bytes(signed[pe + 20:pe + 22], "little")
    first_section = pe + 24 + optional_size
    code = int.from_bytes(signed[first_section + 20:first_section + 24], "little")
    security = pe + 24 + 96 + 8 * 4
    signature_at = int.from_bytes(signed[security:security + 4], "little")
    signature_size = int.from_bytes(signed[security + 4:security + 8], "little")

    def flipped(data, offset):
        data = bytearray(data)
        data[offset] ^= 0x01
        return bytes(data)

    with tempfile.TemporaryDirectory() as scratch:
        with open(exe, "rb") as f:
            unsigned = f.read()
        cases = [
            # (name, new executable, recompute SHA256SUMS, exit code, lines)
            ("code byte, old checksums", flipped(signed, code + 0x100), False, [
                r"FAIL +checksums: Quorvin\.exe does not match SHA256SUMS",
                r"FAIL +signature: does not verify against .*: the file's digest is not the "
                r"signed one \(Quorvin\.exe changed after signing\)",
                r"FAIL +reproducible: Quorvin\.exe without its signature differs from a fresh "
                r"build of commit [0-9a-f]{40} .*",
                r"NOT VERIFIED: .* failed 3 of 6 checks"]),
            ("code byte, new checksums", flipped(signed, code + 0x100), True, [
                r"ok +checksums: 4 files match SHA256SUMS.*",
                r"FAIL +signature: does not verify against .*: the file's digest is not the "
                r"signed one \(Quorvin\.exe changed after signing\)",
                r"FAIL +sums signature: SHA256SUMS\.p7s does not verify against .*",
                r"FAIL +reproducible: .* differs from a fresh build .*",
                r"NOT VERIFIED: .* failed 3 of 6 checks"]),
            # The last bytes of the signature are the signer's RSA signature value.
            ("signature byte, new checksums",
             flipped(signed, signature_at + signature_size - 16), True, [
                r"ok +checksums: 4 files match SHA256SUMS.*",
                r"FAIL +signature: does not verify against .*: the signer's signature does not "
                r"match the signed data \(the signature was changed\)",
                r"FAIL +sums signature: SHA256SUMS\.p7s does not verify against .*",
                r"ok +reproducible: Quorvin\.exe without its signature is byte-identical .*",
                r"NOT VERIFIED: .* failed 2 of 6 checks"]),
            ("signature removed, new checksums", unsigned, True, [
                r"FAIL +signature: Quorvin\.exe is not signed, and --ca asks for a signature",
                r"FAIL +sums signature: SHA256SUMS\.p7s is there, but Quorvin\.exe is not signed",
                r"ok +reproducible: Quorvin\.exe is byte-identical .*",
                r"NOT VERIFIED: .* failed 2 of 6 checks"]),
        ]
        for name, new_exe, resum, lines in cases:
            changed = [(n, new_exe if n == exe_name else d) for n, d in entries]
            if resum:
                changed = [(n, sums(changed) if n.endswith("/SHA256SUMS") else d)
                           for n, d in changed]
            bad_zip = os.path.join(scratch, "tampered.zip")
            write_zip(bad_zip, changed)
            done = verify_release(work, bad_zip, "--ca", cert)
            check(done.returncode == 1, "%s: exit %d, not 1" % (name, done.returncode))
            expect_lines(done, lines, name)


def sign_with(exe_bytes, certs, key, scratch):
    """Quorvin.exe signed by KEY, the signature carrying the certificates in CERTS."""
    unsigned = os.path.join(scratch, "in.exe")
    signed = os.path.join(scratch, "out.exe")
    bundle = os.path.join(scratch, "bundle.pem")
    with open(unsigned, "wb") as f:
        f.write(exe_bytes)
    with open(bundle, "w") as f:
        for cert in certs:
            with open(cert) as g:
                f.write(g.read())
    if os.path.exists(signed):
        os.remove(signed)
    if run(["osslsigncode", "sign", "-h", "sha256", "-n", "Quorvin", "-certs", bundle,
            "-key", key, "-in", unsigned, "-out", signed]).returncode != 0:
        sys.exit("osslsigncode could not sign with %s" % key)
    with open(signed, "rb") as f:
        return f.read()


def cms_sign(data, cert, key, scratch):
    content = os.path.join(scratch, "sums")
    out = os.path.join(scratch, "sums.p7s")
    with open(content, "wb") as f:
        f.write(data)
    if run(["openssl", "cms", "-sign", "-binary", "-md", "sha256", "-in", content, "-signer", cert,
            "-inkey", key, "-outform", "DER", "-out", out]).returncode != 0:
        sys.exit("openssl could not sign SHA256SUMS")
    with open(out, "rb") as f:
        return f.read()


def attacks(work, exe):
    zip_path = release_zip(work)
    cert = os.path.join(work, "signer-cert.pem")
    other_cert, other_key = (os.path.join(work, "other-%s.pem" % n) for n in ("cert", "key"))
    entries = read_zip(zip_path)
    folder = entries[0][0].split("/", 1)[0]
    version = folder.split("-", 1)[1]
    files = {name.split("/", 1)[1]: data for name, data in entries}
    with open(exe, "rb") as f:
        unsigned = f.read()
    head = run(["git", "-C", os.path.join(work, "repo"), "rev-parse", "HEAD"]).stdout.strip()
    scratch = tempfile.mkdtemp(dir=work)
    # The impostor: a certificate with the signer's subject and serial number, and its own key.
    serial = run(["openssl", "x509", "-in", cert, "-noout", "-serial"]).stdout.strip()
    impostor_cert, impostor_key = make_certificate(
        work, "impostor", "/CN=Quorvin Test Signer", ["-set_serial", "0x" + serial.split("=")[1]])
    with_both = sign_with(unsigned, [impostor_cert, cert], impostor_key, scratch)
    impostor_only = sign_with(unsigned, [impostor_cert], impostor_key, scratch)

    def release(changes=(), folder_name=folder, resum=True, drop=("SHA256SUMS.p7s",), extra=(),
                sums_by=None):
        """The release's files with CHANGES (name => bytes), SHA256SUMS made again for them,
        DROP left out, SHA256SUMS signed again by SUMS_BY (cert, key): a release as an
        attacker without the signer's key can make one."""
        changed = dict(files)
        changed.update(changes)
        for name in drop:
            changed.pop(name, None)
        if resum:
            changed["SHA256SUMS"] = sums([(folder_name + "/" + n, d) for n, d in changed.items()])
        if sums_by:
            changed["SHA256SUMS.p7s"] = cms_sign(changed["SHA256SUMS"], *sums_by, scratch)
        return [(folder_name + "/" + n, d) for n, d in changed.items()] + list(extra)

    source_txt = files["SOURCE.txt"].decode()
    header = files["main_module.h"] + b"\n#define AVQuorvin AVQuorvinOfSomeoneElse\n"
    note = files["INTEGRATION.txt"] + b"\nCall the other number instead.\n"
    good_sums = files["SHA256SUMS"].decode()
    lines = good_sums.splitlines(True)
    header_sum = hashlib.sha256(header).hexdigest()
    cut_digest = good_sums.replace(hashlib.sha256(files["main_module.h"]).hexdigest(),
                                   header_sum[:8])
    zero_sums = re.sub(r"(?m)^[0-9a-f]{64}", "0", good_sums)
    bomb = zipfile.ZipInfo(folder + "/Quorvin.exe")
    bomb.compress_type = zipfile.ZIP_DEFLATED
    # Other files in front of the signed zip: a reader of the zip's directory skips them, one
    # that walks the entries from the first byte unpacks them.
    front = io.BytesIO()
    write_zip(front, [(folder + "/" + name, b"not the vendor's " + name.encode())
                      for name in files if name != "SHA256SUMS.p7s"])
    with open(zip_path, "rb") as f:
        in_front = front.getvalue() + f.read()
    link = zipfile.ZipInfo(folder + "/INTEGRATION.txt")
    link.create_system = 3
    link.external_attr = 0o120777 << 16
    ca = ["--ca", cert]
    cases = [
        # (name, zip entries, options, exit code, lines)
        ("(a) impostor carrying the signer's certificate too",
         release({"Quorvin.exe": with_both}), [], 1, [
             r"FAIL +signature: Quorvin\.exe's signature is refused: the signature carries 2 "
             r"certificates with the signer's serial number, so which one signed is ambiguous",
             r"NOT VERIFIED: .*"]),
        ("(a) impostor alone: the fingerprint named is the impostor's",
         release({"Quorvin.exe": impostor_only}, sums_by=(impostor_cert, impostor_key)), [], 3, [
             r"ok +signature: Authenticode SHA-256 by /CN=Quorvin Test Signer, intact .*"
             + fingerprint(impostor_cert) + r"\)",
             r"CONSISTENT: .*compare the signer's fingerprint " + fingerprint(impostor_cert)
             + " with the vendor's"]),
        ("an unsigned release, without --ca", release({"Quorvin.exe": unsigned}), [], 4, [
             r"note +signature: Quorvin\.exe is not signed \(an unsigned release\): no file is "
             r"covered by a signature",
             r"ok +reproducible: Quorvin\.exe is byte-identical .*",
             r"UNSIGNED: .* passed all 4 checks, but has no signature: nothing ties it to a "
             r"signer"]),
        ("(b) header and note changed, SHA256SUMS made again, its signature kept",
         release({"main_module.h": header, "INTEGRATION.txt": note}, drop=()), ca, 1, [
             r"ok +checksums: .*",
             r"FAIL +sums signature: SHA256SUMS\.p7s does not verify against .*"]),
        ("(b) header and note changed, SHA256SUMS made again, its signature left out",
         release({"main_module.h": header, "INTEGRATION.txt": note}), ca, 1, [
             r"FAIL +sums signature: there is no SHA256SUMS\.p7s, so main_module\.h, "
             r"INTEGRATION\.txt, SOURCE\.txt and SHA256SUMS are covered by no signature"]),
        ("(b) SHA256SUMS signed again by another certificate",
         release({"main_module.h": header}, sums_by=(other_cert, other_key)), ca, 1, [
             r"FAIL +sums signature: SHA256SUMS\.p7s is not signed by the certificate that "
             r"signed Quorvin\.exe"]),
        ("(c) SHA256SUMS of lines '0  NAME'",
         release({"SHA256SUMS": zero_sums.encode()}, resum=False), ca, 1, [
             r"FAIL +checksums: line 1 of SHA256SUMS is not \"<64 hex digits>  NAME\": .*"]),
        ("(c) the header changed, its line's digest cut short",
         release({"main_module.h": header, "SHA256SUMS": cut_digest.encode()}, resum=False),
         ca, 1, [r"FAIL +checksums: line 2 of SHA256SUMS is not .*"]),
        ("(c) a line twice", release({"SHA256SUMS": (good_sums + lines[0]).encode()},
                                     resum=False), ca, 1,
         [r"FAIL +checksums: SHA256SUMS lists Quorvin\.exe twice"]),
        ("(c) a line missing: a file of the zip is not listed",
         release({"SHA256SUMS": "".join(lines[:3]).encode()}, resum=False), ca, 1,
         [r"FAIL +checksums: SHA256SUMS does not list SOURCE\.txt"]),
        ("(c) a line for a file the zip does not hold",
         release({"SHA256SUMS": (good_sums + "%s  extra.dll\n" % header_sum).encode()},
                 resum=False), ca, 1,
         [r"FAIL +checksums: SHA256SUMS lists extra\.dll, which the zip does not hold"]),
        ("(d) folder and SOURCE.txt say 9.9.9",
         release({"SOURCE.txt": source_txt.replace("version " + version, "version 9.9.9")
                  .encode()}, folder_name="Quorvin-9.9.9"), ca, 1, [
             r"FAIL +labels: Quorvin\.exe's version block says file version " + re.escape(version)
             + r", SOURCE\.txt 9\.9\.9; Quorvin\.exe's FileVersion is .*"]),
        ("(d) only the folder says 9.9.9", release(folder_name="Quorvin-9.9.9"), ca, 1, [
             r"FAIL +labels: the folder is Quorvin-9\.9\.9/, but SOURCE\.txt says version "
             + re.escape(version)]),
        ("(d) commit <sha>~1",
         release({"SOURCE.txt": source_txt.replace(head, head + "~1").encode()}), ca, 1, [
             r"FAIL +labels: SOURCE\.txt's commit '[0-9a-f]{40}~1' is not a full 40-hex commit "
             r"id",
             r"FAIL +reproducible: SOURCE\.txt names no full commit id .*"]),
        ("(e) an executable that expands to 100 MiB",
         release(drop=("SHA256SUMS.p7s", "Quorvin.exe"), extra=[(bomb, bytes(100 << 20))]),
         ca, 1, [r"FAIL +contents: .* Quorvin-[0-9.]+/Quorvin\.exe expands to 104857600 bytes, "
                 r"more than the 33554432 a release file may"]),
        ("(e) 40 entries", release(extra=[("%s/d%d/" % (folder, i), b"") for i in range(35)]),
         ca, 1, [r"FAIL +contents: .* holds 40 entries, more than a release's 16"]),
        ("other files in front of the signed zip", in_front, ca, 1, [
            r"FAIL +contents: .* holds bytes outside its entries \(before "
            r"Quorvin-[0-9.]+/Quorvin\.exe, at 0\)"]),
        ("another entry hidden after a file's compressed stream", zip_with_bytes_inside(
            release(drop=()), folder + "/SOURCE.txt",
            b"PK\x03\x04" + bytes(26) + b"Quorvin.exe"), ca, 1, [
            r"FAIL +contents: .* the data of Quorvin-[0-9.]+/SOURCE\.txt is not exactly its "
            r"compressed stream"]),
        ("a folder entry besides the release's", release(extra=[("Other/", b"")]), ca, 1, [
            r"FAIL +contents: .* holds the folder entry Other/ besides Quorvin-[0-9.]+/"]),
        ("a note that is a link", release(drop=("SHA256SUMS.p7s", "INTEGRATION.txt"),
                                          extra=[(link, b"/etc/passwd")]), ca, 1, [
            r"FAIL +contents: .* holds Quorvin-[0-9.]+/INTEGRATION\.txt as a link or special "
            r"file, not a file"]),
    ]
    for i, (name, zip_entries, options, code, patterns) in enumerate(cases):
        bad_zip = os.path.join(scratch, "attack-%d.zip" % i)
        if isinstance(zip_entries, bytes):
            with open(bad_zip, "wb") as f:
                f.write(zip_entries)
        else:
            write_zip(bad_zip, zip_entries)
        done = verify_release(work, bad_zip, *options)
        check(done.returncode == code, "%s: exit %d, not %d" % (name, done.returncode, code))
        check(not has_line(done.stdout, r"VERIFIED: .*"), "%s: said VERIFIED" % name)
        expect_lines(done, patterns, name)

    # A kept build directory whose copy of the sources was changed: the copy is not trusted
    # because a commit's name stands beside it; the release still verifies.
    fresh_src = os.path.join(work, "fresh", "src")
    if not os.path.isdir(fresh_src):
        verify_release(work, zip_path, "--ca", cert)
    main_cc = os.path.join(fresh_src, "app", "main.cc")
    with open(main_cc) as f:
        text = f.read()
    with open(main_cc, "w") as f:
        f.write(text.replace('"debug"', '"debuG"'))
    done = verify_release(work, zip_path, "--ca", cert)
    check(done.returncode == 0, "changed kept sources: exit %d, not 0" % done.returncode)
    expect_lines(done, [r"note +reproducible: the kept sources in .* were not those of commit "
                        r"[0-9a-f]{40}; replaced: app/main\.cc ",
                        r"ok +reproducible: .* byte-identical .*"], "changed kept sources")
    shutil.rmtree(scratch)


class SilentServer:
    """A TCP server on 127.0.0.1 that takes connections and never answers: a time-stamping
    server that hangs."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(8)
        self.url = "http://127.0.0.1:%d/" % self.socket.getsockname()[1]
        self.held = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                self.held.append(self.socket.accept()[0])
            except OSError:
                return


def processes_using(text):
    """=> {pid: command line} of the processes whose command line holds TEXT."""
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                line = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if text in line and int(pid) != os.getpid():
            found[int(pid)] = line
    return found


def wait_for(condition, limit):
    """Polls CONDITION until it holds; False when LIMIT seconds pass first (then the step the
    test waited for never came: a failure, not a measurement)."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.1)
    return False


def stop_leftovers(marker):
    # Only processes that this test started carry its temporary folder on their command line.
    for pid in processes_using(marker):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def signals(work, exe):
    cert = os.path.join(work, "signer-cert.pem")
    key = os.path.join(work, "signer-key.pem")
    server = SilentServer()
    repo_tools = os.path.join(work, "repo", "tools")
    zip_path = release_zip(work)
    # The time limit: signing gives up on a server that never answers.
    with tempfile.TemporaryDirectory(dir=work) as tmp:
        out = os.path.join(tmp, "dist")
        done = run(["sh", os.path.join(repo_tools, "release.sh"), "--exe", exe, "--out", out,
                    "--cert", cert, "--key", key, "--timestamp", server.url,
                    "--timestamp-limit", "2"], timeout=60)
        check(done.returncode == 1, "--timestamp-limit 2: exit %d, not 1" % done.returncode)
        check(any(re.fullmatch(r"release\.sh: osslsigncode did not finish within 2 s \(is the "
                               r"time-stamping server .* answering\?\); no release was made",
                               line) for line in done.stderr.splitlines()),
              "--timestamp-limit 2: no clear error")
        check(not os.path.exists(out) or not os.listdir(out), "--timestamp-limit 2 left a zip")

    cases = [
        # (script, arguments, the program whose start shows it is busy)
        ("release.sh", ["--exe", exe, "--cert", cert, "--key", key, "--timestamp", server.url],
         "osslsigncode"),
        ("verify-release.sh", [zip_path, "--ca", cert], "cmake"),
    ]
    for script, arguments, busy in cases:
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            name = "%s stopped by %s while %s runs" % (script, sig.name, busy)
            with tempfile.TemporaryDirectory(dir=work) as tmp:
                env = dict(os.environ, TMPDIR=tmp)
                options = ["--out", os.path.join(tmp, "dist")] if script == "release.sh" else []
                process = subprocess.Popen(
                    ["sh", os.path.join(repo_tools, script)] + arguments + options, env=env,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    started = wait_for(lambda: any(
                        busy in line.split(" ", 1)[0] for line in processes_using(tmp).values()),
                        120)
                    check(started, "%s: %s never started" % (name, busy))
                    process.send_signal(sig)
                    try:
                        process.wait(timeout=30)
                    except subprocess.TimeoutExpired:
                        check(False, "%s: still running 30 s after the signal" % name)
                    check(process.returncode not in (None, 0),
                          "%s: exit %s" % (name, process.returncode))
                    check(wait_for(lambda: not processes_using(tmp), 10),
                          "%s: left running: %s" % (name, list(processes_using(tmp).values())))
                    check(os.listdir(tmp) == [],
                          "%s: left %s in its temporary folder" % (name, os.listdir(tmp)))
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                    stop_leftovers(tmp)
    server.socket.close()


def runs(work, exe, prefix, module):
    zip_path = release_zip(work)
    with tempfile.TemporaryDirectory() as scratch:
        signed = os.path.join(scratch, "Quorvin.exe")
        for name, data in read_zip(zip_path):
            if name.endswith("/Quorvin.exe"):
                with open(signed, "wb") as f:
                    f.write(data)
        done = run(["osslsigncode", "extract-signature", "-in", signed, "-out",
                    os.path.join(scratch, "signature.der")])
        check(done.returncode == 0, "the executable under test carries no signature")
        done = run(["sh", os.path.join(work, "repo", "tools", "check-module.sh"), module,
                    "--exe", signed, "--prefix-from", prefix], timeout=170)
        check(done.returncode == 0, "check-module.sh with the signed executable: exit %d"
              % done.returncode)
        expect_lines(done, [r"ok +ran: AVQuorvin was called and returned 3",
                            r"ok +ran: RelaunchQuorvinWithNewCommandLineIfNeeded was called "
                            r"and returned",
                            r"VERDICT: .* works with Quorvin\.exe"], "signed executable")


def bad_material(work, source, exe):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    cert, key = make_certificate(work, "signer", "/CN=Quorvin Test Signer")
    other_cert, other_key = make_certificate(work, "other", "/CN=Someone Else")
    pfx = os.path.join(work, "signer.pfx")
    password = os.path.join(work, "password.txt")
    wrong = os.path.join(work, "wrong.txt")
    with open(password, "w") as f:
        f.write("correct horse\n")
    with open(wrong, "w") as f:
        f.write("battery staple\n")
    run(["openssl", "pkcs12", "-export", "-in", cert, "-inkey", key, "-out", pfx,
         "-passout", "file:" + password])
    not_pem = os.path.join(work, "not-a-certificate.pem")
    with open(not_pem, "w") as f:
        f.write("just text\n")
    pipe = os.path.join(work, "pipe.pem")
    os.mkfifo(pipe)
    release = os.path.join(source, "tools", "release.sh")
    cases = [
        # (name, options, message on standard error)
        ("key of another certificate", ["--cert", cert, "--key", other_key],
         r"release\.sh: the key .*other-key\.pem does not belong to the certificate "
         r".*signer-cert\.pem \(their public keys differ\); no release was made"),
        ("wrong PKCS#12 password", ["--pfx", pfx, "--pass-file", wrong],
         r"release\.sh: cannot open .*signer\.pfx with the password in .*wrong\.txt .*; no "
         r"release was made"),
        ("not a certificate", ["--cert", not_pem, "--key", key],
         r"release\.sh: .*not-a-certificate\.pem is not a PEM certificate; no release was made"),
        ("certificate without key", ["--cert", cert],
         r"release\.sh: --cert and --key go together; no release was made"),
        ("PKCS#12 without password", ["--pfx", pfx],
         r"release\.sh: --pfx needs --pass-file; no release was made"),
        # A pipe would leave openssl waiting for a writer, and a device reading forever.
        ("key from a pipe", ["--cert", cert, "--key", pipe],
         r"release\.sh: cannot read .*pipe\.pem \(not a readable file\); no release was made"),
        ("certificate from a device", ["--cert", "/dev/zero", "--key", key],
         r"release\.sh: cannot read /dev/zero \(not a readable file\); no release was made"),
        ("password from a pipe", ["--pfx", pfx, "--pass-file", pipe],
         r"release\.sh: cannot read .*pipe\.pem \(not a readable file\); no release was made"),
        ("executable from a pipe", ["--exe", pipe],
         r"release\.sh: cannot read .*pipe\.pem \(not a readable file\); no release was made"),
        ("a file as the output folder", ["--out", not_pem],
         r"release\.sh: --out .*not-a-certificate\.pem is not a folder; no release was made"),
    ]
    for name, options, message in cases:
        out = os.path.join(work, "out-" + re.sub(r"\W+", "-", name))
        done = run(["sh", release, "--exe", exe, "--out", out] + options, timeout=60)
        check(done.returncode == 1, "%s: exit %d, not 1" % (name, done.returncode))
        check(any(re.fullmatch(message, line) for line in done.stderr.splitlines()),
              "%s: no clear error matching %s" % (name, message))
        check(not glob.glob(os.path.join(out, "*")), "%s: %s is not empty" % (name, out))

    # A kept build folder that verify-release.sh did not make (here a checkout named src in
    # it) is refused, and nothing in it is touched.
    foreign = os.path.join(work, "foreign")
    os.makedirs(os.path.join(foreign, "src", ".git"), exist_ok=True)
    notes = os.path.join(foreign, "src", "notes.txt")
    with open(notes, "w") as f:
        f.write("mine\n")
    done = run(["sh", os.path.join(source, "tools", "verify-release.sh"), not_pem,
                "--build-dir", foreign], timeout=60)
    check(done.returncode == 2, "a foreign --build-dir: exit %d, not 2" % done.returncode)
    check(done.stderr.splitlines() == [
        "verify-release.sh: --build-dir %s holds files that verify-release.sh did not put "
        "there; give a new or empty folder" % foreign], "a foreign --build-dir: not one line")
    check(sorted(os.listdir(foreign)) == ["src"] and os.path.isdir(
        os.path.join(foreign, "src", ".git")) and os.path.isfile(notes),
          "a foreign --build-dir was changed: %s" % os.listdir(foreign))

    # The same for what verify-release.sh reads: refused as unreadable, before anything runs.
    verify_release = os.path.join(source, "tools", "verify-release.sh")
    unreadable = "verify-release.sh: cannot read %s (not a readable file)"
    for name, arguments, line in [
            ("zip from a pipe", [pipe], unreadable % pipe),
            ("zip from a device", ["/dev/zero"], unreadable % "/dev/zero"),
            ("CA from a pipe", [not_pem, "--ca", pipe], unreadable % pipe),
            ("a file as the sources", [not_pem, "--source", not_pem],
             "verify-release.sh: --source %s is not a folder" % not_pem),
            ("a file as the build folder", [not_pem, "--build-dir", not_pem],
             "verify-release.sh: cannot make the folder --build-dir %s" % not_pem)]:
        done = run(["sh", verify_release] + arguments, timeout=60)
        check(done.returncode == 2, "verify-release.sh, %s: exit %d, not 2"
              % (name, done.returncode))
        check(done.stderr.splitlines() == [line],
              "verify-release.sh, %s: not the one clear line" % name)

    out = os.path.join(work, "out-pfx")
    url = "https://example.invalid/quorvin"
    done = run(["sh", release, "--exe", exe, "--out", out, "--pfx", pfx, "--pass-file", password,
                "--url", url])
    check(done.returncode == 0, "PKCS#12 signing: exit %d" % done.returncode)
    zips = glob.glob(os.path.join(out, "Quorvin-*.zip"))
    if check(len(zips) == 1, "PKCS#12 signing made %d zips" % len(zips)):
        signed = os.path.join(work, "pfx-signed.exe")
        with open(signed, "wb") as f:
            f.write([d for n, d in read_zip(zips[0]) if n.endswith("/Quorvin.exe")][0])
        done = run(["osslsigncode", "verify", "-CAfile", cert, "-in", signed])
        check(done.returncode == 0, "the PKCS#12-signed executable does not verify")
        check(has_line(done.stdout, r"\s*URL description: " + re.escape(url)),
              "the signature does not carry the URL given with --url")
        # The key that went through a pipe signed SHA256SUMS too.
        files = {n.split("/", 1)[1]: d for n, d in read_zip(zips[0])}
        for name in ("SHA256SUMS", "SHA256SUMS.p7s"):
            with open(os.path.join(work, "pfx-" + name), "wb") as f:
                f.write(files.get(name, b""))
        done = run(["openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in",
                    os.path.join(work, "pfx-SHA256SUMS.p7s"), "-content",
                    os.path.join(work, "pfx-SHA256SUMS"), "-CAfile", cert, "-purpose", "any",
                    "-out", os.devnull])
        check(done.returncode == 0, "the PKCS#12-signed release's SHA256SUMS.p7s does not verify")


def main(argv):
    action, work, source, exe = argv[1:5]
    if action == "setup":
        setup(work, source, exe)
    elif action == "verify":
        verify(work, exe)
    elif action == "tampered":
        tampered(work, exe)
    elif action == "attacks":
        attacks(work, exe)
    elif action == "signals":
        signals(work, exe)
    elif action == "runs":
        runs(work, exe, argv[5], argv[6])
    elif action == "bad_material":
        bad_material(work, source, exe)
    else:
        sys.exit("unknown action " + action)
    print("%d passed, %d failed" % (passed, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
