#!/usr/bin/python3
"""Writes the state a power cut could leave, from a log of recorder.py.

    rebuild.py SNAPSHOT LOG --model MODEL --point N [--variant V] OUT
    rebuild.py SNAPSHOT LOG --count
    rebuild.py SNAPSHOT LOG --states MODEL

SNAPSHOT is a copy of the recorded folder taken before the run, LOG the recorder's log. Point N
is a power cut after the first N recorded changes; OUT (absent or empty) gets that state as real
files, folders, modes and times. Models:

  synced     only what was made durable survives: a file's data, size, mode and times as of
             its last fsync or fdatasync, a folder's entries as of its last fsyncdir; what the
             snapshot holds counts as durable. An entry whose file was never synced leaves an
             empty file.
  writeback  every change of names, modes and times survives, in order; a file's data is as of
             its last fsync or fdatasync (data=writeback on ext4, XFS).
  reorder    data survives as written, but the folder operations not yet made durable by an
             fsyncdir of their folders are reordered: variant k loses the k-th pending one, the
             last variant keeps only the newest. An operation that no longer applies (its name
             is not there, or is taken) is skipped.

Crash points are the counts of changes after which a cut can come; a run of writes to one file
counts as one change. --count prints the points and states of each model, --states the
"N V" pairs of one.
"""
import argparse
import copy
import json
import os
import shutil
import stat
import sys

NAMESPACE = {"create", "mknod", "mkdir", "symlink", "link", "rename", "unlink", "rmdir"}
CREATES = {"create", "mknod", "mkdir", "symlink"}
BARRIERS = {"fsync", "fdatasync", "fsyncdir"}
RENAME_NOREPLACE, RENAME_EXCHANGE = 1, 2
MODELS = ("synced", "writeback", "reorder")


class Inode:
    def __init__(self, facts, content=None):
        self.kind = facts["kind"]
        self.meta = {key: facts[key] for key in ("mode", "uid", "gid", "atime", "mtime")}
        self.first_meta = dict(self.meta)  # as created, or as the snapshot holds it
        self.target = facts.get("target")
        # the bytes, or the snapshot file whose bytes it still holds
        self.content = content if content is not None else bytearray()

    def data(self):
        """The bytes, to change in place."""
        if isinstance(self.content, str):
            with open(self.content, "rb") as file:
                self.content = bytearray(file.read())
        return self.content


class Log:
    def __init__(self, snapshot, log_path):
        self.base_inodes, self.base_dirs = {}, {}
        self.events = []
        paths = {}
        with open(log_path, encoding="ascii") as log:
            for line in log:
                event = json.loads(line)
                if event["op"] != "base":
                    self.events.append(event)
                    continue
                ino, parent = event["ino"], event["parent"]
                if parent is None:
                    self.root, paths[ino] = ino, snapshot
                else:
                    self.base_dirs[parent][event["name"]] = ino
                if ino in self.base_inodes:
                    continue  # a further name of a file already known
                if parent is not None:
                    paths[ino] = os.path.join(paths[parent], event["name"])
                content = paths[ino] if event["kind"] == "file" else None
                self.base_inodes[ino] = Inode(event, content)
                if event["kind"] == "dir":
                    self.base_dirs[ino] = {}
        with open(log_path + ".data", "rb") as data:
            self.data = data.read()

    def points(self):
        """The crash points: every count of changes but those inside a run of writes to one file."""
        events = self.events
        return [n for n in range(len(events) + 1)
                if not (0 < n < len(events) and events[n - 1]["op"] == events[n]["op"] == "write"
                        and events[n - 1]["ino"] == events[n]["ino"])]

    def pending(self):
        """For every count n of changes, the indexes of the folder operations among the first n
        that no fsyncdir of their folders has made durable yet."""
        waiting = {}  # index -> its folders not fsync'ed since
        answer = [[]]
        for index, event in enumerate(self.events):
            if event["op"] in NAMESPACE:
                waiting[index] = {event["parent"], event.get("newparent", event["parent"])}
            elif event["op"] == "fsyncdir":
                for folders in waiting.values():
                    folders.discard(event["ino"])
                waiting = {i: folders for i, folders in waiting.items() if folders}
            answer.append(sorted(waiting))
        return answer

    def states(self, model):
        """The (point, variant) pairs of the model."""
        pending = self.pending()
        return [(n, v) for n in self.points() for v in range(variants(model, pending[n]))]


def variants(model, pending):
    """How many states a point with these pending folder operations has under the model."""
    return len(pending) + 1 if model == "reorder" and pending else 1


