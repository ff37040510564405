#!/usr/bin/python3
"""The power-cut models of rebuild.py on hand-made logs: what each keeps of a file written,
synced and renamed, and how the crash points and variants are counted."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

REBUILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rebuild.py")
ROOT = 1
FILE = {"kind": "file", "mode": 0o644, "uid": os.geteuid(), "gid": os.getegid(),
        "atime": 10**18, "mtime": 10**18}
FOLDER = dict(FILE, kind="dir", mode=0o755)


class HandMadeLog:
    """A snapshot holding app.dat ("old") and the log of the changes given."""

    def __init__(self, folder):
        self.folder = folder
        self.snapshot = os.path.join(folder, "snapshot")
        os.mkdir(self.snapshot)
        with open(os.path.join(self.snapshot, "app.dat"), "wb") as file:
            file.write(b"old")
        self.lines = [dict(op="base", ino=ROOT, parent=None, name="", **FOLDER),
                      dict(op="base", ino=2, parent=ROOT, name="app.dat", **FILE)]
        self.data = b""

    def create(self, name, ino, parent=ROOT):
        self.lines.append(dict(op="create", parent=parent, name=name, ino=ino, **FILE))

    def write(self, ino, data, off=0):
        self.lines.append(dict(op="write", ino=ino, off=off, len=len(data), at=len(self.data),
                               mtime=2 * 10**18))
        self.data += data

    def change(self, op, **fields):
        self.lines.append(dict(op=op, **fields))

    def rename(self, name, new_name, ino, replaced=None):
        self.change("rename", parent=ROOT, name=name, newparent=ROOT, newname=new_name,
                    flags=0, ino=ino, replaced=replaced)

    def save(self):
        self.log = os.path.join(self.folder, "changes.log")
        with open(self.log, "w") as log:
            log.writelines(json.dumps(line) + "\n" for line in self.lines)
        with open(self.log + ".data", "wb") as data:
            data.write(self.data)

    def run(self, *args):
        self.save()
        return subprocess.run([sys.executable, REBUILD, self.snapshot, self.log, *args],
                              check=True, capture_output=True, text=True).stdout

    def state(self, model, point=None, variant=0):
        """name -> (content, mode, mtime) of the state the cut leaves."""
        point = len(self.lines) - 2 if point is None else point
        out = tempfile.mkdtemp(dir=self.folder)
        self.run("--model", model, "--point", str(point), "--variant", str(variant), out)
        state = {}
        for name in os.listdir(out):
            with open(os.path.join(out, name), "rb") as file:
                st = os.stat(os.path.join(out, name))
                state[name] = (file.read(), st.st_mode & 0o7777, st.st_mtime_ns)
        return state

    def contents(self, model, point=None, variant=0):
        return {name: facts[0] for name, facts in self.state(model, point, variant).items()}


class Models(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.log = HandMadeLog(self.temp.name)

    def tearDown(self):
        self.temp.cleanup()

    def write_beside_and_rename(self):
        self.log.create(".app.dat.new", 3)
        self.log.write(3, b"new")
        self.log.change("fsync", ino=3)
        self.log.rename(".app.dat.new", "app.dat", 3, replaced=2)

    def test_a_rename_without_fsyncdir_is_lost_when_only_synced_changes_survive(self):
        self.write_beside_and_rename()
        self.assertEqual(self.log.contents("synced"), {"app.dat": b"old"})
        self.assertEqual(self.log.contents("writeback"), {"app.dat": b"new"})

    def test_an_fsyncdir_after_the_rename_makes_it_durable(self):
        self.write_beside_and_rename()
        self.log.change("fsyncdir", ino=ROOT)
        for model in ("synced", "writeback", "reorder"):
            self.assertEqual(self.log.contents(model), {"app.dat": b"new"}, model)

    def test_data_never_synced_is_empty_unless_the_model_keeps_data_as_written(self):
        self.log.create("log.txt", 3)
        self.log.write(3, b"line one\n")
        self.log.write(3, b"line two\n", off=9)
        self.log.change("fsyncdir", ino=ROOT)
        self.log.write(2, b"OLD")  # in place, never synced
        expected_empty = {"app.dat": b"old", "log.txt": b""}
        self.assertEqual(self.log.contents("synced"), expected_empty)
        self.assertEqual(self.log.contents("writeback"), expected_empty)
        self.assertEqual(self.log.contents("reorder"),
                         {"app.dat": b"OLD", "log.txt": b"line one\nline two\n"})

    def test_synced_data_and_times_are_those_of_the_last_fsync(self):
        self.log.write(2, b"first")
        self.log.change("fsync", ino=2)
        self.log.write(2, b"SECOND")
        self.log.change("setattr", ino=2, mode=0o600, mtime=3 * 10**18, atime=3 * 10**18)
        synced = self.log.state("synced")["app.dat"]
        self.assertEqual(synced, (b"first", 0o644, 2 * 10**18))
        # Names, modes and times survive in writeback; the data is the synced one.
        self.assertEqual(self.log.state("writeback")["app.dat"], (b"first", 0o600, 3 * 10**18))
        self.assertEqual(self.log.state("reorder")["app.dat"], (b"SECOND", 0o600, 3 * 10**18))

    def test_a_cut_before_a_change_leaves_the_state_before_it(self):
        self.write_beside_and_rename()
        self.assertEqual(self.log.contents("writeback", point=3),
                         {"app.dat": b"old", ".app.dat.new": b"new"})
        self.assertEqual(self.log.contents("writeback", point=0), {"app.dat": b"old"})

    def test_hard_links_and_unlinks_replay_by_inode(self):
        self.log.change("link", ino=2, parent=ROOT, name="app.bak")
        self.log.change("unlink", parent=ROOT, name="app.dat", ino=2)
        self.log.write(2, b"through the link")
        self.log.change("fsync", ino=2)
        self.assertEqual(self.log.contents("writeback"), {"app.bak": b"through the link"})

    def test_reorder_loses_each_pending_folder_operation_in_turn(self):
        # Pending: the create and the rename; the snapshot's own folder was never synced.
        self.write_beside_and_rename()
        self.assertEqual(self.log.run("--states", "reorder").split("\n")[-4:-1],
                         ["4 0", "4 1", "4 2"])
        lost_create = {"app.dat": b"old"}  # the rename no longer applies
        lost_rename = {"app.dat": b"old", ".app.dat.new": b"new"}
        self.assertEqual(self.log.contents("reorder", variant=0), lost_create)
        self.assertEqual(self.log.contents("reorder", variant=1), lost_rename)
        self.assertEqual(self.log.contents("reorder", variant=2), lost_create, "newest only")

    def test_an_fsyncdir_settles_the_folder_operations_before_it(self):
        self.log.create("a", 3)
        self.log.change("fsyncdir", ino=ROOT)
        self.log.create("b", 4)
        states = self.log.run("--states", "reorder").split()
        # Point 3 has one pending operation (b): it is lost, or it is the newest and survives.
        self.assertEqual(states[-4:], ["3", "0", "3", "1"])
        self.assertEqual(self.log.contents("reorder", variant=0), {"app.dat": b"old", "a": b""})

    def test_a_run_of_writes_to_one_file_is_one_crash_point(self):
        self.log.create("big", 3)
        for block in range(4):
            self.log.write(3, b"x" * 10, off=10 * block)
        self.log.write(2, b"other")
        # 0, after the create, after the four writes, after the other write
        self.assertEqual(self.log.run("--states", "writeback").split("\n")[:-1],
                         ["0 0", "1 0", "5 0", "6 0"])
        self.assertIn("writeback: 4 points, 4 states", self.log.run("--count"))


if __name__ == "__main__":
    unittest.main()
