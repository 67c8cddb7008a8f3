#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every Blueprint module file of the project parses and is in bpfmt's form,
# lists sorted (bpfmt -s): prints the difference and fails otherwise.
set -euo pipefail
cd "$(dirname "$0")/../.."
mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.bp' | sort -u)
((${#files[@]})) || { echo "check_format: no module files found" >&2; exit 1; }
unformatted=$(bpfmt -s -l "${files[@]}")
if [[ -n "$unformatted" ]]; then
  echo "Module files not in bpfmt -s form (fix with bpfmt -s -w <file>):"
  bpfmt -s -d $unformatted
  exit 1
fi
echo "bpfmt: ${#files[@]} module files parse and are formatted"
