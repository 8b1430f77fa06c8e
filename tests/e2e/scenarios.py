#!/usr/bin/python3
"""End-to-end scenarios of the real quillfen binary: a new user's work, driven from outside.

    scenarios.py SCENARIO QUILLFEN WORK_FOLDER      (run through run_e2e.sh, which makes the sandbox)
"""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (SKIP, App, Failure, Sandbox, Skip, check, clipboard, files_below,  # noqa: E402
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
    # Party is cut from 600 short clips, so its run lasts long enough for the progress card to show.
    party_clips = {"Footage/B%03d.mov" % number: b"%03d" % number * 333 + b"b" for number in range(600)}
    make_project(os.path.join(shoot, "Party"), "Party", party_clips, missing=[sandbox.path("Card 2", "B999.mov")])
    output = sandbox.path("Wedding Archive")

    app = App(sandbox, binary, [shoot])
    app.main_window()
    # The list: the folder's name as title, one row per project with its summary, the warning.
    app.wait_find("Wedding", ("label",))
    app.wait_find("1 file" + DOT + "3.00 kB", ("label",))
    app.wait_find("600 files" + DOT + "600.00 kB", ("label",))
    app.wait_find("1 missing", ("label",))
    check(app.find("Ceremony", ("check box",)).checked and app.find("Party", ("check box",)).checked,
          "every found project starts ticked")
    app.wait_find("Archive 2 Projects", ("push button",))

    # Untick Ceremony with a click on its box; the start button follows.
    app.click(app.find("Ceremony", ("check box",)))
    app.wait_find("Archive 1 Project", ("push button",))
    check(not app.find("Ceremony", ("check box",)).checked, "Ceremony is still ticked after the click")

    started = app.events.mark()
    app.key("Return")
    wait_for("the floating progress card", lambda: app.find("Cancel", ("push button",))
             or app.events.shown("Cancel", "push button", since=started), 30, 0.05)
    app.wait_find("Copy Report", ("push button",), timeout=60)
    check(not app.find("Cancel", ("push button",)), "the progress card stays after the run")

    # One card: Party with its warnings.
    app.wait_find("0 of 1 archived cleanly", ("label",))
    texts = app.texts()
    check("Party" in texts and "Ceremony" not in texts, "the results should show Party alone: %s" % texts)
    for chip in ("1 missing", "1 would be offline", "1 font"):
        check(chip in texts, "no chip '%s' on the card: %s" % (chip, texts))
    for absent in ("Opens without relinking", "Uploaded and checked", "Not uploaded"):
        check(absent not in texts, "a chip '%s' that does not belong: %s" % (absent, texts))
    check(any(text.startswith("601 files" + DOT) for text in texts), "the card's meta line: %s" % texts)

    # On disk: the archive folder with everything in it, nothing for the unticked project.
    archive = os.path.join(output, "Party")
    files = files_below(archive)
    for name in (".quillfen", "Archive report.txt", "Fonts used.txt", "Party.prproj"):
        check(name in files, "'%s' is missing from the archive: %s" % (name, files))
    copied = {os.path.basename(name): name for name in files if name.startswith("Media" + os.sep)}
    check(sorted(copied) == sorted(os.path.basename(name) for name in party_clips),
          "the clips copied under Media: %s" % sorted(copied))
    for relative, data in party_clips.items():
        with open(os.path.join(archive, copied[os.path.basename(relative)]), "rb") as clip:
            check(clip.read() == data, "the copy of %s differs from its source" % relative)
    check(not os.path.exists(os.path.join(output, "Ceremony")), "the unticked project was archived")
    report = read_text(os.path.join(archive, "Archive report.txt"))
    check("Party" in report and "B999.mov" in report, "Archive report.txt:\n" + report)
    fonts = read_text(os.path.join(archive, "Fonts used.txt"))
    check("DejaVu" in fonts, "Fonts used.txt does not list the title's font:\n" + fonts)
    combined = combined_reports(output)
    check(len(combined) == 1, "one combined report next to the archives: %s" % os.listdir(output))
    combined_text = read_text(os.path.join(output, combined[0]))
    check("Party" in combined_text and "Ceremony" not in combined_text, "the combined report:\n" + combined_text)

    # Copy Report: the combined report on the clipboard.
    app.press("Copy Report")
    copied_text = wait_for("the report on the clipboard", lambda: clipboard().strip(), 10)
    # The first line of a report is the time it was written; the rest is the same text.
    copied_head, _, copied_body = copied_text.partition("\n")
    saved_head, _, saved_body = combined_text.strip().partition("\n")
    check(copied_head.startswith("Quillfen report, ") and saved_head.startswith("Quillfen report, ")
          and copied_body == saved_body,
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


def watch_folder(sandbox, binary):
    """The watch folder is on: started without a folder, the window shows the watch panel naming the
    folder; a project folder and a folder without a project are copied into it; once their files have
    stopped changing (45 s) the project is archived and moved into "Done", the other goes to "Needs
    attention" with its report beside it, and the window shows the results."""
    watch = sandbox.path("To archive")
    sandbox.write_settings({"watchEnabled": True, "watchPath": watch})
    staging = sandbox.path("Card reader")
    clip = b"s" * 4000
    make_project(os.path.join(staging, "Shoot"), "Shoot", {"Footage/S001.mov": clip},
                 lives_in=os.path.join(watch, "Shoot"))
    write_file(os.path.join(staging, "Receipts", "taxi.txt"), "12.50\n")

    app = App(sandbox, binary)
    app.main_window()
    app.wait_find("To archive", ("label",))
    app.wait_find("Drop project folders into To archive", ("label",))
    check(os.path.isdir(watch), "watching did not make its folder")

    # Copied in as a person would with the file manager.
    for item in ("Shoot", "Receipts"):
        subprocess.run(["cp", "-r", os.path.join(staging, item), watch], check=True)
    copied = time.monotonic()
    wait_for("both items waiting to settle", lambda: len(app.find_all(
        "Waiting for the files to stop changing", ("label",))) == 2, 15, 0.5)
    check(app.find("Shoot", ("label",)) and app.find("Receipts", ("label",)), "the cards name the items")

    done = os.path.join(watch, "Done", "Shoot")
    attention = os.path.join(watch, "Needs attention")
    wait_for("the items archived and filed", lambda: os.path.isdir(done) and os.path.isfile(
        os.path.join(attention, "Receipts - Archive report.txt")), 100, 0.5)
    settled_after = time.monotonic() - copied
    check(settled_after >= 40, "filed after %.0f s, before the files had settled for 45 s" % settled_after)
    check(os.path.isdir(os.path.join(attention, "Receipts")), "Receipts is not in Needs attention: %s"
          % files_below(watch))
    check(sorted(os.listdir(watch)) == ["Done", "Needs attention"], "left in the watch folder: %s"
          % os.listdir(watch))
    note = read_text(os.path.join(attention, "Receipts - Archive report.txt"))
    check("No Premiere project (.prproj) found in this item." in note, "the report beside Receipts:\n" + note)

    # The archive, in the watch folder's default output beside it.
    output = watch + " Archive"
    archive = os.path.join(output, "Shoot")
    files = files_below(archive)
    for name in (".quillfen", "Archive report.txt", "Fonts used.txt", "Shoot.prproj"):
        check(name in files, "'%s' is missing from the archive: %s" % (name, files))
    check(any(name.endswith("S001.mov") for name in files), "the clip was not copied: %s" % files)
    # The combined report is written once the watch run has filed its last item.
    wait_for("the combined report in %s" % output, lambda: combined_reports(output), 15, 0.2)

    # The window shows the results of the watched items, and Done goes back to the watch panel.
    app.wait_find("Done", ("push button",), timeout=15)
    app.wait_find("1 of 2 archived cleanly", ("label",))
    texts = app.texts()
    check("Opens without relinking" in texts, "the card of Shoot: %s" % texts)
    check("No Premiere project (.prproj) found in this item." in texts, "the card of Receipts: %s" % texts)
    app.press("Done")
    app.wait_find("Drop project folders into To archive", ("label",))

    app.key("ctrl+q")
    check(app.wait_exit(10) == 0, "the program did not end cleanly on Ctrl+Q")
    return 0


def bad_input(sandbox, binary):
    """A folder without projects shows the empty state; a project file that cannot be read shows "Could
    not read this project" with the reason, and its run fails with that reason."""
    empty = sandbox.path("Holiday")
    write_file(os.path.join(empty, "Stills", "beach.jpg"), b"jpeg")
    write_file(os.path.join(empty, "notes.txt"), "no edit here\n")
    broken = sandbox.path("Old drive")
    write_file(os.path.join(broken, "Notes.prproj"), "just some notes, not a project\n")
    reason = "This is not a Premiere Pro project: Notes.prproj"

    app = App(sandbox, binary, [empty])
    app.main_window()
    app.wait_find("No Premiere projects in this folder", ("label",))
    app.wait_find("Archive", ("push button",))
    # Return starts nothing with nothing to archive. (Qt 6.4 does not tell the accessibility tree that
    # a Qt Quick button is disabled, so the key is what tells.)
    before = app.events.mark()
    app.key("Return")

    # Opening another folder with the program hands it to the running one, which lists it.
    later = subprocess.run([binary, broken], env=app.env, capture_output=True, text=True, timeout=20)
    check(later.returncode == 0, "the later start ended with %d: %s" % (later.returncode, later.stderr))
    app.wait_find("2 folders", ("label",))
    check(not app.events.shown("Cancel", "push button", since=before) and app.find("Done", ("push button",)) is None,
          "Return started a run with no project listed")
    app.wait_find("Could not read this project", ("label",))
    app.wait_find(reason, ("label",))
    app.wait_find("Archive 1 Project", ("push button",))

    app.key("Return")
    app.wait_find("Done", ("push button",), timeout=60)
    app.wait_find("0 of 1 archived cleanly", ("label",))
    wait_for("the reason on the card", lambda: reason in app.texts(), 10)
    check(not os.path.exists(os.path.join(sandbox.path("Old drive Archive"), "Notes")),
          "an archive folder was made for a project that could not be read")
    app.key("ctrl+q")
    check(app.wait_exit(10) == 0, "the program did not end cleanly on Ctrl+Q")
    return 0


def mount_tmpfs(sandbox, folder, size):
    """A small file system of its own (root only); run_e2e.sh unmounts it."""
    if os.geteuid() != 0:
        raise Skip("a small tmpfs needs root")
    os.makedirs(folder)
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s,mode=0755" % size, "tmpfs", folder],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise Skip("this machine does not allow a tmpfs: " + result.stderr.strip())
    with open(sandbox.path("mounts"), "a") as mounts:
        mounts.write(folder + "\n")


def full_disk(sandbox, binary):
    """The chosen output folder is on a nearly full disk: each project fails with the free-space text
    and nothing is left half-written there."""
    disk = sandbox.path("Backup disk")
    mount_tmpfs(sandbox, disk, "1m")
    write_file(os.path.join(disk, "old backup.bin"), b"o" * 700000)
    sandbox.write_settings({"outputDir": disk})
    concert = sandbox.path("Concert")
    make_project(os.path.join(concert, "Opening"), "Opening", {"Footage/O001.mov": b"1" * 600000})
    make_project(os.path.join(concert, "Encore"), "Encore", {"Footage/E001.mov": b"2" * 800000})

    app = App(sandbox, binary, [concert])
    app.main_window()
    app.wait_find(disk, ("label",))
    app.wait_find("Use Default", ("push button",))
    app.wait_find("Archive 2 Projects", ("push button",))
    app.wait_find("1 file" + DOT + "800.00 kB", ("label",))
    app.key("Return")
    app.wait_find("Done", ("push button",), timeout=60)
    app.wait_find("0 of 2 archived cleanly", ("label",))

    def free_space_errors():
        return [text for text in app.texts() if text.startswith("Not enough free space: needs ")]
    errors = wait_for("the free-space text on both cards", lambda: (lambda found: found if len(found) == 2
                      else None)(free_space_errors()), 10)
    for error in errors:
        check(error.endswith(" free.") and ", the disk has " in error, "the free-space text: " + error)

    left = files_below(disk)
    reports = [name for name in left if name.startswith("Quillfen report ")]
    check([name for name in left if name not in reports] == ["old backup.bin"],
          "half-written files on the full disk: %s" % left)
    for name in reports:
        text = read_text(os.path.join(disk, name))
        check("Opening" in text and "Encore" in text and "Not enough free space" in text,
              "the combined report:\n" + text)
    app.key("ctrl+q")
    check(app.wait_exit(10) == 0, "the program did not end cleanly on Ctrl+Q")
    return 0


def quit_during_run(sandbox, binary):
    """Ctrl+Q while a project uploads asks first; "Keep Running" goes on with the run, "Quit" cancels it,
    lets it stop and write its combined report (the project cancelled), then ends the program, and no
    engine is left uploading."""
    signed_in(sandbox, uploadToDrive=True)
    shoot = sandbox.path("Documentary")
    make_project(shoot, "Documentary", {"Footage/D001.mov": os.urandom(300000)})
    # The engine sends 20 kB/s here, so the upload takes about fifteen seconds: it is still going when the
    # user quits, also on a busy machine.
    app = App(sandbox, binary, [shoot], env={"RCLONE_BWLIMIT": "20k"})
    app.main_window()
    app.wait_find("Archive 1 Project", ("push button",))
    app.key("Return")
    app.wait_find("Uploading to Google Drive", ("label",), timeout=30)

    app.key("ctrl+q")
    app.wait_find("Archiving is still running", timeout=10)
    texts = app.texts()
    for text in ("If you quit now, the current project stops. Files already copied stay where they are.",
                 "Keep Running", "Quit"):
        check(text in texts, "the alert has no '%s': %s" % (text, texts))
    app.press("Keep Running")
    app.wait_gone("Archiving is still running", timeout=10)
    check(app.alive(), "Keep Running ended the program")
    check(app.find("Cancel", ("push button",)) is not None, "the run stopped after Keep Running")
    check(app.find("Copy Report") is None, "the run ended after Keep Running")
    # Keep Running changed nothing: the log so far has the upload under way and no cancel.
    app.press("Copy log")
    log = wait_for("the log on the clipboard", lambda: (lambda text: text if text.startswith("Quillfen log")
                   else None)(clipboard()), 10)
    check("Engine: uploading Documentary" in log and "Cancel pressed" not in log, "the log:\n" + log)

    app.key("ctrl+q")
    app.wait_find("Archiving is still running", timeout=10)
    app.press("Quit")
    check(app.wait_exit(10) == 0, "the program did not end cleanly after Quit")
    engines = subprocess.run(["pgrep", "-f", sandbox.engine_config()], capture_output=True, text=True)
    check(not engines.stdout.split(), "the engine goes on uploading after the program ended")
    output = sandbox.path("Documentary Archive")
    reports = [name for name in os.listdir(output) if name.startswith("Quillfen report ")]
    check(len(reports) == 1, "no combined report after Quit: %s" % os.listdir(output))
    text = read_text(os.path.join(output, reports[0]))
    check("Documentary" in text and "Cancelled" in text, "the combined report:\n" + text)
    partial = [os.path.join(folder, name) for folder, _, names in os.walk(output) for name in names
               if name.endswith(".partial")]
    check(not partial, "half-copied files left: %s" % partial)
    return 0


def watch_stopped_late(sandbox, binary):
    """A watched item is zipped and uploading when the system stops Quillfen (SIGTERM): the program ends
    cleanly, the combined report lists the project as cancelled, the item stays in the watch folder and its
    archive reads unfinished. At the next start the item is archived again into the same folder and the
    same Drive folder, never "Shoot (2)", and its archive then reads finished."""
    watch = sandbox.path("To archive")
    drive = signed_in(sandbox, watchEnabled=True, watchPath=watch, zipArchives=True, uploadToDrive=True)
    staging = sandbox.path("Card reader")
    make_project(os.path.join(staging, "Shoot"), "Shoot", {"Footage/S001.mov": os.urandom(300000)},
                 lives_in=os.path.join(watch, "Shoot"))
    output = watch + " Archive"
    archive = os.path.join(output, "Shoot")

    # The engine sends 20 kB/s, so the upload is still going when the stop comes, also on a busy machine.
    app = App(sandbox, binary, env={"RCLONE_BWLIMIT": "20k"})
    app.main_window()
    app.wait_find("Drop project folders into To archive", ("label",))
    subprocess.run(["cp", "-r", os.path.join(staging, "Shoot"), watch], check=True)
    app.wait_find("Uploading to Google Drive", ("label",), timeout=120)
    app.process.send_signal(signal.SIGTERM)
    check(app.wait_exit(10) == 0, "the program did not end cleanly on SIGTERM")

    check(sorted(os.listdir(watch)) == ["Shoot"], "the item left the watch folder: %s" % os.listdir(watch))
    reports = combined_reports(output)
    check(len(reports) == 1, "no combined report after SIGTERM: %s" % os.listdir(output))
    text = read_text(os.path.join(output, reports[0]))
    check("Shoot" in text and "Cancelled" in text, "the combined report:\n" + text)
    check(os.stat(os.path.join(output, reports[0])).st_mode & 0o777 == 0o666 & ~current_umask(),
          "the combined report's permissions: %o" % os.stat(os.path.join(output, reports[0])).st_mode)
    left = sorted(os.listdir(output))
    check(left == sorted([".Shoot.unfinished", "Shoot", "Shoot.zip"] + reports),
          "the output after the stop: %s" % left)

    again = App(sandbox, binary)
    again.main_window()
    done = os.path.join(watch, "Done", "Shoot")
    wait_for("the item archived again and filed", lambda: os.path.isdir(done), 150, 0.5)
    wait_for("the second combined report", lambda: len(combined_reports(output)) == 2, 15, 0.2)
    again.wait_find("All 1 archived", ("label",), timeout=15)
    left = sorted(name for name in os.listdir(output) if not name.startswith("Quillfen report "))
    check(left == ["Shoot", "Shoot.zip"], "the output after the second run: %s" % left)
    marker = read_text(os.path.join(archive, ".quillfen"))
    check("Unfinished" not in marker and "Source: " + os.path.join(watch, "Shoot", "Shoot.prproj") in marker,
          "the archive's marker:\n" + marker)
    check(files_below(drive) == [os.path.join("Shoot", "Shoot.zip")], "what reached Drive: %s" % files_below(drive))
    with open(os.path.join(drive, "Shoot", "Shoot.zip"), "rb") as remote, \
            open(os.path.join(output, "Shoot.zip"), "rb") as local:
        check(remote.read() == local.read(), "the uploaded zip differs from the local one")
    again.key("ctrl+q")
    check(again.wait_exit(10) == 0, "the program did not end cleanly on Ctrl+Q")
    return 0


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def debug(sandbox, binary):
    """Not a test: runs the Python file named by QUILLFEN_E2E_DEBUG in the sandbox, for writing tests."""
    namespace = dict(globals(), sandbox=sandbox, binary=binary)
    exec(compile(read_text(os.environ["QUILLFEN_E2E_DEBUG"]), "debug", "exec"), namespace)
    return 0


SCENARIOS = {
    "manual_run": manual_run,
    "zip_and_upload": zip_and_upload,
    "watch_folder": watch_folder,
    "bad_input": bad_input,
    "full_disk": full_disk,
    "quit_during_run": quit_during_run,
    "watch_stopped_late": watch_stopped_late,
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
