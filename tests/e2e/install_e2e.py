#!/usr/bin/env python3
"""Installation as a packager and a user meet it: `cmake --install` of the build into a
temporary DESTDIR, the files where desktops look for them (binary, Resources, menu entry, icon),
the installed program run from another working directory, one holding a broken stray copy of
an image, under a private X server (textured toolbar with its installed images, ended by its
Exit button with status 0), and the Debian package built by CPack with its dependencies,
contents and manual page, checked by lintian (an error fails).

  install_e2e.py --build-dir B --cmake CMAKE --cpack CPACK [--workdir DIR]
"""

import argparse
import configparser
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, HERE)

from harness import Checks, Failure, log, main_guard, require_tools

PREFIX = "/usr"
GUI_IMAGES = ["field", "buttonfield", "iconaction", "iconexit", "iconnew", "iconsave",
              "iconopen", "iconyes", "iconno"]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("%s is not a PNG" % path)
    return struct.unpack(">II", head[16:24])


def command(*args, timeout=120, env=None):
    result = subprocess.run(list(args), capture_output=True, text=True, timeout=timeout, env=env)
    if result.returncode != 0:
        raise Failure("%s failed (%d): %s" % (" ".join(args), result.returncode,
                                               (result.stdout + result.stderr)[-1500:]))
    return result.stdout


def check_tree(c, root, listed):
    """The installed files under root (a DESTDIR or an unpacked package's file list)."""
    share = os.path.join(PREFIX, "share").lstrip("/")
    binary = os.path.join(PREFIX, "bin", "cartograph").lstrip("/")
    c.check(binary in listed, "bin/cartograph installed")
    missing = [n for n in GUI_IMAGES
               if os.path.join(share, "cartograph/Resources/Gui/%s.vnt" % n) not in listed]
    c.check(not missing, "the nine GUI images in share/cartograph/Resources/Gui",
            "missing %s" % missing)
    c.check(os.path.join(share, "cartograph/Resources/Fonts/font_courier_new.vnt") in listed,
            "the font image in share/cartograph/Resources/Fonts")
    c.check(os.path.join(share, "applications/cartograph.desktop") in listed,
            "menu entry share/applications/cartograph.desktop")
    icons = [p for p in listed if p.startswith(share + "/icons/hicolor/")
             and p.endswith("/apps/cartograph.png")]
    c.check(len(icons) == 1, "icon in share/icons/hicolor/<size>/apps/cartograph.png",
            "found %s" % icons)
    return icons[0]


