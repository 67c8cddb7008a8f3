#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Builds the library from its platform-tree module file alone, on the host.

    scripts/soong/host_build.py <parser sources> <out dir>

<parser sources> holds cjson/ and tinyxml2/ (scripts/deps/fetch_sources.sh).
A flat tree is laid out in <out dir>/tree: the project's Android.bp with the
folders it names and cJSON's sources placed in third_party/cjson/cjson/, and
the host-only module files of scripts/soong/host/ (libtinyxml2, the log
stand-in and the system-property stand-in). mini-soong turns the module
files into a Makefile, which make builds with clang 14; no CMake is involved.

mini-soong is a small part of Soong. What it leaves out and what the device
build depends on is added here, read from the library's module, so the build
is the module's and nothing else:
  - the properties it ignores: version_script, cpp_std, rtti;
  - the stripping of debug information that Soong does on install;
  - the include folders of static_libs modules (it passes only those of
    shared libraries) and the archives as prerequisites;
  - the flags Soong 13 puts on a vendor device module, all of them (no
    exceptions and no RTTI unless the module asks, reproducible dates and
    times, inline functions hidden, sections per function, every symbol
    resolved at link time, linker warnings as errors, lld), and -Werror;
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

# Soong 13's own flags on a vendor arm64 C/C++ module (build/soong
# cc/config/global.go and arm64_device.go, in the order Soong gives them),
# which mini-soong does not add. Left out: -nostdlibinc (Soong then names the
# device's sysroot headers itself; here the host's are the sysroot) and the
# arch's target flags. Compiled with clang 14, the compiler of Android 13's
# tree, since most of them are clang's alone.
SOONG_COMMON_CFLAGS = """
    -DANDROID -fmessage-length=0 -W -Wall -Wno-unused -Winit-self -Wpointer-arith
    -Wunreachable-code-loop-increment -no-canonical-prefixes -DNDEBUG -UDEBUG -fno-exceptions
    -Wno-multichar -O2 -g -fdebug-default-version=5 -fno-strict-aliasing -Werror=date-time
    -Werror=pragma-pack -Werror=pragma-pack-suspicious-include -Werror=string-plus-int
    -Werror=unreachable-code-loop-increment -D__compiler_offsetof=__builtin_offsetof -faddrsig
    -fcommon -Werror=int-conversion -fexperimental-new-pass-manager -Wno-reserved-id-macro
    -fcolor-diagnostics -Wno-sign-compare -Wno-defaulted-function-deleted
    -Wno-inconsistent-missing-override -Wno-c99-designator -Wno-gnu-designator
    -Wno-gnu-folding-constant -Wunguarded-availability -D__ANDROID_UNAVAILABLE_SYMBOLS_ARE_WEAK__
    -ffp-contract=off -fdebug-prefix-map=/proc/self/cwd=
""".split()
SOONG_DEVICE_CFLAGS = """
    -ffunction-sections -fdata-sections -fno-short-enums -funwind-tables -fstack-protector-strong
    -Wa,--noexecstack -D_FORTIFY_SOURCE=2 -Wstrict-aliasing=2 -Werror=return-type
    -Werror=non-virtual-dtor -Werror=address -Werror=sequence-point -Werror=format-security
    -fdebug-info-for-profiling -Werror=implicit-function-declaration
""".split()
SOONG_EXTERNAL_CFLAGS = """
    -Wno-enum-compare -Wno-enum-compare-switch -Wno-null-pointer-arithmetic -Wno-null-dereference
    -Wno-pointer-compare -Wno-xor-used-as-pow -Wno-final-dtor-non-final-class -Wno-psabi
    -Wno-null-pointer-subtraction -Wno-string-concatenation
""".split()
# The image's own defines on a vendor module.
SOONG_VENDOR_CFLAGS = ["-D__ANDROID_VNDK__", "-D__ANDROID_VENDOR__", "-DANDROID_STRICT", "-fPIC"]
SOONG_CPPFLAGS = """
    -Wsign-promo -Wimplicit-fallthrough -D_LIBCPP_ENABLE_THREAD_SAFETY_ANNOTATIONS
    -Wno-gnu-include-next -fvisibility-inlines-hidden
""".split()
# After the module's own flags: these cannot be overridden.
SOONG_NO_OVERRIDE_CFLAGS = """
    -Werror=bool-operation -Werror=implicit-int-float-conversion -Werror=int-in-bool-context
    -Werror=int-to-pointer-cast -Werror=pointer-to-int-cast -Werror=string-compare
    -Werror=xor-used-as-pow -Wno-void-pointer-to-enum-cast -Wno-void-pointer-to-int-cast
    -Wno-pointer-to-int-cast -Werror=fortify-source -Werror=address-of-temporary
    -Werror=return-type -Wno-tautological-constant-compare -Wno-tautological-type-limit-compare
    -Wno-reorder-init-list -Wno-implicit-int-float-conversion -Wno-sizeof-array-div
    -Wno-tautological-overlap-compare -Wno-deprecated-copy -Wno-range-loop-construct
    -Wno-misleading-indentation -Wno-zero-as-null-pointer-constant
    -Wno-deprecated-anon-enum-enum-conversion -Wno-string-compare -Wno-pessimizing-move
    -Wno-non-c-typedef-for-linkage -Wno-align-mismatch -Wno-error=unused-but-set-variable
    -Wno-error=unused-but-set-parameter -Wno-unused-but-set-variable
    -Wno-unused-but-set-parameter -Wno-bitwise-instead-of-logical
""".split()
SOONG_DEVICE_LDFLAGS = """
    -Wl,-z,noexecstack -Wl,-z,relro -Wl,-z,now -Wl,--build-id=md5 -Wl,--fatal-warnings
    -Wl,--no-undefined-version -Wl,--exclude-libs,libgcc.a -Wl,--exclude-libs,libgcc_stripped.a
    -Wl,--exclude-libs,libunwind_llvm.a -Wl,--exclude-libs,libunwind.a -Wl,--icf=safe
    -fuse-ld=lld -Wl,--no-undefined -Wl,--gc-sections
""".split()
# The harness of a platform build treats every warning as an error; so does
# this build, so a warning that Soong's flags raise fails here too.
STRICT_CFLAGS = ["-Werror"]
COMPILER = {"CC": "clang-14", "CXX": "clang++-14"}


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
    # cJSON where an integrator places it.
    link(sources / "cjson", library / "third_party/cjson/cjson")


