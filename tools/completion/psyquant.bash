# bash completion for psyquant: its options, metric names, sound fields,
# raw encodings and built-in sounds; file names elsewhere.

_psyquant_options="--help --version --channel --start --duration --full-scale-db
  --pa-per-unit --calibration-file --calibration-level --metrics --field --generate
  --generate-seconds --write --json --csv --format --rate --channels --percentiles
  --summary-csv --binaural --follow --memory-limit --quiet --jobs -h -q -j"
_psyquant_metrics="loudness sharpness roughness-dw tonality-aures tonality-ecma roughness-ecma all"
_psyquant_sounds="tone-40 am-tone-60 pink-60"

_psyquant() {
  local current=${COMP_WORDS[COMP_CWORD]}
  local previous=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  case $previous in
    --metrics)
      # A comma-separated list: complete its last name, keep the ones before.
      local done_part="" last=$current
      if [[ $current == *,* ]]; then
        done_part=${current%,*},
        last=${current##*,}
      fi
      local name
      for name in $_psyquant_metrics; do
        [[ $name == "$last"* ]] && COMPREPLY+=("$done_part$name")
      done
      return 0
      ;;
    --field)
      mapfile -t COMPREPLY < <(compgen -W "free diffuse" -- "$current")
      return 0
      ;;
    --format)
      mapfile -t COMPREPLY < <(compgen -W "s16 s24 s32 f32 f64" -- "$current")
      return 0
      ;;
    --generate)
      mapfile -t COMPREPLY < <(compgen -W "$_psyquant_sounds" -- "$current")
      return 0
      ;;
    --csv)
      mapfile -t COMPREPLY < <(compgen -d -- "$current")
      return 0
      ;;
    --channel | --start | --duration | --full-scale-db | --pa-per-unit | \
      --calibration-level | --generate-seconds | --rate | --channels | --percentiles | \
      --jobs | -j | --memory-limit)
      return 0  # a number or a size
      ;;
  esac
  if [[ $current == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$_psyquant_options" -- "$current")
    return 0
  fi
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "demo" -- "$current")
  fi
  local file
  while IFS= read -r file; do COMPREPLY+=("$file"); done < <(compgen -f -- "$current")
  return 0
}

complete -o filenames -F _psyquant psyquant
