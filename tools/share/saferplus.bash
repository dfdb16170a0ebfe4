# SPDX-License-Identifier: ISC
# bash completion for saferplus: commands, each command's options, and the
# values some of them take, also in the --name=VALUE form. The mode names
# are the tool's mode table's (a test holds them to `saferplus encrypt --help`).
_saferplus_modes="ecb cbc cfb cfb8 ofb ofb8 ctr cfb128 ofb128 eax gcm"

# Replies from a word list, or file names, for $cur; with $prefix in front.
_saferplus_words() { mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "$1" -- "$cur"); }
_saferplus_files() {
  mapfile -t COMPREPLY < <(compgen -P "$prefix" -f -- "$cur")
  compopt -o filenames 2>/dev/null
}

_saferplus() {
  local cur prev cword prefix="" split=""
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  cword=$COMP_CWORD
  local command=${COMP_WORDS[1]}
  local opts

  # --name=VALUE. With '=' in COMP_WORDBREAKS (bash's default) it arrives as
  # the words --name, = and VALUE (just = while VALUE is empty), and only
  # VALUE is replaced; without, as one word, and the reply keeps its --name=.
  if [ "$cur" = "=" ]; then
    cur="" split=1
  elif [ "$prev" = "=" ] && [ "$cword" -ge 3 ]; then
    prev=${COMP_WORDS[cword-2]} split=1
  elif [[ $cur == --*=* ]]; then
    prev=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=} split=1
  fi

  if [ "$cword" -eq 1 ]; then
    _saferplus_words "encrypt decrypt mac keygen bt speed selftest help --help --version"
    return
  fi
  case $command in
    encrypt|decrypt|-d)
      case $prev in
        --mode) _saferplus_words "$_saferplus_modes"; return ;;
        --byte-order) _saferplus_words "native reversed"; return ;;
        --in|-i|--out|-o|--key-file) _saferplus_files; return ;;
        --key|-k|--iv|-v|--nonce) return ;;
      esac
      opts="--mode --key --key-file --iv --nonce --no-padding --byte-order --in --out --progress --quiet --help"
      ;;
    bt)
      if [ "$cword" -eq 2 ]; then
        _saferplus_words "ar ar-prime e1 e21 e22 e3 pin-audit --help"
        return
      fi
      case $prev in
        --key-file|--pairing|--wordlist) _saferplus_files; return ;;
        --pin-address) _saferplus_words "a b"; return ;;
        --key|-k|--rand|--address|--pin|--pin-text|--cof) return ;;
        --address-a|--address-b|--in-rand|--comb-a|--comb-b) return ;;
        --au-rand-a|--sres-a|--au-rand-b|--sres-b) return ;;
        --charset|--min-length|--max-length|--threads) return ;;
      esac
      case ${COMP_WORDS[2]} in
        ar|ar-prime) opts="--key --key-file --rand" ;;
        e1) opts="--key --key-file --rand --address" ;;
        e21) opts="--rand --address" ;;
        e22) opts="--rand --pin --pin-text --address" ;;
        e3) opts="--key --key-file --rand --cof" ;;
        pin-audit) opts="--pairing --address-a --address-b --in-rand --comb-a --comb-b --au-rand-a --sres-a --au-rand-b --sres-b --pin-address --charset --min-length --max-length --wordlist --threads --progress --quiet" ;;
      esac
      opts="$opts --help"
      ;;
    mac)
      case $prev in
        --in|-i|--key-file) _saferplus_files; return ;;
        --key|-k|--verify) return ;;
        --tag-length) _saferplus_words "4 8 12 16"; return ;;
      esac
      opts="--key --key-file --in --tag-length --verify --progress --quiet --help"
      ;;
    keygen)
      case $prev in
        --bytes) _saferplus_words "16 24 32"; return ;;
        --out|-o) _saferplus_files; return ;;
      esac
      opts="--bytes --out --help"
      ;;
    speed)
      [ "$prev" = --seconds ] && return
      opts="--seconds --help" ;;
    selftest) opts="--help" ;;
    help)
      [ "$cword" -eq 2 ] && _saferplus_words "encrypt decrypt mac keygen bt speed selftest"
      return ;;
    *) return ;;
  esac
  # After --name= of an option that takes no value, or an unknown one.
  [ "$split" = 1 ] && return
  _saferplus_words "$opts"
}
complete -F _saferplus saferplus
