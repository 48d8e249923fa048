#!/usr/bin/env bash
# Fails on an #include in src/ that points to a folder its own folder may
# not use, naming the file and line. Each folder may use only the folders
# listed for it; the list is the layering, lowest first.
#
# The build already refuses an upward include in any file it compiles as
# part of its own folder's library. Two kinds escape it, and are why this
# check stays:
#  - a header that no source file of its own folder includes is compiled
#    only from higher folders, which see more (so far base/errors.h,
#    base/version.h and numeric/array.h): an include of
#    format/ in base/errors.h builds, since every file that reads it
#    sees format/;
#  - "../folder/x.h" is found beside the including file, past the include
#    paths that draw the layers.
set -euo pipefail
cd "$(dirname "$0")/../src"
declare -A may_use=(
  [base]=""
  [numeric]=""
  [format]="base"
  [run]="base numeric format"
  [input]="base numeric format run"
  [model]="base numeric format run"
  [estimation]="base numeric format run model"
  [report]="base numeric format run model estimation"
  [driver]="base numeric format run input model estimation report"
  [tools]="base numeric format run input model estimation report driver"
)
bad=0
# The folder an include names, matched in the shell: a process per line
# made the check take tens of seconds.
folder_of_include='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)/'
while IFS=: read -r file line text; do
  own=${file%%/*}
  [[ "$text" =~ $folder_of_include ]] || continue
  used=${BASH_REMATCH[1]}
  [[ "$used" == "$own" ]] && continue
  if [[ -z "${may_use[$own]+x}" ]]; then
    echo "$file:$line: folder '$own' has no place in the layering"; bad=1; continue
  fi
  if [[ " ${may_use[$own]} " != *" $used "* ]]; then
    echo "$file:$line: '$own' may not include '$used': $text"; bad=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' --include='*.h' --include='*.cc' --include='*.hpp' --include='*.cpp' .  | sed 's#^\./##')
[[ $bad -eq 0 ]] && echo "layering: every include points down"
exit $bad
