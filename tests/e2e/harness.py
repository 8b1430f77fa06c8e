"""A small harness that drives the real quillfen binary from outside, the way a person does.

It starts the program in the sandbox that run_e2e.sh made (temporary HOME and XDG folders, its own X
server and session bus), finds controls in the accessibility tree (AT-SPI) by the name a screen reader
would read and by role, presses them, sends keys and clicks with xdotool, reads the clipboard with xclip,
and waits for conditions with a deadline. Nothing here reaches into the program.
"""

import gzip
import os
import signal
import subprocess
import time

import pyatspi

SKIP = 77


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def wait_for(what, condition, timeout=20.0, step=0.1):
    """Polls `condition` until it gives something true and returns that; fails after `timeout` s."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(step)


def check(condition, message):
    if not condition:
        raise Failure(message)


# --- The sandbox ---------------------------------------------------------------------------------------

class Sandbox:
    """The folders run_e2e.sh made, and the services of the private session the program will use."""

    def __init__(self, work):
        self.work = work
        self.home = os.environ["HOME"]
        self.config = os.environ["XDG_CONFIG_HOME"]
        self.data = os.environ["XDG_DATA_HOME"]
        self.runtime = os.environ["XDG_RUNTIME_DIR"]
        self.services = []

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def start_services(self):
        # The accessibility bus of this session: Qt registers its tree there, pyatspi reads it.
        self.services.append(subprocess.Popen(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        # An unlocked keyring, so that nothing that asks for a secret ever opens a password prompt.
        keyring = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        keyring.stdin.write(b"pw")
        keyring.stdin.close()
        self.services.append(keyring)
        wait_for("the accessibility bus", lambda: bus_name_owned("org.a11y.Bus"), 15, 0.1)
        wait_for("the unlocked keyring", lambda: bus_name_owned("org.freedesktop.secrets"), 15, 0.1)

    def stop_services(self):
        for service in reversed(self.services):
            service.terminate()
        for service in self.services:
            try:
                service.wait(timeout=5)
            except subprocess.TimeoutExpired:
                service.kill()

    def settings_file(self):
        return os.path.join(self.config, "Quillfen", "Quillfen.conf")

    def write_settings(self, values):
        """The program's settings as a user's earlier sessions would have left them."""
        os.makedirs(os.path.dirname(self.settings_file()), exist_ok=True)
        with open(self.settings_file(), "w") as out:
            out.write("[General]\n")
            for name, value in values.items():
                if isinstance(value, bool):
                    value = "true" if value else "false"
                elif isinstance(value, str):
                    # Quoted, so that a comma in a path does not make it a list.
                    value = '"%s"' % value.replace("\\", "\\\\").replace('"', '\\"')
                out.write("%s=%s\n" % (name, value))

    def engine_config(self):
        return os.path.join(self.data, "Quillfen", "engine.conf")

    def write_engine_config(self, text):
        """The engine's configuration as a finished sign-in leaves it (private to the user)."""
        os.makedirs(os.path.dirname(self.engine_config()), exist_ok=True)
        descriptor = os.open(self.engine_config(), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(descriptor, "w") as out:
            out.write(text)


def bus_name_owned(name):
    result = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                             "string:" + name], capture_output=True, text=True, timeout=10)
    return result.returncode == 0 and "boolean true" in result.stdout


# --- Keys, clicks, clipboard ---------------------------------------------------------------------------

def xdotool(*arguments):
    subprocess.run(["xdotool"] + [str(argument) for argument in arguments], check=True,
                   stdout=subprocess.DEVNULL, timeout=15)


def visible_windows(title):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                            capture_output=True, text=True, timeout=15)
    return [int(line) for line in result.stdout.split()]


def clipboard():
    result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=10)
    return result.stdout.decode("utf-8", "replace") if result.returncode == 0 else ""


# --- Fixtures: small projects with their media ---------------------------------------------------------

def _element(name, value):
    return "\t\t<%s>%s</%s>\n" % (name, value, name)


