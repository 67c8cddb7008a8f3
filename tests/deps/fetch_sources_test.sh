#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# scripts/deps/fetch_sources.sh against a stand-in apt-get on PATH, which
# "unpacks" a source folder of the version each case chooses, and a source
# list of its own: the entries of this release become deb-src entries, the
# right versions are linked under their plain names (and a second run
# fetches nothing), cJSON's parse error is made per thread once, a wrong
# version, an empty fetch, a cJSON without the declaration to patch or a
# list without an entry stops with its message.
#
#   fetch_sources_test.sh <source tree> <work folder>
set -uo pipefail
script="$1/scripts/deps/fetch_sources.sh"
work="$2"
rm -rf "$work"; mkdir -p "$work/bin"
cat >"$work/bin/apt-get" <<'FAKE'
#!/usr/bin/env bash
[[ -n "${FAKE_APT_DOWN:-}" ]] && exit 100
for arg; do package=$arg; done
case " $* " in
  *" update "*) exit 0 ;;
  *" source "*)
    version_var="FAKE_${package^^}_VERSION"
    [[ -n "${!version_var:-}" ]] && mkdir -p "$package-${!version_var}"
    # The lines of cJSON 1.7.15 that the fetch patches.
    if [[ $package == cjson && -n "${!version_var:-}" ]]; then
      dir="$package-${!version_var}"
      printf '#define CJSON_VERSION_PATCH 15\n' >"$dir/cJSON.h"
      declaration='static error global_error = { NULL, 0 };'
      [[ -n "${FAKE_CJSON_CHANGED:-}" ]] && declaration='static error last_error;'
      printf '} error;\n%s\n' "$declaration" >"$dir/cJSON.c"
    fi
    exit 0 ;;
esac
exit 1
FAKE
chmod +x "$work/bin/apt-get"

failures=0
# expect <case> <exit status wanted> <message wanted, or ""> <env...>
expect() {
  local name=$1 status=$2 message=$3; shift 3
  local dest="$work/$name" output got
  output=$(env PATH="$work/bin:$PATH" "$@" "$script" "$dest" 2>&1); got=$?
  if [[ $got != "$status" || ( -n "$message" && "$output" != *"$message"* ) ]]; then
    echo "FAILED $name: status $got, output: $output"; failures=$((failures + 1))
  fi
}

# A source list of both forms, with entries of other releases and disabled
# ones that must not be taken.
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
etc="$work/etc"
mkdir -p "$etc/sources.list.d" "$work/etc-empty"
cat >"$etc/sources.list" <<LIST
deb [signed-by=/k.gpg] http://one.invalid/debian $codename main contrib
# deb http://commented.invalid/debian $codename main
deb http://other.invalid/debian not-$codename main
LIST
cat >"$etc/sources.list.d/debian.sources" <<SOURCES
Types: deb
URIs: http://two.invalid/debian
Suites: $codename $codename-updates
Components: main

Types: deb
URIs: http://off.invalid/debian
Suites: $codename
Components: main
Enabled: no
SOURCES

export APT_ETC="$etc"
versions=(FAKE_CJSON_VERSION=1.7.15 FAKE_TINYXML2_VERSION=9.0.0+dfsg)
expect Fetched 0 "" "${versions[@]}"
expected="deb-src http://one.invalid/debian $codename main contrib
deb-src http://two.invalid/debian $codename main
deb-src http://two.invalid/debian $codename-updates main"
[[ "$(cat "$work/Fetched/apt/sources.list")" == "$expected" ]] ||
  { echo "FAILED Fetched: derived list is:"; cat "$work/Fetched/apt/sources.list"; failures=$((failures + 1)); }
expect NoEntry 1 "no deb entry for $codename" APT_ETC="$work/etc-empty" "${versions[@]}"
for link in cjson:cjson-1.7.15 tinyxml2:tinyxml2-9.0.0+dfsg; do
  [[ "$(readlink "$work/Fetched/${link%%:*}")" == "${link#*:}" ]] ||
    { echo "FAILED Fetched: ${link%%:*} is not linked to ${link#*:}"; failures=$((failures + 1)); }
done
# patched <case>: cJSON's parse error is per thread, said once.
patched() {
  local dir="$work/$1/cjson"
  [[ $(grep -cxF 'static __thread error global_error = { NULL, 0 };' "$dir/cJSON.c") == 1 &&
     $(grep -c 'global_error' "$dir/cJSON.c") == 1 &&
     $(grep -cx '#define CJSON_PER_THREAD_ERROR 1' "$dir/cJSON.h") == 1 ]] ||
    { echo "FAILED $1: cJSON not patched once:"; cat "$dir/cJSON.c" "$dir/cJSON.h"; failures=$((failures + 1)); }
}
patched Fetched
# Already there: apt is not asked again, and the patch is not made twice.
mv "$work/Fetched" "$work/AlreadyThere"
expect AlreadyThere 0 "" FAKE_APT_DOWN=1
patched AlreadyThere
# A tree fetched before the patch existed is patched without a fetch.
cp -a "$work/AlreadyThere" "$work/FetchedEarlier"
printf '#define CJSON_VERSION_PATCH 15\n' >"$work/FetchedEarlier/cjson/cJSON.h"
printf '} error;\nstatic error global_error = { NULL, 0 };\n' >"$work/FetchedEarlier/cjson/cJSON.c"
expect FetchedEarlier 0 "" FAKE_APT_DOWN=1
patched FetchedEarlier
expect CjsonChanged 1 "does not declare global_error as cJSON 1.7.15 does" FAKE_CJSON_CHANGED=1 "${versions[@]}"
expect WrongVersion 1 "cjson is cjson-1.7.14, wanted 1.7.15" FAKE_CJSON_VERSION=1.7.14 FAKE_TINYXML2_VERSION=9.0.0
expect NothingUnpacked 1 "apt-get source tinyxml2 unpacked nothing" FAKE_CJSON_VERSION=1.7.15
expect AptFails 100 "" FAKE_APT_DOWN=1

((failures == 0)) && echo "fetch_sources: every case as expected"
exit $((failures != 0))
