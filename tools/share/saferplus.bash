# bash completion for saferplus: commands, each command's options, and the
# values some of them take.
_saferplus() {
  local cur prev cword
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  cword=$COMP_CWORD
  local command=${COMP_WORDS[1]}
  local opts

  if [ "$cword" -eq 1 ]; then
    mapfile -t COMPREPLY < <(compgen -W "encrypt decrypt mac bt speed selftest help --help --version" -- "$cur")
    return
  fi
  case $command in
    encrypt|decrypt|-d)
      case $prev in
        --mode) mapfile -t COMPREPLY < <(compgen -W "ecb cbc cfb ofb ctr cfb128 ofb128 eax gcm" -- "$cur"); return ;;
        --byte-order) mapfile -t COMPREPLY < <(compgen -W "native reversed" -- "$cur"); return ;;
        --in|-i|--out|-o|--key-file)
          mapfile -t COMPREPLY < <(compgen -f -- "$cur"); compopt -o filenames 2>/dev/null; return ;;
        --key|-k|--iv|-v|--nonce) return ;;
      esac
      opts="--mode --key --key-file --iv --nonce --no-padding --byte-order --in --out --progress --quiet --help"
      ;;
    bt)
      if [ "$cword" -eq 2 ]; then
        mapfile -t COMPREPLY < <(compgen -W "ar ar-prime e1 e21 e22 e3 --help" -- "$cur")
        return
      fi
      case $prev in --key|-k|--rand|--address|--pin|--pin-text|--cof) return ;; esac
      case ${COMP_WORDS[2]} in
        ar|ar-prime) opts="--key --rand" ;;
        e1) opts="--key --rand --address" ;;
        e21) opts="--rand --address" ;;
        e22) opts="--rand --pin --pin-text --address" ;;
        e3) opts="--key --rand --cof" ;;
      esac
      opts="$opts --help"
      ;;
    mac)
      case $prev in
        --in|-i|--key-file)
          mapfile -t COMPREPLY < <(compgen -f -- "$cur"); compopt -o filenames 2>/dev/null; return ;;
        --key|-k|--verify) return ;;
        --tag-length) mapfile -t COMPREPLY < <(compgen -W "4 8 12 16" -- "$cur"); return ;;
      esac
      opts="--key --key-file --in --tag-length --verify --progress --quiet --help"
      ;;
    speed)
      [ "$prev" = --seconds ] && return
      opts="--seconds --help" ;;
    selftest) opts="--help" ;;
    help)
      [ "$cword" -eq 2 ] && mapfile -t COMPREPLY < <(compgen -W "encrypt decrypt mac bt speed selftest" -- "$cur")
      return ;;
    *) return ;;
  esac
  mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
}
complete -F _saferplus saferplus
