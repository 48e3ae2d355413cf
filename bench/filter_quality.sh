#!/bin/sh
# Spam caught and good mail deleted by the shipped rules, at the default options and at
# each of the wizard's three protection levels.
#
#   bench/filter_quality.sh NETTORIAD CORPUS [OUTDIR]
#
# CORPUS holds ham/ and spam/ (one message a file). Each setting gets its own program
# folder under OUTDIR (default: a temporary folder) with the shipped rules.ini and TLD.ini
# and, for a level, the options that the wizard sets; `nettoriad --classify` then judges
# every message as the mailbox scan would with that folder's "ReadLines" body lines.
# The per-message verdicts are kept in OUTDIR/<setting>-<ham|spam>.txt.
set -eu

if [ $# -lt 2 ]; then
    echo "usage: $0 NETTORIAD CORPUS [OUTDIR]" >&2
    exit 2
fi
nettoriad=$1
corpus=$2
out=${3:-$(mktemp -d)}
data=$(cd "$(dirname "$0")/../data" && pwd)
mkdir -p "$out"

# An empty address book: no sender counts as a friend.
export XDG_DATA_HOME="$out/xdg-data"
export XDG_CONFIG_HOME="$out/xdg-config"
export HOME="$out/home" # nor any mail program's address book
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$HOME"

# folder NAME: a program folder with the shipped rules; nettoria.ini from standard input.
folder() {
    rm -rf "${out:?}/$1"
    mkdir -p "$out/$1"
    cp "$data/rules.ini" "$data/TLD.ini" "$out/$1/"
    tr -d '\r' | sed 's/$/\r/' >"$out/$1/nettoria.ini"
}

# The options of the wizard's level table (MaxDest 0 switches the recipient count off).
level() { # NOTO SELF MAXDEST NOSUBJ TLD WAB READLINES
    printf '[Nettoria]\nSaveHeaders=0\nReadLines=%s\n[Rules]\nNoFrom=1\nNoTo=%s\nSelf=%s\nMaxDest=%s\nNoSubj=%s\nSubjSpaces=1\nCheckFrom=1\nCheckDomain=1\nCheckSubject=1\nCheckTLD=%s\nWABFriends=%s\n' \
        "$7" "$1" "$2" "$3" "$4" "$5" "$6"
}

: | folder default
level 0 0 0 0 0 0 0 | folder level0
level 1 0 30 0 1 1 20 | folder level1
level 1 1 10 1 1 1 50 | folder level2

printf '%-8s %6s %14s %14s\n' setting lines "spam caught" "ham deleted"
for setting in default level0 level1 level2; do
    for kind in ham spam; do
        "$nettoriad" --folder "$out/$setting" --classify "$corpus/$kind" >"$out/$setting-$kind.txt"
    done
    lines=$(grep -a '^ReadLines=' "$out/$setting/nettoria.ini" | tr -dc 0-9 || true)
    spam_total=$(tail -n 1 "$out/$setting-spam.txt" | cut -d' ' -f1)
    spam_caught=$(tail -n 1 "$out/$setting-spam.txt" | cut -d' ' -f3)
    ham_total=$(tail -n 1 "$out/$setting-ham.txt" | cut -d' ' -f1)
    ham_deleted=$(tail -n 1 "$out/$setting-ham.txt" | cut -d' ' -f3)
    printf '%-8s %6s %8s/%-5s %8s/%-5s\n' "$setting" "${lines:-0}" "$spam_caught" "$spam_total" \
        "$ham_deleted" "$ham_total"
done
echo "verdicts in $out"
