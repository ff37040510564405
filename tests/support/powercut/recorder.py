#!/usr/bin/python3
"""Mounts MOUNTPOINT as a pass-through view of BACKING and records every change made through it.

    recorder.py BACKING MOUNTPOINT LOG

LOG gets one JSON object a line, in the order the kernel delivered the operations: first a
"base" line for every entry BACKING holds at the start, then one line per change (create,
mknod, mkdir, symlink, link, write, setattr, rename, unlink, rmdir) and per barrier (fsync,
fdatasync, fsyncdir). Files are named by inode ids of our own, which stay with a file through
renames and hard links and are never given to another file. The bytes written go to LOG.data;
a write line says where. rebuild.py turns the log into the states a power cut could leave.

Every handler runs to its end without yielding, so an operation and its log line are one step.
The kernel's writeback cache stays off (every write reaches us when it is made) and locks are
left to the kernel, which keeps POSIX and open-file-description locks locally.
Unmount with fusermount3 -u MOUNTPOINT; the recorder then ends.
"""
import ctypes
import errno
import json
import os
import stat
import sys

import pyfuse3
import trio

libc = ctypes.CDLL(None, use_errno=True)
AT_FDCWD = -100


def renameat2(old, new, flags):
    if libc.renameat2(AT_FDCWD, os.fsencode(old), AT_FDCWD, os.fsencode(new), flags) != 0:
        raise OSError(ctypes.get_errno(), os.strerror(ctypes.get_errno()))


def fuse_errors(handler):
    """Answers an OSError of the backing folder with its errno."""

    def wrapped(*args):
        try:
            return handler(*args)
        except OSError as e:
            raise pyfuse3.FUSEError(e.errno or errno.EIO)

    return wrapped


def kind_of(mode):
    return "dir" if stat.S_ISDIR(mode) else "symlink" if stat.S_ISLNK(mode) else "file"


