# Sourced by the checks: source_files ROOT GLOB... prints, NUL-separated and
# relative to ROOT, the files below ROOT whose names match one of the GLOBs.
# In a git work tree (with git installed) these are its tracked and new,
# unignored files; in a tree without git, such as an unpacked source
# tarball, every such file outside the build folders.
source_files() {
  local root=$1 glob files=() file
  shift
  if command -v git >/dev/null 2>&1 &&
    git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    local patterns=()
    for glob in "$@"; do patterns+=(":(glob)**/$glob"); done
    mapfile -d '' files < <(git -C "$root" ls-files -z --cached --others --exclude-standard \
      -- "${patterns[@]}")
  else
    local names=()
    for glob in "$@"; do names+=(${names[@]:+-o} -name "$glob"); done
    mapfile -d '' files < <(cd "$root" && find . \( -path ./build -o -path ./bench/out \) -prune \
      -o -type f \( "${names[@]}" \) -printf '%P\0')
  fi
  # A tracked file deleted in the work tree is no source any more.
  for file in "${files[@]}"; do
    [ -f "$root/$file" ] && printf '%s\0' "$file"
  done
  return 0
}