def project_version() -> str:
    match = re.search(r"project\(xamo_algo_utils VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text())
    return match.group(1)


def additions(tree: Path) -> str:
    """Makefile lines for what mini-soong leaves out of the library's module."""
    args = module_arguments(tree / "lib" / LIBRARY / "Android.bp", LIBRARY)
    module_dir = f"lib/{LIBRARY}"
    cflags = SOONG_COMMON_CFLAGS + SOONG_DEVICE_CFLAGS + SOONG_EXTERNAL_CFLAGS + SOONG_VENDOR_CFLAGS
    cppflags = list(SOONG_CPPFLAGS)
    if "cpp_std" in args:
        cppflags.append(f"-std={args['cpp_std']}")
    cppflags.append("-frtti" if args.get("rtti") else "-fno-rtti")
    ldflags = list(SOONG_DEVICE_LDFLAGS)
    if "version_script" in args:
        ldflags.append(f"-Wl,--version-script={module_dir}/{args['version_script']}")
    archives = [f"{lib}.a" for lib in args.get("static_libs", [])]
    includes = [f"$({lib}_INCLUDES)" for lib in args.get("static_libs", [])]
    # mini-soong writes the C++ flags after the C flags, so the module's own
    # cppflags (-fexceptions) come after Soong's -fno-exceptions, as in Soong.
    late = SOONG_NO_OVERRIDE_CFLAGS + STRICT_CFLAGS
    lines = [
        f"{LIBRARY}_CFLAGS := {' '.join(cflags)} $({LIBRARY}_CFLAGS) {' '.join(includes)}",
        f"{LIBRARY}_CXXFLAGS := {' '.join(cppflags)} $({LIBRARY}_CXXFLAGS) {' '.join(late)}",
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
    compiler = [f"{name}={program}" for name, program in COMPILER.items()]
    subprocess.run(["make", "-s", f"-j{jobs}", "build", f"{LIBRARY}_soversion={project_version()}", *compiler],
                   cwd=tree, check=True)
    # Soong installs the library stripped of its debug information (clang's
    # DWARF 5 here, more than the valgrind of the tests reads).
    subprocess.run(["strip", "--strip-debug", f"{LIBRARY}.so.{project_version()}"], cwd=tree, check=True)
    print(tree)
    return 0


if __name__ == "__main__":
    sys.exit(main())