def run(args):
    require_tools()
    workdir = args.workdir or tempfile.mkdtemp(prefix="cartograph-install-")
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    c = Checks("e2e install")

    log("cmake --install into a temporary DESTDIR, prefix %s" % PREFIX)
    destdir = os.path.join(workdir, "root")
    command(args.cmake, "--install", args.build_dir, "--prefix", PREFIX,
            env=dict(os.environ, DESTDIR=destdir))
    listed = {os.path.relpath(os.path.join(d, f), destdir)
              for d, _, files in os.walk(destdir) for f in files}
    icon = check_tree(c, destdir, listed)
    binary = os.path.join(destdir, PREFIX.lstrip("/"), "bin", "cartograph")
    c.check(os.access(binary, os.X_OK), "the installed binary is executable")

    width, height = png_size(os.path.join(destdir, icon))
    folder = icon.split("/")[-3]
    c.check(folder == "%dx%d" % (width, height), "icon folder names the icon's size",
            "%s holds a %dx%d image" % (folder, width, height))

    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(os.path.join(destdir, PREFIX.lstrip("/"), "share/applications/cartograph.desktop"))
    desktop = entry["Desktop Entry"] if entry.has_section("Desktop Entry") else {}
    c.check(desktop.get("Type") == "Application" and desktop.get("Name") == "Cartograph",
            "menu entry: an application named Cartograph", dict(desktop))
    c.check(desktop.get("Exec", "").split()[:1] == ["cartograph"],
            "menu entry starts the installed program by name", desktop.get("Exec"))
    c.check(desktop.get("Icon") == "cartograph", "menu entry names the hicolor icon",
            desktop.get("Icon"))
    c.check(desktop.get("Terminal") == "false" and desktop.get("Categories", "").endswith(";"),
            "menu entry: no terminal, categories listed", desktop.get("Categories"))

    validator = shutil.which("desktop-file-validate")  # desktop-file-utils, where installed
    if validator:
        result = subprocess.run([validator, os.path.join(destdir, PREFIX.lstrip("/"),
                                                         "share/applications/cartograph.desktop")],
                                capture_output=True, text=True, timeout=30)
        c.check(result.returncode == 0 and not result.stdout.strip(),
                "desktop-file-validate accepts the menu entry", result.stdout.strip())

    log("the installed program, started from another working directory holding a broken "
        "Resources/Gui/iconexit.vnt (the installed images come first)")
    elsewhere = os.path.join(workdir, "elsewhere")
    os.makedirs(os.path.join(elsewhere, "Resources", "Gui"))
    with open(os.path.join(elsewhere, "Resources", "Gui", "iconexit.vnt"), "wb") as stray:
        stray.write(b"VNT1\x10\x00\x00\x00" + b"\x89PNG broken....")
    resources = os.path.join(destdir, PREFIX.lstrip("/"), "share", "cartograph")
    run_editor = subprocess.run(
        [sys.executable, os.path.join(HERE, "editor_e2e.py"), "--binary", binary,
         "--size", "1023x767", "--scenario", "resources",
         "--ending", "exit", "--cwd", elsewhere, "--resources", resources,
         "--workdir", os.path.join(workdir, "run")], timeout=120)
    c.check(run_editor.returncode == 0, "installed program: textured toolbar, Exit ends it")

    log("the Debian package")
    packages = os.path.join(workdir, "packages")
    command(args.cpack, "-G", "DEB", "--config", os.path.join(args.build_dir, "CPackConfig.cmake"),
            "-B", packages, timeout=240)
    debs = glob.glob(os.path.join(packages, "*.deb"))
    c.check(len(debs) == 1, "cpack made one .deb", "%s" % debs)
    depends = command("dpkg-deb", "--field", debs[0], "Depends").strip()
    c.check({"libsdl2-2.0-0", "libsdl2-image-2.0-0"} <= {d.split()[0] for d in depends.split(",")},
            "the package depends on the SDL2 and SDL2_image runtime packages", depends)
    maintainer = command("dpkg-deb", "--field", debs[0], "Maintainer").strip()
    c.check(bool(maintainer), "the package names its maintainer", maintainer)
    lintian = shutil.which("lintian")
    c.check(bool(lintian), "lintian is installed (tools/setup.sh installs it)")
    if lintian:
        result = subprocess.run([lintian, "--fail-on", "error", debs[0]], capture_output=True,
                                text=True, timeout=300)
        tags = result.stdout.strip()
        c.check(result.returncode == 0, "lintian finds no error in the package", tags[-1500:])
        if tags:
            log("  lintian: %s" % tags.replace("\n", "\n  lintian: "))
    manual = command("sh", "-c", "dpkg-deb --fsys-tarfile '%s' | tar -xO ./usr/share/man/man1/cartograph.1.gz"
                     " | gzip -dc" % debs[0])
    c.check(all(word in manual for word in (r"\-\-help", r"\-\-version", "EXIT STATUS", "Escape")),
            "the package's manual page cartograph.1 names the options, keys and exit statuses")
    contents = command("dpkg-deb", "--contents", debs[0])
    listed = {line.split()[-1].lstrip("./") for line in contents.splitlines()
              if not line.startswith("d")}
    check_tree(c, None, listed)
    return c.summary()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--workdir")
    main_guard(lambda: run(parser.parse_args()))
