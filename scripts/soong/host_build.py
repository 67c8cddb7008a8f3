#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Builds the library from its platform-tree module file alone, on the host.

    scripts/soong/host_build.py <parser sources> <out dir>

<parser sources> holds cjson/ and tinyxml2/ (scripts/deps/fetch_sources.sh).
A flat tree is laid out in <out dir>/tree: the project's Android.bp with the
folders it names, third_party/cjson/Android.bp with cJSON's sources, and the
host-only module files of scripts/soong/host/ (libtinyxml2, the log stand-in
and the system-property stand-in). mini-soong turns the module files into a
Makefile, which make builds; no CMake is involved.

mini-soong is a small part of Soong. What it leaves out and what the device
build depends on is added here, read from the library's module, so the build
is the module's and nothing else:
  - the properties it ignores: version_script, cpp_std, rtti;
  - the include folders of static_libs modules (it passes only those of
    shared libraries) and the archives as prerequisites;
  - the flags Soong puts on every device module: no exceptions and no RTTI
    unless the module asks, inline functions hidden, sections per function,
    every symbol resolved at link time, linker warnings as errors;
  - system properties, which a device's C library provides (host only).
Prints the folder of the built libraries.
"""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from mini_soong.model import Module
from mini_soong.parser import soong

ROOT = Path(__file__).resolve().parents[2]
HOST_BP = Path(__file__).resolve().parent / "host"
LIBRARY = "libxamo_algo_utils"

# Soong's own flags for device C/C++ modules that mini-soong does not add.
SOONG_DEVICE_CFLAGS = ["-ffunction-sections", "-fdata-sections", "-fvisibility-inlines-hidden",
                       "-Werror=format-security"]
SOONG_DEVICE_CPPFLAGS = ["-fno-exceptions"]
SOONG_DEVICE_LDFLAGS = ["-Wl,--no-undefined", "-Wl,--fatal-warnings", "-Wl,--gc-sections",
                        "-Wl,-z,relro", "-Wl,-z,now"]


def module_arguments(bp_file: Path, name: str) -> dict:
    for statement in soong.parseString(bp_file.read_text()):
        if isinstance(statement, Module) and statement.arguments.get("name") == name:
            return statement.arguments
    sys.exit(f"host_build: {bp_file} has no module {name}")


def link(target: Path, link_path: Path) -> None:
    link_path.parent.mkdir(parents=True, exist_ok=True)
    link_path.symlink_to(target)


def lay_out_tree(tree: Path, sources: Path) -> None:
    if tree.exists():
        shutil.rmtree(tree)
    # mini-soong reads the module files in path order and links a static
    # library as a module only when its file came first: deps/ before lib/.
    deps = tree / "deps"
    link(ROOT / "third_party/cjson/Android.bp", deps / "cjson/Android.bp")
    link(sources / "cjson", deps / "cjson/cjson")
    link(HOST_BP / "tinyxml2.bp", deps / "tinyxml2/Android.bp")
    for name in ("tinyxml2.cpp", "tinyxml2.h"):
        link(sources / "tinyxml2" / name, deps / "tinyxml2" / name)
    link(HOST_BP / "xamolog.bp", deps / "xamolog/Android.bp")
    link(ROOT / "platform/host/xamolog", deps / "xamolog/xamolog")
    link(ROOT / "src", deps / "xamolog/src")
    link(HOST_BP / "sysprop.bp", deps / "sysprop/Android.bp")
    link(ROOT / "platform/host/sysprop", deps / "sysprop/sysprop")
    link(ROOT / "src", deps / "sysprop/src")
    library = tree / "lib" / LIBRARY
    link(ROOT / "Android.bp", library / "Android.bp")
    for name in ("src", "include", "LICENSE", "NOTICE"):
        link(ROOT / name, library / name)


def project_version() -> str:
    match = re.search(r"project\(xamo_algo_utils VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text())
    return match.group(1)


def additions(tree: Path) -> str:
    """Makefile lines for what mini-soong leaves out of the library's module."""
    args = module_arguments(tree / "lib" / LIBRARY / "Android.bp", LIBRARY)
    module_dir = f"lib/{LIBRARY}"
    cflags = list(SOONG_DEVICE_CFLAGS)
    cppflags = list(SOONG_DEVICE_CPPFLAGS)
    if "cpp_std" in args:
        cppflags.append(f"-std={args['cpp_std']}")
    cppflags.append("-frtti" if args.get("rtti") else "-fno-rtti")
    ldflags = list(SOONG_DEVICE_LDFLAGS)
    if "version_script" in args:
        ldflags.append(f"-Wl,--version-script={module_dir}/{args['version_script']}")
    archives = [f"{lib}.a" for lib in args.get("static_libs", [])]
    includes = [f"$({lib}_INCLUDES)" for lib in args.get("static_libs", [])]
    lines = [
        f"{LIBRARY}_CFLAGS := {' '.join(cflags)} $({LIBRARY}_CFLAGS) {' '.join(includes)}",
        f"{LIBRARY}_CXXFLAGS := {' '.join(cppflags)} $({LIBRARY}_CXXFLAGS)",
        f"{LIBRARY}_LDFLAGS += {' '.join(ldflags)}",
        # System properties: the C library's on a device, a stand-in here.
        f"{LIBRARY}_LDLIBS += -L. -lxamo_sysprop",
        f"{LIBRARY}.so.$({LIBRARY}_soversion): {' '.join(archives)} libxamo_sysprop.so",
    ]
    return "\n".join(lines) + "\n"


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    sources = Path(sys.argv[1]).resolve()
    out = Path(sys.argv[2]).resolve()
    tree = out / "tree"
    lay_out_tree(tree, sources)
    subprocess.run(["mini-soong", "*/*/Android.bp", "Makefile.soong"], cwd=tree, check=True)
    (tree / "Makefile").write_text("include Makefile.soong\n" + additions(tree))
    jobs = os.environ.get("JOBS", str(os.cpu_count()))
    subprocess.run(["make", "-s", f"-j{jobs}", "build", f"{LIBRARY}_soversion={project_version()}"],
                   cwd=tree, check=True)
    print(tree)
    return 0


if __name__ == "__main__":
    sys.exit(main())
