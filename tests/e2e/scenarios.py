#!/usr/bin/python3
"""End-to-end scenarios of the real quillfen binary: a new user's work, driven from outside.

    scenarios.py SCENARIO QUILLFEN WORK_FOLDER      (run through run_e2e.sh, which makes the sandbox)
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (SKIP, App, Events, Failure, Sandbox, Skip, check, clipboard, files_below,  # noqa: E402
                     make_project, read_text, screenshot, wait_for, write_file)


DOT = " \u00b7 "


def combined_reports(folder):
    return sorted(name for name in os.listdir(folder)
                  if name.startswith("Quillfen report ") and name.endswith(".txt"))


def manual_run(sandbox, binary):
    """Two projects in a folder given at start, one with a clip missing: both listed with their
    summaries and the warning; one unticked; Return archives the other while the floating card shows;
    the results card has the right chips; the archive, its reports and the combined report are on disk;
    Copy Report puts the combined report on the clipboard; Done returns to the list."""
    shoot = sandbox.path("Wedding")
    make_project(os.path.join(shoot, "Ceremony"), "Ceremony", {"Footage/A001.mov": b"a" * 3000})
    party_clip = b"b" * 5000
    make_project(os.path.join(shoot, "Party"), "Party", {"Footage/B001.mov": party_clip},
                 missing=[sandbox.path("Card 2", "B002.mov")])
    output = sandbox.path("Wedding Archive")

    app = App(sandbox, binary, [shoot])
    app.main_window()
    # The list: the folder's name as title, one row per project with its summary, the warning.
    app.wait_find("Wedding", ("label",))
    app.wait_find("1 file" + DOT + "3.00 kB", ("label",))
    app.wait_find("1 file" + DOT + "5.00 kB", ("label",))
    app.wait_find("1 missing", ("label",))
    check(app.find("Ceremony", ("check box",)).checked and app.find("Party", ("check box",)).checked,
          "every found project starts ticked")
    app.wait_find("Archive 2 Projects", ("push button",))

    # Untick Ceremony with a click on its box; the start button follows.
    app.click(app.find("Ceremony", ("check box",)))
    app.wait_find("Archive 1 Project", ("push button",))
    check(not app.find("Ceremony", ("check box",)).checked, "Ceremony is still ticked after the click")

    events = Events(app)
    app.key("Return")
    results = app.wait_find("Copy Report", ("push button",), timeout=60)
    check(events.shown("Cancel", "push button"), "the floating progress card never showed its Cancel button")
    check(not app.find("Cancel", ("push button",)), "the progress card stays after the run")
    events.close()

    # One card: Party with its warnings.
    app.wait_find("0 of 1 archived cleanly", ("label",))
    texts = app.texts()
    check("Party" in texts and "Ceremony" not in texts, "the results should show Party alone: %s" % texts)
    for chip in ("1 missing", "1 would be offline", "1 font"):
        check(chip in texts, "no chip '%s' on the card: %s" % (chip, texts))
    for absent in ("Opens without relinking", "Uploaded and checked", "Not uploaded"):
        check(absent not in texts, "a chip '%s' that does not belong: %s" % (absent, texts))
    check(any(text.startswith("2 files" + DOT) for text in texts), "the card's meta line: %s" % texts)

    # On disk: the archive folder with everything in it, nothing for the unticked project.
    archive = os.path.join(output, "Party")
    files = files_below(archive)
    for name in (".quillfen", "Archive report.txt", "Fonts used.txt", "Party.prproj"):
        check(name in files, "'%s' is missing from the archive: %s" % (name, files))
    copied = [name for name in files if name.startswith("Media" + os.sep) and name.endswith("B001.mov")]
    check(len(copied) == 1, "the clip was not copied under Media: %s" % files)
    with open(os.path.join(archive, copied[0]), "rb") as clip:
        check(clip.read() == party_clip, "the copied clip differs from its source")
    check(not os.path.exists(os.path.join(output, "Ceremony")), "the unticked project was archived")
    report = read_text(os.path.join(archive, "Archive report.txt"))
    check("Party" in report and "B002.mov" in report, "Archive report.txt:\n" + report)
    fonts = read_text(os.path.join(archive, "Fonts used.txt"))
    check("DejaVu" in fonts, "Fonts used.txt does not list the title's font:\n" + fonts)
    combined = combined_reports(output)
    check(len(combined) == 1, "one combined report next to the archives: %s" % os.listdir(output))
    combined_text = read_text(os.path.join(output, combined[0]))
    check("Party" in combined_text and "Ceremony" not in combined_text, "the combined report:\n" + combined_text)

    # Copy Report: the combined report on the clipboard.
    app.press("Copy Report")
    copied_text = wait_for("the report on the clipboard", lambda: clipboard().strip(), 10)
    check(copied_text == combined_text.strip(),
          "the clipboard differs from the saved report:\n%s\n---\n%s" % (copied_text, combined_text))

    # Done: back to the list, as it was.
    app.press("Done")
    app.wait_find("Party", ("check box",))
    check(not app.find("Ceremony", ("check box",)).checked, "Ceremony got ticked again")
    app.wait_find("Archive 1 Project", ("push button",))
    check(app.find("Copy Report") is None, "the results are still shown after Done")

    app.key("ctrl+q")
    check(app.wait_exit(10) == 0, "the program did not end cleanly on Ctrl+Q")
    return 0


def signed_in(sandbox, drive_folder_id="0AFolderOfArchives", drive_folder_name="Archives", **settings):
    """Settings and engine configuration as a user signed in to Google Drive has them, with a local
    folder standing in for Drive (an rclone alias remote ignores the folder ID). Returns that folder."""
    drive = sandbox.path("Drive")
    os.makedirs(drive)
    sandbox.write_engine_config("[quillfen]\ntype = alias\nremote = %s\n# refresh_token\n" % drive)
    values = {"driveFolderID": drive_folder_id, "driveFolderName": drive_folder_name}
    values.update(settings)
    sandbox.write_settings(values)
    return drive


def zip_and_upload(sandbox, binary):
    """A signed-in user ticks "Zip each archive" and "Upload each archive": the project is archived,
    zipped beside its folder, uploaded into a folder of its name in the chosen Drive folder and checked;
    the card says "Uploaded and checked"."""
    drive = signed_in(sandbox)
    shoot = sandbox.path("Interview")
    clip = bytes(range(256)) * 200
    make_project(shoot, "Interview", {"Footage/C001.mov": clip, "Audio/C001.wav": b"w" * 7000})
    output = sandbox.path("Interview Archive")

    app = App(sandbox, binary, [shoot])
    app.main_window()
    app.wait_find("2 files" + DOT + "58.20 kB", ("label",))
    # Zip on, upload on: the Drive row then shows the account and the chosen folder.
    for switch in ("Zip each archive", "Upload each archive"):
        app.click(app.wait_find(switch, ("check box", "toggle button")))
        wait_for("'%s' on" % switch, lambda: app.find(switch, ("check box", "toggle button")).checked, 10)
    app.wait_find("Signed in", ("label",))
    app.wait_find("Archives", ("label",))
    settings = wait_for("the options saved", lambda: (lambda text: text if "zipArchives=true" in text and
                        "uploadToDrive=true" in text else None)(read_text(sandbox.settings_file())), 10)
    check("driveFolderID=0AFolderOfArchives" in settings, "the Drive folder was lost:\n" + settings)

    app.key("Return")
    app.wait_find("Copy Report", ("push button",), timeout=60)
    app.wait_find("All 1 archived", ("label",))
    texts = app.texts()
    for chip in ("Uploaded and checked", "Opens without relinking", "1 font"):
        check(chip in texts, "no chip '%s' on the card: %s" % (chip, texts))
    check(app.find("Drive Folder", ("push button",)) is not None, "no Drive Folder button: %s" % texts)

    # The zip beside the archive folder, stored without compression, holding the archive.
    archive = os.path.join(output, "Interview")
    zip_path = os.path.join(output, "Interview.zip")
    check(os.path.isdir(archive) and os.path.isfile(zip_path), "archive and zip: %s" % files_below(output))
    listing = subprocess.run(["unzip", "-v", zip_path], capture_output=True, text=True, check=True).stdout
    for name in ("Interview/Archive report.txt", "Interview/Fonts used.txt", "Interview/Interview.prproj",
                 "Interview/.quillfen"):
        check(name in listing, "'%s' is not in the zip:\n%s" % (name, listing))
    check(any(line.split()[1:2] == ["Stored"] for line in listing.splitlines() if "C001.mov" in line),
          "the media is compressed in the zip:\n" + listing)

    # On "Drive": a folder of the archive's name holding the very same zip.
    uploaded = os.path.join(drive, "Interview", "Interview.zip")
    check(files_below(drive) == [os.path.join("Interview", "Interview.zip")],
          "what reached Drive: %s" % files_below(drive))
    with open(uploaded, "rb") as remote, open(zip_path, "rb") as local:
        check(remote.read() == local.read(), "the uploaded zip differs from the local one")
    combined = read_text(os.path.join(output, combined_reports(output)[0]))
    check("Interview" in combined, "the combined report:\n" + combined)

    app.key("ctrl+q")
    check(app.wait_exit(10) == 0, "the program did not end cleanly on Ctrl+Q")
    return 0


def debug(sandbox, binary):
    """Not a test: runs the Python file named by QUILLFEN_E2E_DEBUG in the sandbox, for writing tests."""
    namespace = dict(globals(), sandbox=sandbox, binary=binary)
    exec(compile(read_text(os.environ["QUILLFEN_E2E_DEBUG"]), "debug", "exec"), namespace)
    return 0


SCENARIOS = {
    "manual_run": manual_run,
    "zip_and_upload": zip_and_upload,
    "debug": debug,
}


def main():
    scenario, binary, work = sys.argv[1:4]
    artifacts = os.environ.get("QUILLFEN_E2E_ARTIFACTS")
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
        # What the person would have seen, for the diagnosis.
        if artifacts:
            os.makedirs(artifacts, exist_ok=True)
            picture = os.path.join(artifacts, scenario + ".png")
            if screenshot(picture):
                print("the screen at the failure: " + picture)
        for app in App.instances:
            if app.alive():
                print("--- the accessibility tree\n" + app.dump())
        for app in App.instances:
            print("--- program output (pid %d)\n%s" % (app.process.pid, app.program_output()[-6000:]))
        return 1
    finally:
        for app in App.instances:
            app.terminate()
        sandbox.stop_services()
        print("%s: %.1f s" % (scenario, time.monotonic() - started))


if __name__ == "__main__":
    sys.exit(main())
