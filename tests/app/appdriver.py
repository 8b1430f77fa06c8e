#!/usr/bin/python3
"""Drives the real quillfen binary in an X server the way a user would, and reads back what it shows.

Everything goes through the outside of the program: its windows (X11, closed the way a window manager
closes them), its accessibility tree (AT-SPI: menus, buttons, texts), the clipboard, its files and its
exit. Run inside `xvfb-run -a dbus-run-session --` with HOME and XDG_RUNTIME_DIR in a temporary folder.

    appdriver.py SCENARIO QUILLFEN WORK_FOLDER SOURCE_FOLDER
"""

import ctypes
import os
import signal
import subprocess
import sys
import time

import pyatspi

# The waiting, the window search, the clipboard and the process are the end-to-end harness's own.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e"))

from harness import SKIP, Failure, Running, bus_name_owned, clipboard, visible_windows, wait_for  # noqa: E402

# --- X11: windows as a window manager sees them ------------------------------------------------------


class _XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessage), ("pad", ctypes.c_long * 24)]


def close_window(window):
    """Asks the window to close (WM_DELETE_WINDOW), as the close button of a window manager does."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise Failure("no X display")
    event = _XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def key(keys, window=None):
    # Without a window manager nothing gives the focus back to a window after a dialog closed: a key
    # meant for a window is sent after focusing it.
    if window is not None:
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=False)
    subprocess.run(["xdotool", "key", "--clearmodifiers"] + keys.split(), check=True)


def key_to_main(keys):
    windows = wait_for("the main window", main_window_shown, 10)
    key(keys, windows[0])


# --- The desktop's notification server, recording what it is asked to show ----------------------------

def serve_notifications(record):
    """Owns org.freedesktop.Notifications on the session bus and appends each notification to `record`
    as a JSON line; writes "ready" there first, once the name is owned."""
    import json

    import dbus
    import dbus.service
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()

    class Notifications(dbus.service.Object):
        @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i", out_signature="u")
        def Notify(self, application, replaces, icon, summary, body, actions, hints, timeout):
            with open(record, "a") as out:
                out.write(json.dumps({"application": str(application), "summary": str(summary),
                                      "body": str(body)}) + "\n")
            return dbus.UInt32(1)

        @dbus.service.method("org.freedesktop.Notifications", out_signature="as")
        def GetCapabilities(self):
            return ["body"]

        @dbus.service.method("org.freedesktop.Notifications", out_signature="ssss")
        def GetServerInformation(self):
            return ("recorder", "quillfen tests", "1", "1.2")

    name = dbus.service.BusName("org.freedesktop.Notifications", bus)  # noqa: F841 (held while serving)
    Notifications(bus, "/org/freedesktop/Notifications")
    with open(record, "a") as out:
        out.write("ready\n")
    GLib.MainLoop().run()


class NotificationServer:
    def __init__(self, work):
        self.record = os.path.join(work, "notifications.jsonl")
        self.process = subprocess.Popen([sys.executable, os.path.abspath(__file__), "notifications", self.record])
        wait_for("the notification server", lambda: os.path.exists(self.record) and open(self.record).read(), 10)

    def shown(self):
        import json
        with open(self.record) as lines:
            return [json.loads(line) for line in lines if line.strip() and line.strip() != "ready"]

    def stop(self):
        self.process.terminate()
        self.process.wait()


# --- The application -----------------------------------------------------------------------------------

class App(Running):
    def __init__(self, binary, work, args=(), env=None):
        self.binary = binary
        self.work = work
        environment = dict(os.environ)
        environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        environment["QT_QUICK_CONTROLS_STYLE"] = "Fusion"
        environment.update(env or {})
        self.env = environment
        self.output = open(os.path.join(work, "app-%d.log" % time.monotonic_ns()), "w")
        self.process = subprocess.Popen([binary] + list(args), env=environment, stdout=self.output,
                                        stderr=subprocess.STDOUT)

    def later_start(self, args=(), timeout=10):
        """Another start of the program, which should hand over its arguments and end."""
        result = subprocess.run([self.binary] + list(args), env=self.env, capture_output=True, text=True,
                                timeout=timeout)
        return result.returncode

    def stop(self):
        if self.alive():
            self.process.kill()
            self.process.wait()

    # Its accessibility tree.
    def accessible(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            candidate = desktop.getChildAtIndex(index)
            try:
                if candidate is not None and candidate.get_process_id() == self.process.pid:
                    return candidate
            except Exception:
                continue
        return None

    def nodes(self):
        root = self.accessible()
        found = []
        stack = [root] if root is not None else []
        while stack:
            node = stack.pop()
            try:
                found.append(node)
                for index in range(node.childCount):
                    child = node.getChildAtIndex(index)
                    if child is not None:
                        stack.append(child)
            except Exception:
                continue
        return found

    def find(self, name, roles=None, showing=True):
        for node in self.nodes():
            try:
                if node.name.replace("&", "") != name:
                    continue
                if roles and node.getRoleName() not in roles:
                    continue
                if showing and not node.getState().contains(pyatspi.STATE_SHOWING):
                    continue
                return node
            except Exception:
                continue
        return None

    def texts(self):
        names = []
        for node in self.nodes():
            try:
                if node.getState().contains(pyatspi.STATE_SHOWING) and node.name:
                    names.append(node.name)
            except Exception:
                continue
        return names

    def press(self, name, roles=None, timeout=10):
        # A window shown again gets new accessible objects; one found a moment ago may be gone already.
        def attempt():
            node = self.find(name, roles)
            if node is None:
                return False
            try:
                node.queryAction().doAction(0)
                return True
            except Exception:
                return False
        wait_for("'%s' to press" % name, attempt, timeout, 0.2)

    def click(self, name, roles=None, timeout=10):
        """A mouse click in the middle of a shown element, as a person makes it. (Qt 6.4's accessible
        press action does nothing on Qt Quick buttons.)"""
        node = wait_for("'%s' to click" % name, lambda: self.find(name, roles), timeout, 0.2)
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if extents.width <= 0 or extents.height <= 0:
            raise Failure("'%s' has no area on the screen" % name)
        subprocess.run(["xdotool", "mousemove", "--sync", str(extents.x + extents.width // 2),
                        str(extents.y + extents.height // 2), "click", "1"], check=True)

    def copy_log(self):
        # The menu bar answers its keyboard mnemonics; its items offer no press action to AT-SPI.
        before = clipboard()
        key_to_main("alt+h")
        wait_for("the Help menu", lambda: self.find("Copy Log", ("menu item",)), 10)
        key("Down")
        key("Return")
        return wait_for("the log on the clipboard", lambda: (lambda text: text if text.startswith(
            "Quillfen log") and text != before else None)(clipboard()), 10)


def unlocked_keyring():
    """gnome-keyring's Secret Service on this session bus, unlocked before the program asks it anything:
    a keyring started on demand under a display would open a password prompt and wait."""
    keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    keyring.stdin.write(b"pw")
    keyring.stdin.close()
    wait_for("the unlocked keyring", lambda: bus_name_owned("org.freedesktop.secrets"), 15, 0.1)
    return keyring


def main_window_shown():
    return visible_windows("Quillfen")


def write_settings(home, values):
    folder = os.path.join(home, ".config", "Quillfen")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "Quillfen.conf"), "w") as out:
        out.write("[General]\n")
        for key_name, value in values.items():
            out.write("%s=%s\n" % (key_name, value))


def project_xml(media):
    blocks = "".join(
        '<Media ObjectUID="m%d" ClassID="7a5c103e" Version="27">\n<ActualMediaFilePath>%s'
        "</ActualMediaFilePath>\n</Media>\n" % (index + 1, path) for index, path in enumerate(media))
    return '<?xml version="1.0" encoding="UTF-8" ?>\n<PremiereData Version="3">\n' + blocks + "</PremiereData>\n"


def make_project(folder, name, media_bytes=b"frames"):
    os.makedirs(folder, exist_ok=True)
    clip = os.path.join(os.path.dirname(folder), name + ".mov")
    with open(clip, "wb") as out:
        out.write(media_bytes)
    path = os.path.join(folder, name + ".prproj")
    with open(path, "w") as out:
        out.write(project_xml([clip]))
    return path


# --- Scenarios -----------------------------------------------------------------------------------------

def folders_given_at_start_and_by_later_starts(binary, work, source):
    """Starts with a folder and lists it; a later start hands its folder over and ends."""
    with open(os.path.join(source, "src/app/qml/MainView.qml")) as view:
        if "Placeholder until the view is built" in view.read():
            print("the main view is not built yet: nothing lists the projects")
            return SKIP
    first = os.path.join(work, "Alpha Shoot")
    second = os.path.join(work, "Beta Shoot")
    make_project(first, "Alpha Edit")
    make_project(second, "Beta Edit")
    app = App(binary, work, [first])
    try:
        wait_for("the main window", main_window_shown)
        wait_for("Alpha Edit listed", lambda: any("Alpha Edit" in text for text in app.texts()))
        code = app.later_start([second])
        if code != 0:
            raise Failure("the later start ended with %d" % code)
        if not app.alive():
            raise Failure("the running instance ended")
        wait_for("Beta Edit listed", lambda: any("Beta Edit" in text for text in app.texts()))
        if len(main_window_shown()) != 1:
            raise Failure("more than one main window: %s" % main_window_shown())
        key_to_main("ctrl+q")
        app.wait_exit(10)
    finally:
        app.stop()
    return 0


def closing_the_last_window(binary, work, source):
    """Watch off: closing the last window (main, then settings) ends the program. Watch on: it keeps
    running and watching, says so in one desktop notification (there is no tray here), a later start
    brings the window back, and SIGTERM ends it."""
    home = os.environ["HOME"]
    notifications = NotificationServer(work)
    try:
        return _closing_the_last_window(binary, work, home, notifications)
    finally:
        notifications.stop()


def _closing_the_last_window(binary, work, home, notifications):
    app = App(binary, work)
    try:
        windows = wait_for("the main window", main_window_shown)
        key_to_main("ctrl+comma")
        settings = wait_for("the settings window (Ctrl+comma)", lambda: visible_windows("Settings"), 10)
        close_window(windows[0])
        wait_for("the main window closed", lambda: not main_window_shown(), 10)
        time.sleep(0.5)
        if not app.alive():
            raise Failure("the program ended while the settings window was open")
        close_window(settings[0])
        code = app.wait_exit(10)
        if code != 0:
            raise Failure("ended with %d" % code)
    finally:
        app.stop()

    if notifications.shown():
        raise Failure("a notification with the watch folder off: %s" % notifications.shown())

    watch = os.path.join(work, "Watched", "To archive")
    write_settings(home, {"watchEnabled": "true", "watchPath": watch})
    app = App(binary, work)
    try:
        windows = wait_for("the main window", main_window_shown)
        wait_for("the watch folder made", lambda: os.path.isdir(watch))
        close_window(windows[0])
        wait_for("the window closed", lambda: not main_window_shown(), 10)
        shown = wait_for("a notification", notifications.shown, 10)
        time.sleep(2)
        if not app.alive():
            raise Failure("the program ended although the watch folder is on")
        shown = notifications.shown()
        if len(shown) != 1 or shown[0]["summary"] != "Quillfen keeps watching the folder" \
                or watch not in shown[0]["body"] or "Start Quillfen again" not in shown[0]["body"]:
            raise Failure("notifications: %s" % shown)
        code = app.later_start([])
        if code != 0:
            raise Failure("the later start ended with %d" % code)
        wait_for("the main window back", main_window_shown, 10)
        log = app.copy_log()
        expected = "Watch folder on: %s, output %s Archive, settle 45 s" % (watch, watch)
        if expected not in log:
            raise Failure("no '%s' in the log:\n%s" % (expected, log))
        app.process.send_signal(signal.SIGTERM)
        code = app.wait_exit(10)
        if code != 0:
            raise Failure("SIGTERM: ended with %d" % code)
    finally:
        app.stop()
    return 0


def quit_during_a_run(binary, work, source):
    """A watched item uploads slowly; Quit asks, "Keep Running" goes on, "Quit" ends the program and its
    engine."""
    home = os.environ["HOME"]
    watch = os.path.join(work, "To archive")
    drive = os.path.join(work, "drive")
    os.makedirs(drive)
    make_project(os.path.join(watch, "Shoot"), "Shoot", b"f" * (64 * 1024))
    data = os.path.join(home, ".local", "share", "Quillfen")
    os.makedirs(data)
    config = os.path.join(data, "engine.conf")
    descriptor = os.open(config, os.O_WRONLY | os.O_CREAT, 0o600)
    os.write(descriptor, ("[quillfen]\ntype = alias\nremote = %s\n# refresh_token\n" % drive).encode())
    os.close(descriptor)
    write_settings(home, {"watchEnabled": "true", "watchPath": watch, "uploadToDrive": "true",
                          "driveFolderID": "FolderID", "driveFolderName": "Archives"})
    # The engine uploads at 2 kB/s: the item is still uploading when the user quits.
    app = App(binary, work, env={"RCLONE_BWLIMIT": "2k"})
    try:
        wait_for("the main window", main_window_shown)
        # The item settles for 45 s on the real clock, then its archive is uploaded.
        wait_for("the upload", lambda: any(files for _, _, files in os.walk(drive)), timeout=90, step=0.5)
        key_to_main("ctrl+q")
        wait_for("the quit alert", lambda: app.find("Archiving is still running"), 10)
        texts = app.texts()
        for text in ("If you quit now, the current project stops. Files already copied stay where they are.",
                     "Keep Running", "Quit"):
            if text not in texts:
                raise Failure("the alert has no '%s': %s" % (text, texts))
        app.press("Keep Running", ("push button",))
        wait_for("the alert gone", lambda: not app.find("Archiving is still running"), 10)
        time.sleep(1)
        if not app.alive():
            raise Failure("Keep Running ended the program")
        key_to_main("ctrl+q")
        wait_for("the quit alert again", lambda: app.find("Archiving is still running"), 10)
        app.press("Quit", ("push button",))
        code = app.wait_exit(5)
        if code != 0:
            raise Failure("ended with %d" % code)
        time.sleep(0.5)
        engines = subprocess.run(["pgrep", "-f", config], capture_output=True, text=True).stdout.split()
        if engines:
            raise Failure("the engine goes on after the program ended: %s" % engines)
        if not os.path.isdir(os.path.join(watch, "Shoot")):
            raise Failure("a cancelled item must stay in the watch folder")
    finally:
        app.stop()
    return 0


def two_starts_at_once(binary, work, source):
    """Two starts in the same instant, ten times over: one becomes the program, the other hands over to
    it and ends; never do two run side by side. Each round ends with SIGTERM, so the next one also finds
    the lock of a program that is gone."""
    for round_number in range(1, 11):
        first = App(binary, work)
        second = App(binary, work)
        try:
            wait_for("a main window (round %d)" % round_number, main_window_shown, 20)
            wait_for("one of the two to end (round %d)" % round_number,
                     lambda: not first.alive() or not second.alive(), 15)
            time.sleep(0.5)
            alive = [app for app in (first, second) if app.alive()]
            if len(alive) != 1:
                raise Failure("round %d: %d programs running" % (round_number, len(alive)))
            ended = second if alive[0] is first else first
            if ended.process.returncode != 0:
                raise Failure("round %d: the start that handed over ended with %d"
                              % (round_number, ended.process.returncode))
            if len(main_window_shown()) != 1:
                raise Failure("round %d: windows %s" % (round_number, main_window_shown()))
            alive[0].process.send_signal(signal.SIGTERM)
            alive[0].wait_exit(10)
        finally:
            first.stop()
            second.stop()
    return 0


def sign_in_when_the_browser_opener_fails(binary, work, source):
    """An xdg-open that starts and then fails (no browser set up) still counts as opened for Qt: the
    Drive row must offer the sign-in address with Copy anyway, or the user waits for a page that never
    comes."""
    home = os.environ["HOME"]
    tools = os.path.join(work, "bin")
    os.makedirs(tools)
    calls = os.path.join(work, "xdg-open-calls")
    with open(os.path.join(tools, "xdg-open"), "w") as opener:
        opener.write('#!/bin/sh\necho "$1" >> "%s"\nexit 3\n' % calls)
    os.chmod(os.path.join(tools, "xdg-open"), 0o755)
    write_settings(home, {"uploadToDrive": "true"})
    keyring = unlocked_keyring()
    app = App(binary, work, env={"PATH": tools + os.pathsep + os.environ["PATH"]})
    try:
        wait_for("the main window", main_window_shown)
        app.click("Sign in with Google", ("push button",))
        address = wait_for("the sign-in page sent to xdg-open",
                           lambda: os.path.exists(calls) and open(calls).read().split(), 20)[0]
        if not address.startswith("http://127.0.0.1:"):
            raise Failure("xdg-open was given %r" % address)
        wait_for("the address offered in the window", lambda: app.find(address), 10)
        texts = app.texts()
        for text in ("Finish signing in in your browser...",
                     "If no browser opened, open this address to sign in:"):
            if text not in texts:
                raise Failure("the Drive row does not show '%s': %s" % (text, texts))
        app.click("Copy", ("push button",))
        wait_for("the address on the clipboard", lambda: clipboard() == address, 10)

        log = app.copy_log()
        if "Opened the Google sign-in page in the browser" not in log or address in log:
            raise Failure("the log should say the browser was asked, without the address:\n%s" % log)

        app.click("Cancel", ("push button",))
        wait_for("the address gone with the sign-in",
                 lambda: app.find("Sign in with Google", ("push button",)) and not app.find(address), 20)
        key_to_main("ctrl+q")
        app.wait_exit(10)
    finally:
        app.stop()
        keyring.terminate()
        keyring.wait()
    return 0


SCENARIOS = {
    "twostarts": two_starts_at_once,
    "folders": folders_given_at_start_and_by_later_starts,
    "close": closing_the_last_window,
    "quit": quit_during_a_run,
    "signin": sign_in_when_the_browser_opener_fails,
}


def main():
    if sys.argv[1] == "notifications":
        serve_notifications(sys.argv[2])
        return 0
    scenario, binary, work, source = sys.argv[1:5]
    at_spi = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        return SCENARIOS[scenario](binary, work, source)
    except Failure as failure:
        print("FAILED: %s" % failure)
        for name in sorted(os.listdir(work)):
            if name.startswith("app-") and name.endswith(".log"):
                with open(os.path.join(work, name)) as log:
                    print("--- %s\n%s" % (name, log.read()[-4000:]))
        return 1
    finally:
        at_spi.terminate()


if __name__ == "__main__":
    sys.exit(main())
