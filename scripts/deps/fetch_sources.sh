#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fetches the Debian sources of cJSON and tinyxml2 into <dest> with
# apt-get source, for builds that compile them into the library; given
# entries "<package> <upstream version> <link>", those packages instead
# (./run bench-arm64 takes QEMU's plugin header so).
#
#   scripts/deps/fetch_sources.sh <dest> [<package> <version> <link>]...
#
# The source-list entry is derived from the machine's own Debian list (its
# main archive for this release), so no mirror is written in the project.
# cJSON's sources are then patched so that its parse error is per thread
# (scripts/deps/patch_cjson.sh), trees fetched earlier included.
# apt runs on a private state folder under <dest>: the machine's apt set-up
# is left as it is. Prints nothing when the sources are already there.
# APT_ETC names another folder to read the source list from (tests).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dest=$(mkdir -p "$1" && cd "$1" && pwd)
shift

# Builds configured side by side share <dest>: one fetches, the others wait.
exec 9>"$dest/.lock"
flock 9

# package, upstream version, folder the unpacked tree is linked to
wanted=("cjson 1.7.15 cjson" "tinyxml2 9.0.0 tinyxml2")
if (($#)); then
  (($# % 3 == 0)) || { echo "fetch_sources: entries are <package> <version> <link>" >&2; exit 2; }
  wanted=()
  while (($#)); do
    wanted+=("$1 $2 $3")
    shift 3
  done
fi

all_present=1
for entry in "${wanted[@]}"; do
  read -r _ _ link <<<"$entry"
  [[ -e "$dest/$link/.fetched" ]] || all_present=0
done
# Only a fetch that includes cJSON patches it (QEMU's header alone has none).
patch_fetched() {
  local entry
  for entry in "${wanted[@]}"; do
    [[ "$entry" == "cjson "* ]] && "$here/patch_cjson.sh" "$dest/cjson"
  done
  return 0
}
if ((all_present)); then
  patch_fetched
  exit 0
fi

# shellcheck source=apt_entries.sh
. "$(dirname "$0")/apt_entries.sh"

apt_dir="$dest/apt"
rm -rf "$apt_dir"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
entries=$(deb_entries | sort -u)
[[ -n "$entries" ]] || { echo "fetch_sources: no deb entry for $codename in the apt source list" >&2; exit 1; }
while read -r uri suite comps; do
  echo "deb-src $uri $suite $comps"
done <<<"$entries" >"$apt_dir/sources.list"

apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  -o "APT::Sandbox::User=root"
)
apt-get "${apt_options[@]}" update -qq

cd "$dest"
for entry in "${wanted[@]}"; do
  read -r package version link <<<"$entry"
  [[ -e "$dest/$link/.fetched" ]] && continue
  rm -rf "$dest/$link" "$dest/$package"-*/ "$dest/$package"_*
  apt-get "${apt_options[@]}" source -qq "$package" >/dev/null
  tree=$(find "$dest" -mindepth 1 -maxdepth 1 -type d -name "${package}-*" | head -1)
  [[ -n "$tree" ]] || { echo "fetch_sources: apt-get source $package unpacked nothing" >&2; exit 1; }
  case "$(basename "$tree")" in
    "$package-$version"|"$package-$version"+*) ;;
    *) echo "fetch_sources: $package is $(basename "$tree"), wanted $version" >&2; exit 1 ;;
  esac
  ln -sfn "$(basename "$tree")" "$dest/$link"
  touch "$tree/.fetched"
done
patch_fetched