def project_xml(saved_at, media, fonts=()):
    """A Premiere Pro project document: one media block per (path, is-proxy) and text layers naming
    `fonts` by PostScript name."""
    body = ""
    for index, (path, proxy) in enumerate(media):
        body += ('\t<Media ObjectUID="m%d" ClassID="7a5c103e-f3ac-4391-b6b4-7cc3d2f9a7ff" Version="30">\n'
                 % (index + 1))
        body += _element("Title", os.path.basename(path))
        body += _element("ActualMediaFilePath", path)
        body += _element("FilePath", path)
        if proxy:
            body += _element("IsProxy", "true")
        body += "\t</Media>\n"
    for font in fonts:
        body += "\t<TextLayer><FontName>%s</FontName></TextLayer>\n" % font
    return ('<?xml version="1.0" encoding="UTF-8" ?>\n<PremiereData Version="3">\n'
            '\t<Project ObjectRef="1"/>\n'
            '\t<Project ObjectID="1" ClassID="62ad66dd-0dcd-42da-a660-6d8fbde94876" Version="40">\n'
            "\t\t<Node><Properties>\n" + _element("project.settings.lastknowngoodprojectpath", saved_at) +
            "\t\t</Properties></Node>\n\t</Project>\n" + body + "</PremiereData>\n")


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data if isinstance(data, bytes) else data.encode())
    return path


def make_project(folder, name, clips, missing=(), fonts=("DejaVuSans",), compressed=True, lives_in=None):
    """A project folder as an editor leaves it: `<folder>/<name>.prproj` (gzip, as Premiere saves it)
    using the clips `{relative path: bytes}` under the folder, plus references to `missing` paths that do
    not exist. A folder made to be copied elsewhere names its clips where they will be (`lives_in`).
    Returns the project file's path."""
    media = []
    for relative, data in clips.items():
        write_file(os.path.join(folder, relative), data)
        media.append((os.path.join(lives_in or folder, relative), False))
    media += [(path, False) for path in missing]
    project = os.path.join(folder, name + ".prproj")
    xml = project_xml(os.path.join(lives_in or folder, name + ".prproj"), media, fonts).encode()
    write_file(project, gzip.compress(xml) if compressed else xml)
    return project


def files_below(folder):
    found = []
    for root, _, files in os.walk(folder):
        for name in files:
            found.append(os.path.relpath(os.path.join(root, name), folder))
    return sorted(found)


def read_text(path):
    with open(path, encoding="utf-8") as source:
        return source.read()


# --- The application -----------------------------------------------------------------------------------

class Node:
    """One element of the accessibility tree as read at one moment."""

    __slots__ = ("accessible", "name", "role", "states", "depth")

    def __init__(self, accessible, name, role, states, depth):
        self.accessible = accessible
        self.name = name
        self.role = role
        self.states = states
        self.depth = depth

    @property
    def showing(self):
        return pyatspi.STATE_SHOWING in self.states

    @property
    def enabled(self):
        return pyatspi.STATE_ENABLED in self.states or pyatspi.STATE_SENSITIVE in self.states

    @property
    def checked(self):
        return pyatspi.STATE_CHECKED in self.states

    def __repr__(self):
        return "%s%s '%s'" % ("  " * self.depth, self.role, self.name)


class Running:
    """A started program's process (`self.process`), as its exit shows it."""

    def alive(self):
        return self.process.poll() is None

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end within %s s" % timeout)