class State:
    """The file system as the first changes of a log left it, with what each barrier made
    durable."""

    def __init__(self, log):
        self.log = log
        self.inodes = copy.deepcopy(log.base_inodes)
        self.dirs = copy.deepcopy(log.base_dirs)
        self.synced = {}  # file id -> (content, meta) at its last fsync or fdatasync
        self.synced_dirs = {}  # folder id -> entries at its last fsyncdir

    def replay(self, n, lost=()):
        for index, event in enumerate(self.log.events[:n]):
            op = event["op"]
            if op in CREATES:
                self.create(event)
            if op in NAMESPACE and index not in lost:
                self.change_names(event)
            elif op == "write":
                self.write(event)
            elif op == "setattr":
                self.setattr(event)
            elif op in ("fsync", "fdatasync"):
                inode = self.inodes[event["ino"]]
                content = inode.content if isinstance(inode.content, str) else bytes(inode.content)
                self.synced[event["ino"]] = (content, dict(inode.meta))
            elif op == "fsyncdir":
                self.synced_dirs[event["ino"]] = dict(self.dirs[event["ino"]])
        return self

    def create(self, event):
        self.inodes[event["ino"]] = Inode(event)
        if event["kind"] == "dir":
            self.dirs[event["ino"]] = {}

    def change_names(self, event):
        """Applies one folder operation, unless it no longer applies."""
        op, entries, name, ino = event["op"], self.dirs[event["parent"]], event["name"], event["ino"]
        if op in CREATES or op == "link":
            if name not in entries:
                entries[name] = ino
        elif op in ("unlink", "rmdir"):
            if entries.get(name) == ino:
                del entries[name]
        elif op == "rename" and entries.get(name) == ino:
            target, new_name = self.dirs[event["newparent"]], event["newname"]
            if event["flags"] & RENAME_EXCHANGE:
                if new_name in target:
                    entries[name], target[new_name] = target[new_name], ino
            elif not (event["flags"] & RENAME_NOREPLACE and new_name in target):
                del entries[name]
                target[new_name] = ino

    def write(self, event):
        inode = self.inodes[event["ino"]]
        data, off = inode.data(), event["off"]
        if len(data) < off:
            data.extend(bytes(off - len(data)))
        data[off:off + event["len"]] = self.log.data[event["at"]:event["at"] + event["len"]]
        inode.meta["mtime"] = event["mtime"]

    def setattr(self, event):
        inode = self.inodes[event["ino"]]
        if "size" in event:
            data = inode.data()
            del data[event["size"]:]
            data.extend(bytes(event["size"] - len(data)))
        for key in inode.meta:
            if key in event:
                inode.meta[key] = event[key]


def view(log, model, n, variant):
    """The entries, contents and metadata a cut at point n leaves under the model:
    (folder id -> {name: id}, id -> Inode)."""
    if model == "reorder":
        pending = log.pending()[n]
        lost = [] if not pending else pending[:-1] if variant == len(pending) else [pending[variant]]
        state = State(log).replay(n, set(lost))
        return state.dirs, state.inodes
    state = State(log).replay(n)
    inodes = {}
    for ino, inode in state.inodes.items():
        kept = copy.copy(inode)
        if ino in state.synced:
            kept.content, synced_meta = state.synced[ino]
            if model == "synced":
                kept.meta = synced_meta
        else:
            if inode.kind == "file":
                base = log.base_inodes.get(ino)
                kept.content = base.content if base else b""
            if model == "synced":
                kept.meta = inode.first_meta
        inodes[ino] = kept
    if model == "writeback":
        return state.dirs, inodes
    dirs = {ino: state.synced_dirs.get(ino, log.base_dirs.get(ino, {})) for ino in state.dirs}
    return dirs, inodes


def write_tree(log, dirs, inodes, out):
    if os.path.exists(out) and os.listdir(out):
        sys.exit(f"rebuild.py: {out} is not empty")
    os.makedirs(out, exist_ok=True)
    written = {}  # id -> first path, for further hard links
    folders = []

    def fill(folder, path):
        folders.append((folder, path))
        for name in sorted(dirs[folder]):
            ino, target = dirs[folder][name], os.path.join(path, name)
            inode = inodes[ino]
            if inode.kind == "dir":
                if ino in written:
                    continue  # a folder reached twice through lost renames lands once
                written[ino] = target
                os.mkdir(target)
                fill(ino, target)
            elif ino in written:
                os.link(written[ino], target, follow_symlinks=False)
            elif inode.kind == "symlink":
                os.symlink(inode.target, target)
                written[ino] = target
                settle(inode, target)
            else:
                if isinstance(inode.content, str):
                    shutil.copyfile(inode.content, target)
                else:
                    with open(target, "wb") as file:
                        file.write(inode.content)
                written[ino] = target
                settle(inode, target)

    def settle(inode, path):
        meta = inode.meta
        if os.geteuid() == 0:
            os.chown(path, meta["uid"], meta["gid"], follow_symlinks=False)
        if inode.kind != "symlink":
            os.chmod(path, meta["mode"])
        os.utime(path, ns=(meta["atime"], meta["mtime"]), follow_symlinks=False)

    fill(log.root, out)
    for folder, path in reversed(folders):  # a folder's time after its entries are in
        settle(inodes[folder], path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("snapshot")
    parser.add_argument("log")
    parser.add_argument("out", nargs="?")
    parser.add_argument("--model", choices=MODELS)
    parser.add_argument("--point", type=int)
    parser.add_argument("--variant", type=int, default=0)
    parser.add_argument("--count", action="store_true")
    parser.add_argument("--states", choices=MODELS)
    args = parser.parse_intermixed_args()
    log = Log(args.snapshot, args.log)
    if args.count:
        for model in MODELS:
            print(f"{model}: {len(log.points())} points, {len(log.states(model))} states")
    elif args.states:
        for n, v in log.states(args.states):
            print(n, v)
    else:
        if not args.model or args.point is None or not args.out:
            parser.error("a state needs --model, --point and OUT")
        if not 0 <= args.point <= len(log.events):
            parser.error(f"--point must lie in 0..{len(log.events)}")
        count = variants(args.model, log.pending()[args.point])
        if not 0 <= args.variant < count:
            parser.error(f"point {args.point} of {args.model} has {count} variants")
        write_tree(log, *view(log, args.model, args.point, args.variant), args.out)


if __name__ == "__main__":
    main()
