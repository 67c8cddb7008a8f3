# SPDX-License-Identifier: Apache-2.0
# Sourced: the machine's own Debian archive entries for this release, so no
# mirror is written in the project.
#
#   deb_entries     prints "URI suite components" for every deb entry of this
#                   release (its updates and security suites included), from
#                   one-line lists and deb822 .sources files alike
#   codename        the release's code name, from /etc/os-release
#
# APT_ETC names another folder to read the source list from (tests).
# shellcheck disable=SC1091
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:?no release codename in /etc/os-release}")

apt_etc=${APT_ETC:-/etc/apt}
ours='function ours(s) { return s == suite || index(s, suite "-") == 1 }'
deb_entries() {
  local file
  for file in "$apt_etc/sources.list" "$apt_etc"/sources.list.d/*.list; do
    [[ -f "$file" ]] || continue
    awk -v suite="$codename" "$ours"'
      $1 == "deb" {
        i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if (ours($(i + 1))) { comps = ""; for (j = i + 2; j <= NF; j++) comps = comps " " $j; print $i, $(i + 1) comps }
      }' "$file"
  done
  for file in "$apt_etc"/sources.list.d/*.sources; do
    [[ -f "$file" ]] || continue
    awk -v suite="$codename" "$ours"'
      function flush() {
        if (types ~ /(^| )deb( |$)/ && enabled != "no") {
          n = split(uris, u, " "); m = split(suites, w, " ")
          for (k = 1; k <= n; k++) for (l = 1; l <= m; l++) if (ours(w[l])) print u[k], w[l], comps
        }
        types = uris = suites = comps = ""; enabled = "yes"
      }
      BEGIN { enabled = "yes" }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      { key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^ +/, "")
        if (key == "types") types = $0; else if (key == "uris") uris = $0
        else if (key == "suites") suites = $0; else if (key == "components") comps = $0
        else if (key == "enabled") enabled = tolower($0) }
      END { flush() }' "$file"
  done
}

