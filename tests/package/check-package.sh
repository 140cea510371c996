#!/usr/bin/env bash
# The package as a distribution checks it. One check a call:
#   check-package.sh desktop ENTRY                 desktop-file-validate, not a word said
#   check-package.sh metainfo FILE                 appstreamcli validate, as a user runs it
#   check-package.sh changelog CHANGELOG VERSION   the latest entry is this version
#   check-package.sh deb BUILD_DIR WORK_DIR        builds the .deb with CPack, then lintian
#   check-package.sh installed-pool WORK_DIR       the .deb of WORK_DIR unpacked: a file through
#                                                  its pool, simulate and recover
set -euo pipefail

need() {
    command -v "$1" >/dev/null || { echo "$1 is missing: apt-get install $2" >&2; exit 1; }
}

check=$1
shift
case "$check" in
desktop)
    need desktop-file-validate desktop-file-utils
    # It exits 0 on warnings and hints; any word from it fails the check.
    said=$(desktop-file-validate "$1" 2>&1) || { echo "$said"; exit 1; }
    [[ -z $said ]] || { echo "$said"; exit 1; }
    ;;
metainfo)
    need appstreamcli appstream
    # As a user runs it: every address it names is fetched.
    appstreamcli validate --pedantic "$1"
    ;;
man-dates)
    # Each page's .TH line: its date is the release's, its source the version's.
    for page in "$1"/*.1; do
        [[ -f $page ]] || { echo "no manual page in $1" >&2; exit 1; }
        read -r first <"$page"
        if [[ $first != *" \"$2\" \"Quenlix $3\" "* ]]; then
            echo "$(basename "$page"): \"$first\" is not dated $2 for Quenlix $3" >&2
            exit 1
        fi
    done
    ;;
changelog)
    latest=$(sed -n '1s/^quenlix (\([^)]*\)).*/\1/p' "$1")
    if [[ $latest != "$2" ]]; then
        echo "the latest changelog entry is \"$latest\", the project's version $2: add an entry for $2" >&2
        exit 1
    fi
    ;;
deb)
    need cpack cmake
    need lintian lintian
    build=$1 work=$2
    rm -rf "$work"
    mkdir -p "$work"
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
    debs=("$work"/*.deb)
    [[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "CPack made no single .deb in $work" >&2; exit 1; }
    # What the package must hold beside the programs.
    listing=$(dpkg-deb --contents "${debs[0]}")
    for file in usr/share/doc/quenlix/copyright usr/share/doc/quenlix/changelog.gz \
        usr/share/man/man1/quenlix.1.gz usr/share/man/man1/quenlix-cli.1.gz \
        usr/share/applications/quenlix.desktop usr/share/metainfo/; do
        grep -q " \./$file" <<<"$listing" || { echo "the package lacks $file" >&2; exit 1; }
    done
    # Every tag is shown; errors and warnings fail.
    lintian --fail-on error,warning --info --pedantic --no-tag-display-limit "${debs[0]}" 2>&1 |
        grep -v '^running with root privileges' || true
    lintian --fail-on error,warning --no-tag-display-limit "${debs[0]}" >/dev/null 2>&1
    ;;
installed-pool)
    # The package's own quenlix-cli, on the libraries the package depends
    # on: what a user who installed it gets, not the build tree's program.
    work=$1
    debs=("$work"/*.deb)
    [[ -f ${debs[0]} ]] || { echo "no .deb in $work: the deb check makes it" >&2; exit 1; }
    trip=$work/installed-pool
    rm -rf "$trip"
    mkdir -p "$trip/out"
    dpkg-deb -x "${debs[0]}" "$trip/root"
    cli=$trip/root/usr/bin/quenlix-cli
    seq 1 20000 >"$trip/numbers.txt"
    "$cli" pool -o "$trip/pool.fa" "$trip/numbers.txt"
    "$cli" simulate --seed 11 --coverage 10 --dropout 0.05 --substitution 0.005 --insertion 0.001 \
        --deletion 0.001 --reverse 0.5 --fastq "$trip/pool.fa" | gzip >"$trip/reads.fq.gz"
    (cd "$trip/out" && "$cli" recover "$trip/reads.fq.gz")
    cmp "$trip/numbers.txt" "$trip/out/numbers.txt"
    # Too few reads: a refusal with status 3 and no file.
    "$cli" simulate --seed 11 --coverage 10 --dropout 0.3 "$trip/pool.fa" >"$trip/lossy.txt"
    rm -f "$trip/out/numbers.txt"
    status=0
    (cd "$trip/out" && "$cli" recover "$trip/lossy.txt" 2>"$trip/refusal.txt") || status=$?
    [[ $status -eq 3 ]] || { echo "recover of a pool with 30 % lost exited $status, not 3" >&2; exit 1; }
    [[ ! -e $trip/out/numbers.txt ]] || { echo "recover wrote a file it refused" >&2; exit 1; }
    grep -q "missing oligos: numbers.txt_" "$trip/refusal.txt" || { echo "the refusal names no missing oligo" >&2; exit 1; }
    ;;
*)
    echo "usage: check-package.sh desktop|metainfo|changelog|deb|installed-pool ..." >&2
    exit 2
    ;;
esac
