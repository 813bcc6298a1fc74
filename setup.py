"""Builds velmora._velmora from the module's own source list.

The sources and the options single files get from g++ are read from
matlab/module_sources.txt, as build_velmora.m and the Octave package read
them; every file gets the flags of every other build of the module: FMA
contraction off, no fast-math, -O3, hidden symbols (with Visual C++, which
nothing here has tried: /fp:precise).
"""
import os
import re
import subprocess
import sys

from setuptools import Extension, setup

# pip --no-build-isolation builds with what the system has: say which Debian
# package brings what is missing rather than fail deep in the build.
for _module, _package in (("pybind11", "python3-pybind11"), ("numpy", "python3-numpy")):
    try:
        __import__(_module)
    except ImportError:
        sys.exit(f"velmora: {_module} is missing for {sys.executable}: install Debian's {_package} "
                 f"(apt-get install {_package}) and make the venv with /usr/bin/python3 -m venv "
                 f"--system-site-packages")
import pybind11  # noqa: E402
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))
FLAGS = ["-std=c++17", "-O3", "-DNDEBUG", "-ffp-contract=off", "-fno-fast-math",
         "-fvisibility=hidden", "-fvisibility-inlines-hidden"]
# Visual C++: precise floating point, which never contracts.
MSVC_FLAGS = ["/std:c++17", "/O2", "/DNDEBUG", "/fp:precise"]
BINDING = "python/binding/WarpModule.cpp"


def module_sources():
    """The list's shared sources (entry points excluded) and each one's g++ options."""
    sources, gcc_options = [], {}
    with open(os.path.join(ROOT, "matlab", "module_sources.txt"), encoding="utf-8") as listing:
        for line in listing:
            line = line.strip()
            if not line or line.startswith("#") or re.match(r"^(mex|oct)( \w+)?:", line):
                continue
            match = re.match(r"^(\S+)\s+g\+\+:\s*(.+)$", line)
            path = match.group(1) if match else line
            if match:
                gcc_options[path] = match.group(2).split()
            sources.append(path)
    return sources, gcc_options


def is_gcc(command):
    try:
        version = subprocess.run(command + ["--version"], capture_output=True, text=True, check=False)
    except OSError:
        return False
    return "Free Software Foundation" in version.stdout


SOURCES, GCC_OPTIONS = module_sources()


class BuildWithFileOptions(build_ext):
    """Compiles the files the list gives options of their own first, with them."""

    def build_extension(self, ext):
        gcc_options = GCC_OPTIONS
        if self.compiler.compiler_type == "msvc":
            ext.extra_compile_args = MSVC_FLAGS
        if self.compiler.compiler_type == "unix" and is_gcc(self.compiler.compiler_so[:1]):
            special = [source for source in ext.sources if source in gcc_options]
            for source in special:
                ext.extra_objects += self.compiler.compile(
                    [source], output_dir=self.build_temp, include_dirs=ext.include_dirs,
                    extra_postargs=ext.extra_compile_args + gcc_options[source])
            ext.sources = [source for source in ext.sources if source not in special]
        super().build_extension(ext)


setup(
    package_dir={"": "python"},
    packages=["velmora"],
    package_data={"velmora": ["*.pyi", "py.typed"]},
    ext_modules=[Extension(
        "velmora._velmora",
        sources=[BINDING] + SOURCES,
        include_dirs=[ROOT, pybind11.get_include()],
        extra_compile_args=FLAGS,
        language="c++",
    )],
    cmdclass={"build_ext": BuildWithFileOptions},
    options={"build": {"build_base": os.environ.get("VELMORA_PIP_BUILD_BASE", "build-pip")}},
    zip_safe=False,
)