class App(Running):
    """The running program, seen from outside. Every start is remembered, so that whatever ends the
    scenario can look at and then stop what is still running."""

    instances = []

    def __init__(self, sandbox, binary, args=(), env=None):
        self.sandbox = sandbox
        self.binary = binary
        environment = dict(os.environ)
        environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        environment["QT_QUICK_CONTROLS_STYLE"] = "Fusion"
        # Animations would only make each wait longer.
        environment["QUILLFEN_REDUCE_MOTION"] = "1"
        environment.update(env or {})
        self.env = environment
        self.output_path = sandbox.path("app-%d.log" % time.monotonic_ns())
        self.output = open(self.output_path, "w")
        # Listening starts before the program does: it learns at its start which announcements anyone
        # listens to, and one registered later may reach it only after the moment of interest.
        self.events = Events(self)
        self.started = time.monotonic()
        self.process = subprocess.Popen([binary] + list(args), env=environment, stdout=self.output,
                                        stderr=subprocess.STDOUT)
        self._root = None
        App.instances.append(self)

    # The process.
    def terminate(self):
        if self.alive():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
        if self.alive():
            self.process.kill()
            self.process.wait()
        if not self.output.closed:
            self.output.close()

    def program_output(self):
        with open(self.output_path, errors="replace") as source:
            return source.read()

    # Windows.
    def main_window(self, timeout=20):
        return wait_for("the main window", lambda: visible_windows("Quillfen"), timeout)[0]

    def key(self, keys, window=None):
        """Keys as typed on the keyboard, into `window` (the main window unless given). Without a window
        manager nothing gives the focus back to a window after another one closed, so it is focused
        first, as a click on it would."""
        target = window if window is not None else self.main_window(10)
        subprocess.run(["xdotool", "windowfocus", "--sync", str(target)], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=15)
        xdotool("key", "--clearmodifiers", *keys.split())

    # The accessibility tree.
    def root(self):
        if self._root is not None:
            try:
                if self._root.get_process_id() == self.process.pid:
                    return self._root
            except Exception:
                pass
            self._root = None
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            try:
                candidate = desktop.getChildAtIndex(index)
                if candidate is not None and candidate.get_process_id() == self.process.pid:
                    self._root = candidate
                    return candidate
            except Exception:
                continue
        return None

    def snapshot(self, showing_only=True):
        """Every element of the program's tree, in document order, read once."""
        root = self.root()
        found = []
        if root is None:
            return found
        stack = [(root, 0)]
        while stack:
            accessible, depth = stack.pop()
            try:
                states = set(accessible.getState().getStates())
                node = Node(accessible, (accessible.name or "").replace("&", ""), accessible.getRoleName(),
                            states, depth)
                if showing_only and depth > 1 and pyatspi.STATE_SHOWING not in states:
                    continue
                found.append(node)
                children = [accessible.getChildAtIndex(index) for index in range(accessible.childCount)]
            except Exception:
                continue
            for child in reversed(children):
                if child is not None:
                    stack.append((child, depth + 1))
        return found

    def dump(self):
        return "\n".join(repr(node) for node in self.snapshot())

    def texts(self):
        """What the window shows: the names of its showing elements and the contents of its text
        areas."""
        found = []
        for node in self.snapshot():
            text = node.name or self.text_content(node)
            if text:
                found.append(text)
        return found

    @staticmethod
    def text_content(node):
        """The text of a text area (a selectable error line, a report text), which has no name."""
        if node.role not in ("text", "paragraph", "text box"):
            return ""
        try:
            text = node.accessible.queryText()
            return text.getText(0, text.characterCount) or ""
        except Exception:
            return ""

    def find_all(self, name=None, roles=None, contains=None, nodes=None):
        result = []
        for node in nodes if nodes is not None else self.snapshot():
            if name is not None and node.name != name:
                continue
            if contains is not None and contains not in node.name:
                continue
            if roles is not None and node.role not in roles:
                continue
            result.append(node)
        return result

    def find(self, name=None, roles=None, contains=None):
        found = self.find_all(name, roles, contains)
        return found[0] if found else None

    def wait_find(self, name=None, roles=None, contains=None, timeout=20):
        what = "'%s'%s" % (name if name is not None else "*" + str(contains) + "*",
                           " (%s)" % "/".join(roles) if roles else "")
        return wait_for(what + " in the window", lambda: self.find(name, roles, contains), timeout, 0.2)

    def wait_gone(self, name=None, roles=None, contains=None, timeout=20):
        what = "'%s' to go away" % (name if name is not None else "*" + str(contains) + "*")
        wait_for(what, lambda: self.find(name, roles, contains) is None, timeout, 0.2)

    def shows(self, text):
        return text in self.texts()

    def press(self, name, roles=("push button",), timeout=15):
        """Clicks a button found by its accessible name. (The accessible press action of Qt 6.4 does
        nothing on Qt Quick buttons, and a click is what a person does anyway.)"""
        node = self.wait_find(name, roles, timeout=timeout)
        self.click(node)

    def click(self, node):
        """A mouse click in the middle of an element, where the person sees it; the pointer then moves
        off the window, so that no hover help covers what comes next."""
        x, y, width, height = self.extents(node)
        check(width > 0 and height > 0, "'%s' has no area on the screen" % node.name)
        xdotool("mousemove", "--sync", int(x + width / 2), int(y + height / 2))
        xdotool("click", "1")
        xdotool("mousemove", "--sync", 1279, 1023)

    @staticmethod
    def extents(node):
        extents = node.accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return extents.x, extents.y, extents.width, extents.height


