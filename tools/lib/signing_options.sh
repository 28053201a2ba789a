# The signing options that release.sh and make-installer.sh share, parsed and checked the
# same way: --cert and --key (PEM; an encrypted key opens with --pass-file), or --pfx with
# --pass-file, and --url, --timestamp and --timestamp-limit. Sourced before the caller parses
# its arguments; the caller defines fail.
#   signing_option NAME VALUE   sets cert, key, pfx, pass_file, url, timestamp or
#                               timestamp_limit from the option NAME; status 1 for another name
#   check_signing_options   sets signing (pem, pfx or empty) and, when signing, subject (the
#                           certificate's); fails on a file it cannot read, a key that is not
#                           the certificate's or a limit that is not a number of seconds
cert="" key="" pfx="" pass_file="" url="" timestamp="" timestamp_limit=60
signing_option() {
  case $1 in
    --cert) cert=$2 ;;
    --key) key=$2 ;;
    --pfx) pfx=$2 ;;
    --pass-file) pass_file=$2 ;;
    --url) url=$2 ;;
    --timestamp) timestamp=$2 ;;
    --timestamp-limit) timestamp_limit=$2 ;;
    *) return 1 ;;
  esac
}
check_signing_options() {
  signing=""
  if [ -n "$cert$key" ]; then
    [ -n "$cert" ] && [ -n "$key" ] || fail "--cert and --key go together"
    [ -z "$pfx" ] || fail "give either --cert/--key or --pfx, not both"
    signing=pem
  elif [ -n "$pfx" ]; then
    [ -n "$pass_file" ] || fail "--pfx needs --pass-file"
    signing=pfx
  fi
  [ -n "$signing" ] || [ -z "$pass_file" ] || fail "--pass-file needs --key or --pfx"
  [ -n "$signing" ] || [ -z "$url$timestamp" ] || fail "--url and --timestamp need a certificate"
  # "00" is zero to timeout too, which would mean no limit at all.
  case $timestamp_limit in
    '' | *[!0-9]*) fail "--timestamp-limit takes a whole number of seconds above 0" ;;
  esac
  [ "$timestamp_limit" -gt 0 ] 2>/dev/null ||
    fail "--timestamp-limit takes a whole number of seconds above 0"
  [ -n "$signing" ] || return 0

  command -v osslsigncode >/dev/null && command -v openssl >/dev/null ||
    fail "signing needs osslsigncode and openssl (tools/bootstrap.sh installs them)"
  # The certificate's public key and the key's public half must be the same; osslsigncode
  # finds this too, but only after a page of decoder errors.
  # Regular files only: openssl would wait on a pipe, or read a device forever.
  if [ "$signing" = pem ]; then
    for file in "$cert" "$key" ${pass_file:+"$pass_file"}; do
      [ -f "$file" ] && [ -r "$file" ] || fail "cannot read $file (not a readable file)"
    done
    cert_public=$(openssl x509 -in "$cert" -noout -pubkey 2>/dev/null) ||
      fail "$cert is not a PEM certificate"
    # An encrypted key is opened with the password in --pass-file.
    passin=pass:
    [ -z "$pass_file" ] || passin="file:$pass_file"
    key_public=$(openssl pkey -in "$key" -pubout -passin "$passin" 2>/dev/null) ||
      fail "$key is not a PEM private key (or its password is not the one in --pass-file)"
    [ "$cert_public" = "$key_public" ] ||
      fail "the key $key does not belong to the certificate $cert (their public keys differ)"
    subject=$(openssl x509 -in "$cert" -noout -subject)
  else
    for file in "$pfx" "$pass_file"; do
      [ -f "$file" ] && [ -r "$file" ] || fail "cannot read $file (not a readable file)"
    done
    cert_public=$(openssl pkcs12 -in "$pfx" -passin "file:$pass_file" -nokeys -clcerts \
      2>/dev/null | openssl x509 -noout -pubkey 2>/dev/null) ||
      fail "cannot open $pfx with the password in $pass_file (or it holds no certificate)"
    # The private key goes through a pipe only, never a file.
    key_public=$(openssl pkcs12 -in "$pfx" -passin "file:$pass_file" -nocerts -nodes \
      2>/dev/null | openssl pkey -pubout 2>/dev/null) || fail "$pfx holds no private key"
    [ "$cert_public" = "$key_public" ] ||
      fail "the private key in $pfx does not belong to its certificate (their public keys differ)"
    subject=$(openssl pkcs12 -in "$pfx" -passin "file:$pass_file" -nokeys -clcerts 2>/dev/null |
      openssl x509 -noout -subject)
  fi
}
