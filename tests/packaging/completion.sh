#!/usr/bin/env bash
# The bash completion of vardane-cli against the built program: commands and
# options come from its --help, strategy names from the data folder.
# Usage: completion.sh COMPLETION_FILE VARDANE_CLI EXAMPLES_DIR
set -euo pipefail
completion=$1 cli=$2 examples=$3
PATH="$(dirname "$cli"):$PATH"
source "$completion"

fails=0
expect() {  # expect "WORDS..." "EXPECTED"
  local words=$1 want=$2
  read -r -a COMP_WORDS <<<"$words"
  [[ $words == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _vardane_cli
  local got="${COMPREPLY[*]}"
  if [[ "$got" != "$want" ]]; then
    echo "completing '$words': got '$got', want '$want'"
    fails=1
  fi
}
expect "vardane-cli backt" "backtest"
expect "vardane-cli --ver" "--version"
expect "vardane-cli backtest --road-f" "--road-file"
expect "vardane-cli backtest --config $examples --strategy 分" "分层单跳"
expect "vardane-cli compare --config $examples --strategies 稳健跟龙,分" "稳健跟龙,分层单跳"
expect "vardane-cli list st" "strategies stakes"
exit $fails
