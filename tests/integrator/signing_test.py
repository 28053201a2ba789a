#!/usr/bin/env python3
# Signed releases, end to end, with throwaway certificates made here by openssl.
#   signing_test.py setup WORK SOURCE_DIR QUORVIN_EXE
#       makes a certificate, commits a copy of the sources to a throwaway repository in WORK
#       and packs a release signed with it from the already built (unsigned) QUORVIN_EXE
#   signing_test.py verify WORK SOURCE_DIR QUORVIN_EXE
#       verify-release.sh passes with the CA and without it, fails with another CA; the
#       signed file with its signature removed is QUORVIN_EXE byte for byte
#   signing_test.py tampered WORK SOURCE_DIR QUORVIN_EXE
#       a changed byte in the executable or in its signature, and a signature removed, each
#       make verify-release.sh fail at the right checks
#   signing_test.py runs WORK SOURCE_DIR QUORVIN_EXE WINE_PREFIX MODULE
#       the signed executable still starts a main module under Wine
#   signing_test.py bad_material WORK SOURCE_DIR QUORVIN_EXE
#       a key of another certificate, a wrong PKCS#12 password and the like give a clear error
#       and no zip; a right PKCS#12 file signs

import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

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


def make_certificate(directory, name, subject):
    cert = os.path.join(directory, name + "-cert.pem")
    key = os.path.join(directory, name + "-key.pem")
    done = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                "-out", cert, "-days", "2", "-subj", subject])
    if done.returncode != 0:
        sys.exit("openssl could not make a certificate")
    return cert, key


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


def sums(entries):
    lines = []
    for name, data in entries:
        base = name.split("/", 1)[1]
        if base != "SHA256SUMS":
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
        r"SOURCE\.txt SHA256SUMS",
        r"ok +checksums: 4 files match SHA256SUMS",
        r"ok +signature: Authenticode SHA-256 by /CN=Quorvin Test Signer, chains to a "
        r"certificate in " + re.escape(cert) + r" \(signer's SHA-256 fingerprint [0-9A-F:]{95}\)",
        r"ok +reproducible: Quorvin\.exe without its signature is byte-identical to a fresh "
        r"build of commit %s \(SHA-256 [0-9a-f]{16}\.\.\.\)" % head,
        r"VERIFIED: .* passed all 4 checks",
    ], "verify-release.sh --ca")
    done = verify_release(work, zip_path)
    check(done.returncode == 0, "verify-release.sh without --ca: exit %d" % done.returncode)
    expect_lines(done, [r"ok +signature: Authenticode SHA-256 by /CN=Quorvin Test Signer, "
                        r"consistent \(no --ca, so the signer is not checked against a CA: .*\)"],
                 "verify-release.sh without --ca")
    done = verify_release(work, zip_path, "--ca", os.path.join(work, "other-cert.pem"))
    check(done.returncode == 1, "verify-release.sh with another CA: exit %d" % done.returncode)
    expect_lines(done, [r"FAIL +signature: does not verify against .*other-cert\.pem: .*",
                        r"ok +reproducible: .*", r"NOT VERIFIED: .* failed 1 of 4 checks"],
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
                r"NOT VERIFIED: .* failed 3 of 4 checks"]),
            ("code byte, new checksums", flipped(signed, code + 0x100), True, [
                r"ok +checksums: 4 files match SHA256SUMS",
                r"FAIL +signature: does not verify against .*: the file's digest is not the "
                r"signed one \(Quorvin\.exe changed after signing\)",
                r"FAIL +reproducible: .* differs from a fresh build .*",
                r"NOT VERIFIED: .* failed 2 of 4 checks"]),
            # The last bytes of the signature are the signer's RSA signature value.
            ("signature byte, new checksums",
             flipped(signed, signature_at + signature_size - 16), True, [
                r"ok +checksums: 4 files match SHA256SUMS",
                r"FAIL +signature: does not verify against .*: the signer's signature does not "
                r"match the signed data \(the signature was changed\)",
                r"ok +reproducible: Quorvin\.exe without its signature is byte-identical .*",
                r"NOT VERIFIED: .* failed 1 of 4 checks"]),
            ("signature removed, new checksums", unsigned, True, [
                r"FAIL +signature: Quorvin\.exe is not signed, and --ca asks for a signature",
                r"ok +reproducible: Quorvin\.exe is byte-identical .*",
                r"NOT VERIFIED: .* failed 1 of 4 checks"]),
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
    ]
    for name, options, message in cases:
        out = os.path.join(work, "out-" + re.sub(r"\W+", "-", name))
        done = run(["sh", release, "--exe", exe, "--out", out] + options)
        check(done.returncode == 1, "%s: exit %d, not 1" % (name, done.returncode))
        check(any(re.fullmatch(message, line) for line in done.stderr.splitlines()),
              "%s: no clear error matching %s" % (name, message))
        check(not glob.glob(os.path.join(out, "*")), "%s: %s is not empty" % (name, out))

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


def main(argv):
    action, work, source, exe = argv[1:5]
    if action == "setup":
        setup(work, source, exe)
    elif action == "verify":
        verify(work, exe)
    elif action == "tampered":
        tampered(work, exe)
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
