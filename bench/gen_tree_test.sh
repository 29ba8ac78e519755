#!/usr/bin/env bash
# Checks treeclip-gen-tree --names-from against a listing built here in plain
# shell from a small source folder: every copy's folders and files with their
# "-K" suffixes, the cut-short last copy, the counts it reports, and which
# folders it refuses or reuses.
#   bench/gen_tree_test.sh PATH-TO-treeclip-gen-tree
set -euo pipefail
gen="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The source: byte order that differs from a case-insensitive one (B before a),
# a folder with files before and after its subfolder's name, names that already
# end in "-1", spaces, UTF-8, hidden names, an empty folder, a link to a file, a
# link to a folder (not followed) and a FIFO, all of which become plain files.
src="$work/src"
mkdir -p "$src/a/b/deep/er" "$src/a/c" "$src/B" "$src/empty" "$src/.hid den"
touch "$src/top" "$src/x-1" "$src/a/z" "$src/a/0" "$src/a/b/x" "$src/a/b/deep/er/x" \
  "$src/a/c/x-1" "$src/B/é" "$src/B/a b" "$src/.hid den/.h"
ln -s top "$src/link-to-file"
ln -s a "$src/link-to-folder"
mkfifo "$src/a/fifo"
source_files=13

# expect_copy FOLDER PREFIX SUFFIX: lines "d PATH" and "f PATH" of one copy in the
# generator's order (a folder's files, then its subfolders, each in byte order),
# while $budget lasts; budget -1 writes the copy whole.
expect_copy() {
  local folder="$1" prefix="$2" suffix="$3" name
  while IFS= read -r -d '' name; do
    [ "$budget" -ne 0 ] || return 0
    echo "f $prefix$name$suffix"
    [ "$budget" -lt 0 ] || budget=$((budget - 1))
  done < <(find "$folder" -mindepth 1 -maxdepth 1 ! -type d -printf '%f\0' | LC_ALL=C sort -z)
  while IFS= read -r -d '' name; do
    [ "$budget" -ne 0 ] || return 0
    echo "d $prefix$name$suffix"
    expect_copy "$folder/$name" "$prefix$name$suffix/" "$suffix"
  done < <(find "$folder" -mindepth 1 -maxdepth 1 -type d -printf '%f\0' | LC_ALL=C sort -z)
}

# expect FILES: the whole tree's listing, sorted.
expect() {
  local k=1 left="$1"
  while [ "$left" -gt 0 ]; do
    if [ "$left" -ge "$source_files" ]; then budget=-1; else budget="$left"; fi
    expect_copy "$src" "" "-$k"
    left=$((left - source_files))
    k=$((k + 1))
  done | LC_ALL=C sort
}

# listing OUT: what the generator made, the marker left out, sorted.
listing() {
  (cd "$1" && find . -mindepth 1 -path ./.treeclip-gen-tree -prune -o \
    \( -type d -printf 'd %P\n' \) -o \( -type f -printf 'f %P\n' \) -o -printf '? %P\n') |
    LC_ALL=C sort
}

# Case: files asked for, copies made. 1 is the first file alone, 12 a copy
# less its last file, 13 one whole copy, 14 one more file in a second, 20 a
# second cut short inside a subfolder, 29 two copies and three files, 39 three.
for files in 1 12 13 14 20 29 39; do
  out="$work/out-$files"
  if ! report="$("$gen" "$out" --names-from "$src" --files "$files")"; then
    fail "$files files: the generator failed"
    continue
  fi
  expected="$(expect "$files")"
  actual="$(listing "$out")"
  [ "$actual" = "$expected" ] ||
    fail "$files files: tree differs:$(diff <(echo "$expected") <(echo "$actual") | sed 's/^/  /')"
  folders="$(grep -c '^d ' <<<"$expected" || true)"
  distinct="$(grep '^f ' <<<"$expected" | sed 's|.*/||; s|^f ||' | sort -u | wc -l)"
  copies="$(((files + source_files - 1) / source_files)) copies"
  [ "$copies" != "1 copies" ] || copies="1 copy"
  grep -q "^created $out: $files files in $folders folders (+ root), $distinct distinct file names ([0-9]* %), $copies, " <<<"$report" ||
    fail "$files files: report '$report' does not say $files files, $folders folders, $distinct names, $copies"
  grep -q "^read $src: $source_files files (3 links or special files, written as plain files), 8 folders " <<<"$report" ||
    fail "$files files: report '$report' misreads the source"
done

# Case: a second run reuses the complete tree and touches nothing.
out="$work/out-29"
before="$(listing "$out")"
report="$("$gen" "$out" --names-from "$src" --files 29)"
grep -q "^reused $out " <<<"$report" || fail "rerun: '$report' is not a reuse"
[ "$(listing "$out")" = "$before" ] || fail "rerun: the tree changed"

# Case: an interrupted tree (files missing, no completion mark) is finished.
rm -r "$out/.treeclip-gen-tree/complete" "$out/a-2" "$out/top-1"
report="$("$gen" "$out" --names-from "$src" --files 29)"
grep -q "^completed $out: 29 files" <<<"$report" || fail "resume: '$report' is not a completion"
[ "$(listing "$out")" = "$before" ] || fail "resume: the tree was not finished as it was"

# refused WHAT EXIT ARGS...: the generator exits with EXIT and writes nothing new.
refused() {
  local what="$1" code="$2" status=0
  shift 2
  "$gen" "$@" >/dev/null 2>"$work/stderr" || status=$?
  [ "$status" -eq "$code" ] || fail "$what: exit $status, not $code ($(cat "$work/stderr"))"
}
mkdir "$work/foreign" && touch "$work/foreign/mine"
refused "a folder it did not make" 1 "$work/foreign" --names-from "$src" --files 5
[ "$(ls -A "$work/foreign")" = mine ] || fail "a folder it did not make: it was written into"
refused "its tree of another size" 1 "$work/out-29" --names-from "$src" --files 30
refused "its tree of generated names" 1 "$work/out-29" --files 29
refused "a tree inside its source" 2 "$src/a/out" --names-from "$src" --files 5
[ ! -e "$src/a/out" ] || fail "a tree inside its source: it was made"
refused "--seed with --names-from" 2 "$work/seeded" --names-from "$src" --seed 3
mkdir -p "$work/no-files/only/folders"
refused "a source without files" 1 "$work/none" --names-from "$work/no-files" --files 5
refused "a missing source" 1 "$work/none" --names-from "$work/missing" --files 5

# Case: a changed source is a new tree, not the old one reused.
touch "$src/new"
refused "a changed source" 1 "$work/out-29" --names-from "$src" --files 29

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "treeclip-gen-tree --names-from: all cases passed"
