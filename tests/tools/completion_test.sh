# The bash completion of psyquant, run as bash runs it on TAB: options,
# metric names (also after a comma), sound fields and built-in sounds.
set -u
source "$1"
failures=0
expect() {  # expect "<words>" "<wanted reply>"
  read -r -a COMP_WORDS <<<"$1"
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  [[ $1 == *" " ]] && { COMP_WORDS+=(""); COMP_CWORD=$((COMP_CWORD + 1)); }
  _psyquant
  local reply="${COMPREPLY[*]}"
  if [[ $reply != "$2" ]]; then
    echo "'$1': got '$reply', wanted '$2'"
    failures=$((failures + 1))
  fi
}
expect "psyquant --summ" "--summary-csv"
expect "psyquant --metrics ton" "tonality-aures tonality-ecma"
expect "psyquant --metrics loudness,sh" "loudness,sharpness"
expect "psyquant --field d" "diffuse"
expect "psyquant --format f" "f32 f64"
expect "psyquant --generate p" "pink-60"
expect "psyquant de" "demo"
exit $((failures > 0))
