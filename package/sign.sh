#!/usr/bin/env bash
# Authenticode signatures (SHA-256) for the release files, with osslsigncode.
#   usage: sign.sh sign CERT_DIR FILE...     signs each file in place
#          sign.sh verify CERT_DIR FILE...   checks each file's signature
# The certificate and key: the PKCS#12 file HALVERN_SIGN_PFX, with its password in
# HALVERN_SIGN_PASSWORD. Without HALVERN_SIGN_PFX, a throw-away self-signed certificate in
# CERT_DIR (made on first use) signs instead, so that the signing path runs on every build;
# its files are trusted by "verify" only (HALVERN_SIGN_CA names the root certificate that
# "verify" trusts for an organisation's own authority). HALVERN_SIGN_TIMESTAMP_URL, when set, names an
# RFC 3161 time-stamp server whose counter-signature keeps the signature valid after the
# certificate expires.
# The password reaches osslsigncode through a pipe (-readpass), never on a command line.
# HALVERN_SIGN_QUIET=1 leaves out the throw-away certificate's notice (a caller that signs in
# several steps gives it once).
set -euo pipefail
action=${1:-} certdir=${2:-}
[ $# -ge 3 ] && { [ "$action" = sign ] || [ "$action" = verify ]; } ||
  { echo "usage: sign.sh sign|verify CERT_DIR FILE..." >&2; exit 2; }
shift 2
mkdir -p "$certdir"
certdir=$(realpath "$certdir")
throwaway_pfx=$certdir/throwaway.pfx throwaway_cert=$certdir/throwaway.crt throwaway_pass=$certdir/throwaway.pass

make_throwaway() {
  [ -s "$throwaway_pfx" ] && [ -s "$throwaway_cert" ] && [ -s "$throwaway_pass" ] && return 0
  local key=$certdir/throwaway.key
  (umask 077 && openssl rand -hex 16 > "$throwaway_pass")
  openssl req -x509 -newkey rsa:3072 -sha256 -days 3650 -nodes -keyout "$key" -out "$throwaway_cert" \
    -subj "/CN=Orvane Ltd (throw-away test signing)/O=Orvane Ltd" \
    -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=critical,digitalSignature" 2>/dev/null
  openssl pkcs12 -export -inkey "$key" -in "$throwaway_cert" -out "$throwaway_pfx" \
    -passout "file:$throwaway_pass" 2>/dev/null
  rm -f "$key"
}

if [ -n "${HALVERN_SIGN_PFX:-}" ]; then
  [ -f "$HALVERN_SIGN_PFX" ] || { echo "sign: HALVERN_SIGN_PFX names no file: $HALVERN_SIGN_PFX" >&2; exit 1; }
  pfx=$HALVERN_SIGN_PFX
  password=${HALVERN_SIGN_PASSWORD:-}
  # The certificate's root: the system's bundle, or HALVERN_SIGN_CA for an internal authority.
  trust=()
  [ -n "${HALVERN_SIGN_CA:-}" ] && trust=(-CAfile "$HALVERN_SIGN_CA")
else
  make_throwaway
  pfx=$throwaway_pfx
  password=$(cat "$throwaway_pass")
  trust=(-CAfile "$throwaway_cert")
fi

if [ "$action" = verify ]; then
  for f in "$@"; do
    out=$(osslsigncode verify "${trust[@]}" -in "$f" 2>&1) ||
      { printf '%s\n' "$out" | tail -n 15 >&2; echo "sign: the signature of $f does not verify" >&2; exit 1; }
    printf '%s\n' "$out" | grep -q 'Message digest algorithm *: SHA256' ||
      { echo "sign: $f is not signed with SHA-256" >&2; exit 1; }
  done
  exit 0
fi

if [ -z "${HALVERN_SIGN_PFX:-}" ] && [ -z "${HALVERN_SIGN_QUIET:-}" ]; then
  echo "sign: HALVERN_SIGN_PFX is not set: signing with the throw-away certificate $throwaway_cert," \
    "which no Windows machine trusts (see deploying.md, \"Signing with your own certificate\")" >&2
fi
stamp=()
[ -n "${HALVERN_SIGN_TIMESTAMP_URL:-}" ] && stamp=(-ts "$HALVERN_SIGN_TIMESTAMP_URL")
for f in "$@"; do
  signed=$f.signing
  rm -f "$signed"
  # A signature replaces an earlier one (a rebuild signs the same file again).
  unsigned=$f
  if osslsigncode extract-signature -in "$f" -out /dev/null >/dev/null 2>&1; then
    unsigned=$f.unsigned
    osslsigncode remove-signature -in "$f" -out "$unsigned" >/dev/null
  fi
  if ! out=$(osslsigncode sign -pkcs12 "$pfx" -readpass <(printf '%s' "$password") -h sha256 \
               -n "Halvern disclaimer macro" "${stamp[@]}" -in "$unsigned" -out "$signed" 2>&1); then
    printf '%s\n' "$out" >&2
    rm -f "$signed" "$f.unsigned"
    echo "sign: $f cannot be signed" >&2
    exit 1
  fi
  mv "$signed" "$f"
  rm -f "$f.unsigned"
done
