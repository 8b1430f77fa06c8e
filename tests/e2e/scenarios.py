#!/usr/bin/python3
"""End-to-end scenarios of the real quillfen binary: a new user's work, driven from outside.

    scenarios.py SCENARIO QUILLFEN WORK_FOLDER      (run through run_e2e.sh, which makes the sandbox)
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (SKIP, App, Failure, Sandbox, Skip, check, clipboard, files_below, make_project,  # noqa: E402
                     read_text, wait_for, write_file)


def explore(sandbox, binary):
    """Not a test: prints the accessibility tree of a window with two projects, for writing tests."""
    shoot = sandbox.path("Wedding")
    make_project(os.path.join(shoot, "Ceremony"), "Ceremony", {"Footage/A001.mov": b"a" * 3000})
    make_project(os.path.join(shoot, "Party"), "Party", {"Footage/B001.mov": b"b" * 5000},
                 missing=["/media/gone/B002.mov"])
    app = App(sandbox, binary, [shoot])
    try:
        app.main_window()
        time.sleep(5)
        print(app.root())
        print(app.dump())
        app.press("Copy log")
        time.sleep(1)
        print(clipboard())
    finally:
        app.terminate()
    return 0


def debug(sandbox, binary):
    """Not a test: runs the Python file named by QUILLFEN_E2E_DEBUG in the sandbox, for writing tests."""
    namespace = dict(globals(), sandbox=sandbox, binary=binary)
    exec(compile(read_text(os.environ["QUILLFEN_E2E_DEBUG"]), "debug", "exec"), namespace)
    return 0


SCENARIOS = {
    "explore": explore,
    "debug": debug,
}


def main():
    scenario, binary, work = sys.argv[1:4]
    sandbox = Sandbox(work)
    started = time.monotonic()
    try:
        sandbox.start_services()
        return SCENARIOS[scenario](sandbox, binary)
    except Skip as skip:
        print("SKIPPED: %s" % skip)
        return SKIP
    except Failure as failure:
        print("FAILED: %s" % failure)
        for name in sorted(os.listdir(work)):
            if name.startswith("app-") and name.endswith(".log"):
                print("--- program output %s\n%s" % (name, read_text(os.path.join(work, name))[-6000:]))
        return 1
    finally:
        sandbox.stop_services()
        print("%s: %.1f s" % (scenario, time.monotonic() - started))


if __name__ == "__main__":
    sys.exit(main())