class Recorder(pyfuse3.Operations):
    enable_writeback_cache = False

    def __init__(self, backing, log_path):
        super().__init__()
        self.backing = os.path.realpath(backing)
        self.log = open(log_path, "w", encoding="ascii")
        self.data = open(log_path + ".data", "wb")
        self.ids = {}  # (st_dev, st_ino) of the backing entry -> our id
        self.links = {pyfuse3.ROOT_INODE: {(None, "")}}  # id -> {(parent id, name)}
        self.files = {}  # open file handle -> (fd, id)
        self.next_id = pyfuse3.ROOT_INODE + 1
        root = os.lstat(self.backing)
        self.ids[(root.st_dev, root.st_ino)] = pyfuse3.ROOT_INODE
        self.record("base", ino=pyfuse3.ROOT_INODE, parent=None, name="", **self.facts(root))
        self.record_base(pyfuse3.ROOT_INODE)

    # --- the log ---

    def record(self, op, **fields):
        self.log.write(json.dumps({"op": op, **fields}) + "\n")

    @staticmethod
    def facts(st):
        return {"kind": kind_of(st.st_mode), "mode": stat.S_IMODE(st.st_mode),
                "uid": st.st_uid, "gid": st.st_gid, "atime": st.st_atime_ns,
                "mtime": st.st_mtime_ns}

    def record_base(self, folder):
        for name in sorted(os.listdir(self.path(folder))):
            path = os.path.join(self.path(folder), name)
            st = os.lstat(path)
            known = (st.st_dev, st.st_ino) in self.ids
            ino = self.known(folder, name, st)
            extra = {"target": os.readlink(path)} if stat.S_ISLNK(st.st_mode) else {}
            self.record("base", ino=ino, parent=folder, name=name, **self.facts(st), **extra)
            if stat.S_ISDIR(st.st_mode) and not known:
                self.record_base(ino)

    # --- ids and paths ---

    def known(self, parent, name, st):
        """The id of the entry name of folder parent, whose backing facts are st."""
        key = (st.st_dev, st.st_ino)
        if key not in self.ids:
            self.ids[key] = self.next_id
            self.links[self.next_id] = set()
            self.next_id += 1
        ino = self.ids[key]
        self.links[ino].add((parent, name))
        return ino

    def path(self, ino, name=None):
        if ino not in self.links or not self.links[ino]:
            raise OSError(errno.ENOENT, "no longer linked")
        parent, own = min(self.links[ino], key=lambda link: (link[0] or 0, link[1]))
        base = self.backing if parent is None else os.path.join(self.path(parent), own)
        return base if name is None else os.path.join(base, name)

    def attributes(self, ino, st):
        attr = pyfuse3.EntryAttributes()
        for field in ("st_mode", "st_nlink", "st_uid", "st_gid", "st_rdev", "st_size",
                      "st_blksize", "st_blocks", "st_atime_ns", "st_mtime_ns", "st_ctime_ns"):
            setattr(attr, field, getattr(st, field))
        attr.st_ino = ino
        attr.generation = 0
        attr.entry_timeout = attr.attr_timeout = 1
        return attr

    def unlinked(self, parent, name, st):
        """The entry name of parent is gone; answers the id it held."""
        key = (st.st_dev, st.st_ino)
        ino = self.ids.get(key)
        if ino is None:
            return None
        self.links[ino].discard((parent, name))
        # A backing inode number freed with its last name may come back for a new file.
        if not self.links[ino] and (stat.S_ISDIR(st.st_mode) or st.st_nlink <= 1):
            del self.ids[key]
        return ino

    def new_entry(self, op, parent, name, ctx, **extra):
        path = self.path(parent, name)
        if ctx is not None and (ctx.uid, ctx.gid) != (os.geteuid(), os.getegid()):
            os.chown(path, ctx.uid, ctx.gid, follow_symlinks=False)
        st = os.lstat(path)
        ino = self.known(parent, name, st)
        self.record(op, parent=parent, name=name, ino=ino, **self.facts(st), **extra)
        return ino, st

    # --- lookups and reads, passed through ---

    @fuse_errors
    def _lookup(self, parent, name):
        name = os.fsdecode(name)
        st = os.lstat(self.path(parent, name))
        return self.attributes(self.known(parent, name, st), st)

    async def lookup(self, parent_inode, name, ctx=None):
        return self._lookup(parent_inode, name)

    @fuse_errors
    def _getattr(self, ino):
        return self.attributes(ino, os.lstat(self.path(ino)))

    async def getattr(self, inode, ctx=None):
        return self._getattr(inode)

    async def readlink(self, inode, ctx):
        return fuse_errors(lambda: os.fsencode(os.readlink(self.path(inode))))()

    async def opendir(self, inode, ctx):
        return inode

    @fuse_errors
    def _readdir(self, folder, start, token):
        names = sorted(os.listdir(self.path(folder)))
        for index in range(start, len(names)):
            try:
                st = os.lstat(self.path(folder, names[index]))
            except FileNotFoundError:
                continue
            attr = self.attributes(self.known(folder, names[index], st), st)
            if not pyfuse3.readdir_reply(token, os.fsencode(names[index]), attr, index + 1):
                break

    async def readdir(self, fh, start_id, token):
        self._readdir(fh, start_id, token)

    async def releasedir(self, fh):
        pass

    async def statfs(self, ctx):
        st = os.statvfs(self.backing)
        answer = pyfuse3.StatvfsData()
        for field in ("f_bsize", "f_frsize", "f_blocks", "f_bfree", "f_bavail", "f_files",
                      "f_ffree", "f_favail", "f_namemax"):
            setattr(answer, field, getattr(st, field))
        return answer

    @fuse_errors
    def _open(self, ino, flags):
        # The kernel gives the offset of every write, appends included: an O_APPEND
        # descriptor would make pwrite ignore it.
        fd = os.open(self.path(ino), flags & ~(os.O_APPEND | os.O_CREAT | os.O_EXCL))
        self.files[fd] = (fd, ino)
        if flags & os.O_TRUNC:
            self.record("setattr", ino=ino, size=0, mtime=os.fstat(fd).st_mtime_ns)
        return pyfuse3.FileInfo(fh=fd)

    async def open(self, inode, flags, ctx):
        return self._open(inode, flags)

    async def read(self, fh, off, size):
        return fuse_errors(lambda: os.pread(self.files[fh][0], size, off))()

    async def flush(self, fh):
        pass

    async def release(self, fh):
        fd, _ = self.files.pop(fh)
        os.close(fd)

    # --- changes, recorded ---

    @fuse_errors
    def _create(self, parent, name, mode, flags, ctx):
        name = os.fsdecode(name)
        fd = os.open(self.path(parent, name),
                     (flags | os.O_CREAT) & ~os.O_APPEND, stat.S_IMODE(mode))
        ino, st = self.new_entry("create", parent, name, ctx)
        self.files[fd] = (fd, ino)
        return pyfuse3.FileInfo(fh=fd), self.attributes(ino, st)

    async def create(self, parent_inode, name, mode, flags, ctx):
        return self._create(parent_inode, name, mode, flags, ctx)

    @fuse_errors
    def _mknod(self, parent, name, mode, rdev, ctx):
        name = os.fsdecode(name)
        os.mknod(self.path(parent, name), mode, rdev)
        return self.attributes(*self.new_entry("mknod", parent, name, ctx, rdev=rdev))

    async def mknod(self, parent_inode, name, mode, rdev, ctx):
        return self._mknod(parent_inode, name, mode, rdev, ctx)

    @fuse_errors
    def _mkdir(self, parent, name, mode, ctx):
        name = os.fsdecode(name)
        os.mkdir(self.path(parent, name), stat.S_IMODE(mode))
        return self.attributes(*self.new_entry("mkdir", parent, name, ctx))

    async def mkdir(self, parent_inode, name, mode, ctx):
        return self._mkdir(parent_inode, name, mode, ctx)

    @fuse_errors
    def _symlink(self, parent, name, target, ctx):
        name, target = os.fsdecode(name), os.fsdecode(target)
        os.symlink(target, self.path(parent, name))
        return self.attributes(*self.new_entry("symlink", parent, name, ctx, target=target))

    async def symlink(self, parent_inode, name, target, ctx):
        return self._symlink(parent_inode, name, target, ctx)

    @fuse_errors
    def _link(self, ino, parent, name):
        name = os.fsdecode(name)
        os.link(self.path(ino), self.path(parent, name), follow_symlinks=False)
        st = os.lstat(self.path(parent, name))
        self.links[ino].add((parent, name))
        self.record("link", ino=ino, parent=parent, name=name)
        return self.attributes(ino, st)

    async def link(self, inode, new_parent_inode, new_name, ctx):
        return self._link(inode, new_parent_inode, new_name)

    @fuse_errors
    def _write(self, fh, off, buf):
        fd, ino = self.files[fh]
        written = os.pwrite(fd, buf, off)
        at = self.data.tell()
        self.data.write(buf[:written])
        self.record("write", ino=ino, off=off, len=written, at=at,
                    mtime=os.fstat(fd).st_mtime_ns)
        return written

    async def write(self, fh, off, buf):
        return self._write(fh, off, buf)

    @fuse_errors
    def _setattr(self, ino, attr, fields, fh):
        target = self.files[fh][0] if fh is not None else self.path(ino)
        follow = fh is not None
        changed = {}
        if fields.update_size:
            os.truncate(target, attr.st_size)
            changed["size"] = attr.st_size
        if fields.update_mode:
            os.chmod(target, stat.S_IMODE(attr.st_mode), follow_symlinks=follow)
            changed["mode"] = stat.S_IMODE(attr.st_mode)
        if fields.update_uid or fields.update_gid:
            uid = attr.st_uid if fields.update_uid else -1
            gid = attr.st_gid if fields.update_gid else -1
            os.chown(target, uid, gid, follow_symlinks=follow)
            changed.update({"uid": attr.st_uid} if fields.update_uid else {})
            changed.update({"gid": attr.st_gid} if fields.update_gid else {})
        if fields.update_atime or fields.update_mtime:
            old = os.stat(target, follow_symlinks=follow)
            times = (attr.st_atime_ns if fields.update_atime else old.st_atime_ns,
                     attr.st_mtime_ns if fields.update_mtime else old.st_mtime_ns)
            os.utime(target, ns=times, follow_symlinks=follow)
            changed.update({"atime": times[0], "mtime": times[1]})
        st = os.stat(target, follow_symlinks=follow)
        if fields.update_size and "mtime" not in changed:
            changed["mtime"] = st.st_mtime_ns
        if changed:
            self.record("setattr", ino=ino, **changed)
        return self.attributes(ino, st)

    async def setattr(self, inode, attr, fields, fh, ctx):
        return self._setattr(inode, attr, fields, fh)

    @fuse_errors
    def _rename(self, parent, name, new_parent, new_name, flags):
        name, new_name = os.fsdecode(name), os.fsdecode(new_name)
        old_path, new_path = self.path(parent, name), self.path(new_parent, new_name)
        moved = os.lstat(old_path)
        try:
            replaced = os.lstat(new_path)
        except FileNotFoundError:
            replaced = None
        renameat2(old_path, new_path, flags)
        if replaced is not None and replaced.st_ino == moved.st_ino:
            return  # two names of one file: nothing changes
        ino = self.ids[(moved.st_dev, moved.st_ino)]
        self.links[ino].discard((parent, name))
        victim = None
        if replaced is not None:
            if flags & pyfuse3.RENAME_EXCHANGE:
                victim = self.ids[(replaced.st_dev, replaced.st_ino)]
                self.links[victim].discard((new_parent, new_name))
                self.links[victim].add((parent, name))
            else:
                victim = self.unlinked(new_parent, new_name, replaced)
        self.links[ino].add((new_parent, new_name))
        self.record("rename", parent=parent, name=name, newparent=new_parent,
                    newname=new_name, flags=flags, ino=ino, replaced=victim)

    async def rename(self, parent_inode_old, name_old, parent_inode_new, name_new, flags, ctx):
        self._rename(parent_inode_old, name_old, parent_inode_new, name_new, flags)

    @fuse_errors
    def _remove(self, op, parent, name):
        name = os.fsdecode(name)
        path = self.path(parent, name)
        st = os.lstat(path)
        (os.rmdir if op == "rmdir" else os.unlink)(path)
        self.record(op, parent=parent, name=name, ino=self.unlinked(parent, name, st))

    async def unlink(self, parent_inode, name, ctx):
        self._remove("unlink", parent_inode, name)

    async def rmdir(self, parent_inode, name, ctx):
        self._remove("rmdir", parent_inode, name)

    @fuse_errors
    def _fsync(self, fh, datasync):
        fd, ino = self.files[fh]
        (os.fdatasync if datasync else os.fsync)(fd)
        self.record("fdatasync" if datasync else "fsync", ino=ino)

    async def fsync(self, fh, datasync):
        self._fsync(fh, datasync)

    @fuse_errors
    def _fsyncdir(self, folder):
        fd = os.open(self.path(folder), os.O_RDONLY | os.O_DIRECTORY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)
        self.record("fsyncdir", ino=folder)

    async def fsyncdir(self, fh, datasync):
        self._fsyncdir(fh)

    def close(self):
        self.log.close()
        self.data.close()


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: recorder.py BACKING MOUNTPOINT LOG")
    backing, mountpoint, log_path = sys.argv[1:]
    os.umask(0)  # the kernel has applied the caller's umask already
    recorder = Recorder(backing, log_path)
    # default_permissions: the kernel checks access, as a local file system would; allow_other:
    # the program may run as another user than the recorder.
    options = set(pyfuse3.default_options) | {"fsname=powercut", "allow_other"}
    pyfuse3.init(recorder, mountpoint, options)
    try:
        trio.run(pyfuse3.main)
    finally:
        pyfuse3.close(unmount=False)
        recorder.close()


if __name__ == "__main__":
    main()
