#!/bin/sh
# Signs one Windows program in place with osslsigncode (Authenticode, SHA-256), as the variables
# that scripts/package-windows.sh has checked say; makensis runs it too, for the installer and its
# uninstaller. The key and time-stamp addresses come through the environment, never through a
# makensis command line, where "%" and ";" of a pkcs11: address would be read.
#   TANDREL_SIGN_CERT            certificate chain (PEM file), or a pkcs11: address of it on the token
#   TANDREL_SIGN_KEY             private key (PEM file), or a pkcs11: address with a PKCS#11 module
#   TANDREL_SIGN_PKCS11_MODULE   the token's PKCS#11 module (a .so): the key stays in the hardware
#   TANDREL_SIGN_TIMESTAMP       RFC 3161 time-stamp addresses, separated by spaces, tried in turn
set -euf  # no globbing: the time-stamp addresses are split at spaces alone
file=$1
set -- sign -n Tandrel -h sha256
if [ -n "${TANDREL_SIGN_PKCS11_MODULE:-}" ]; then
    set -- "$@" -pkcs11module "$TANDREL_SIGN_PKCS11_MODULE"
    case $TANDREL_SIGN_CERT in
    pkcs11:*) set -- "$@" -pkcs11cert "$TANDREL_SIGN_CERT" ;;
    *) set -- "$@" -certs "$TANDREL_SIGN_CERT" ;;
    esac
else
    set -- "$@" -certs "$TANDREL_SIGN_CERT"
fi
set -- "$@" -key "$TANDREL_SIGN_KEY"
for address in ${TANDREL_SIGN_TIMESTAMP:-}; do
    set -- "$@" -ts "$address"
done
rm -f "$file.signed"
osslsigncode "$@" -in "$file" -out "$file.signed" > /dev/null
mv -f "$file.signed" "$file"
