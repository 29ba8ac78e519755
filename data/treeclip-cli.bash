# bash completion for treeclip-cli
_treeclip_cli() {
  local cur prev words cword split
  _init_completion -s || return

  case $prev in
    --location)
      mapfile -t COMPREPLY < <(compgen -W 'full with-folder without-folder' -- "$cur")
      return
      ;;
    --separator)
      mapfile -t COMPREPLY < <(compgen -W 'backslash slash' -- "$cur")
      return
      ;;
    --columns)
      mapfile -t COMPREPLY < <(compgen -W '1 2' -- "$cur")
      return
      ;;
    --eol)
      mapfile -t COMPREPLY < <(compgen -W 'lf crlf' -- "$cur")
      return
      ;;
    --encoding)
      mapfile -t COMPREPLY < <(compgen -W 'utf-8 utf-8-bom utf-16le cp932' -- "$cur")
      return
      ;;
    --output)
      _filedir
      return
      ;;
    --exclude | --include)
      return
      ;;
    --help | --version)
      return
      ;;
  esac
  $split && return

  # After "--" only FOLDER is left.
  local i
  for ((i = 1; i < cword; i++)); do
    if [[ ${words[i]} == -- ]]; then
      _filedir -d
      return
    fi
  done

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '--location --separator --columns --size --modified --eol --encoding --output --exclude --include --numeric --help --version --' -- "$cur")
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
    return
  fi
  _filedir -d
} && complete -F _treeclip_cli treeclip-cli