# --- Pictures of the screen, for a failure's diagnosis ---------------------------------------------------

def screenshot(path):
    """Writes the whole X screen as a PNG (a picture of what a person would have seen)."""
    import ctypes
    import struct
    import zlib

    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.c_void_p
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                    ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                    ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                    ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

    display = x11.XOpenDisplay(None)
    if not display:
        return False
    try:
        width, height = x11.XDisplayWidth(display, 0), x11.XDisplayHeight(display, 0)
        pointer = x11.XGetImage(display, x11.XDefaultRootWindow(display), 0, 0, width, height,
                                0xFFFFFFFF, 2)  # ZPixmap
        if not pointer:
            return False
        image = ctypes.cast(pointer, ctypes.POINTER(XImage)).contents
        if image.bits_per_pixel != 32:
            return False
        stride = image.bytes_per_line
        raw = ctypes.string_at(image.data, stride * height)
        rows = bytearray()
        for y in range(height):
            line = raw[y * stride:y * stride + width * 4]
            rgb = bytearray(width * 3)
            rgb[0::3] = line[2::4]
            rgb[1::3] = line[1::4]
            rgb[2::3] = line[0::4]
            rows += b"\x00" + rgb
        x11.XDestroyImage = getattr(x11, "XDestroyImage", None)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                      chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))
        return True
    finally:
        x11.XCloseDisplay(display)


# --- What the window did while nobody was looking -------------------------------------------------------

class Events:
    """Records what the program's accessibility tree announces (elements shown and hidden, names
    changed), so that something that showed only briefly (a progress card over a short run) is still
    seen. The announcements queue up on the bus and are read whenever `seen` is called."""

    def __init__(self, app):
        self.app = app
        self.records = []
        pyatspi.Registry.registerEventListener(self._record, "object:state-changed",
                                               "object:property-change:accessible-name")

    def _record(self, event):
        try:
            process = getattr(self.app, "process", None)
            if process is None or event.source.get_process_id() != process.pid:
                return
            role = event.source.getRoleName()
            if event.type.startswith("object:property-change:accessible-name"):
                name = str(event.any_data or "")
            else:
                name = event.source.name or ""
            self.records.append((event.type, role, name, event.detail1))
        except Exception:
            pass  # the element is gone already

    def seen(self):
        from gi.repository import GLib
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass
        return list(self.records)

    def mark(self):
        """A point in the announcements; `shown` can look only at what came after it."""
        return len(self.seen())

    def shown(self, name, role=None, since=0):
        """Whether an element of that name (and role) was announced as shown, or got that name."""
        for kind, event_role, event_name, detail in self.seen()[since:]:
            if event_name != name or (role is not None and event_role != role):
                continue
            if kind == "object:state-changed:showing" and detail == 1:
                return True
            if kind.startswith("object:property-change:accessible-name"):
                return True
        return False

    def close(self):
        pyatspi.Registry.deregisterEventListener(self._record, "object:state-changed",
                                                 "object:property-change:accessible-name")
