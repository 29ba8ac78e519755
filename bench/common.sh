# shellcheck shell=bash disable=SC2034,SC2154
# Sourced by bench/run and bench/scale: the steps both take (checking numbers,
# building the release preset, generating the tree, starting the window bench)
# and the report's shared lines and verdicts. The script sets bench_name (how
# its messages begin) before calling any of these.

usage_error() {
  echo "$bench_name: $*" >&2
  exit 2
}

# option_value "$@": the value after the option in $1, for the parsing loop.
option_value() {
  [ "$#" -ge 2 ] || usage_error "$1 needs a value"
  printf "%s\n" "$2"
}

require_numbers() {
  local number
  for number in "$@"; do
    [[ "$number" =~ ^[0-9]+$ ]] || usage_error "not a number: $number"
  done
}

# The generator's default shape: a hundred files a folder.
folders_for() { echo $(($1 / 100 > 0 ? $1 / 100 : 1)); }

# A folder given on the command line, taken as the caller meant it before the
# script changes to the repository.
absolute() {
  case "$1" in
    /*) echo "$1" ;;
    *) echo "$PWD/$1" ;;
  esac
}

# Goes to the repository, installs what the benchmarks use when missing and
# configures the release preset. Sets repo and the paths of the built tools.
enter_repo() {
  repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  cd "$repo" || exit 1
  # shellcheck source=scripts/packages.sh
  source scripts/packages.sh
  ensure_packages "${BENCH_PACKAGES[@]}"
  cmake --preset release >/dev/null || {
    echo "$bench_name: configuring the release preset failed" >&2
    exit 1
  }
  gen_tree="$repo/build/release/bench/treeclip-gen-tree"
  cli_binary="$repo/build/release/cli/treeclip-cli"
  window_binary="$repo/build/release/bench/treeclip-bench-window"
  out="$repo/bench/out"
  mkdir -p "$out"
}

# generate_tree DIR FILES FOLDERS SEED: makes the tree (or reuses a complete
# one), then sets dir to its absolute path and medium to what it lives on.
generate_tree() {
  "$gen_tree" "$1" --files "$2" --folders "$3" --seed "$4"
  dir="$(cd "$1" && pwd)"
  medium="$(medium_of "$dir")"
  echo "tree: $dir ($medium)"
}

# names_tree_dir SOURCE FILES: where the real-names tree goes by default.
names_tree_dir() {
  local base
  base="$(basename "$1")"
  base="${base#/}"
  echo "/tmp/treeclip-bench/names-${base:-root}-files-$2"
}

# generate_names_tree DIR FILES SOURCE: makes the real-names tree of SOURCE's
# layout and names (or reuses a complete one), then sets names_dir to its
# absolute path, names_medium to what it lives on and names_shape to the
# generator's account of it (files, folders, distinct names, copies).
generate_names_tree() {
  local report
  report="$("$gen_tree" "$1" --names-from "$3" --files "$2")" || exit 1
  echo "$report"
  names_shape="$(tail -n 1 <<<"$report" | sed -e 's/^[^:]*: //' -e 's/, [0-9.]* s$//')"
  names_dir="$(cd "$1" && pwd)"
  names_medium="$(medium_of "$names_dir")"
  echo "real-names tree: $names_dir ($names_medium)"
}

# medium_of DIR: the file system DIR lives on, and whether that is memory.
medium_of() {
  local fstype
  fstype="$(df --output=fstype "$1" | tail -n 1 | tr -d ' ')"
  case "$fstype" in
    tmpfs | ramfs) echo "$fstype, in memory" ;;
    *) echo "$fstype on disk, warm page cache" ;;
  esac
}

# Sets window_run to the window bench's command: under a virtual X server
# when there is no display.
window_command() {
  window_run=("$window_binary")
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    window_run=(xvfb-run -a "$window_binary")
  fi
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# verdict VALUE LIMIT: "met" when VALUE <= LIMIT.
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "met" : "MISSED" }'; }
# bytes_per_file KIB FILES and mebibytes KIB, for a max RSS in KiB.
bytes_per_file() { awk -v k="$1" -v n="$2" 'BEGIN { printf "%.0f", k * 1024 / n }'; }
mebibytes() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# count_verdict CLI_LINES BFS_LINES FILES: "equal" when all three agree.
count_verdict() {
  if [ "$1" -eq "$2" ] && [ "$2" -eq "$3" ]; then echo "equal"; else echo "DIFFER"; fi
}

machine_line() {
  local cpu memory
  cpu="$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
  memory="$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)"
  echo "- machine: $(nproc) cores ($cpu), $memory RAM, Linux $(uname -r)"
}

# The commit measured, and whether the worktree differed from it.
commit_label() {
  local commit
  # Without git (a source tarball) there is no commit to name, nor changes.
  if commit="$(git rev-parse --short HEAD 2>/dev/null)"; then
    git diff --quiet HEAD -- 2>/dev/null || commit="$commit (with local changes)"
  else
    commit=unknown
  fi
  echo "$commit"
}
