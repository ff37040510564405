"""What a folder holds at the moment a peer handles a request: a test reads it to see where a
sender keeps the files it sends, and who may read them, while they exist.

Each entry below the folder (links listed, never followed) adds a line to the log:
"<label> <f|d|l> <permission bits in octal> <path relative to the folder>".
"""
import os
import stat


def record(folder, log_path, label):
    with open(log_path, "a") as log:
        for top, dirs, files in os.walk(folder):
            for name in sorted(dirs + files):
                path = os.path.join(top, name)
                try:
                    mode = os.lstat(path).st_mode
                except FileNotFoundError:
                    continue
                kind = "l" if stat.S_ISLNK(mode) else "d" if stat.S_ISDIR(mode) else "f"
                log.write("%s %s %04o %s\n" % (label, kind, stat.S_IMODE(mode),
                                               os.path.relpath(path, folder)))
