#!/usr/bin/env python3
"""Checks an strace log (strace -f) for the order of the calls that make a write survive a power cut.

check_sync_trace.py picture|settings|trash|umask LOG

picture:  each picture linked in (linkat of an unnamed file) or renamed into place was synced
          before, and its folder after.
settings: each rename of a .kasumiro-*.part file onto a settings file was preceded by a sync of
          the temporary file and followed by a sync of the folder.
trash:    each move into a trash (renameat2 into files/) was preceded by a sync of its .trashinfo,
          and followed by syncs of files/ and info/.
umask:    no umask call after the first thread was started (reading it means setting it).
Prints what it found; exit status 1 on a missing or misplaced call.
"""
import re
import sys

CALL = re.compile(r'^(?P<name>\w+)\((?P<args>.*)\)\s+=\s+(?P<ret>-?\d+|\?)')


def read_calls(path):
    """Whole calls in log order (a call split by another thread is joined where it resumes)."""
    pending = {}
    calls = []
    with open(path, encoding='utf-8', errors='replace') as log:
        for line in log:
            m = re.match(r'^(\d+)\s+(.*)$', line.rstrip('\n'))
            if not m:
                continue
            pid, text = int(m.group(1)), m.group(2)
            if text.endswith('<unfinished ...>'):
                pending[pid] = text[: -len('<unfinished ...>')].rstrip()
                continue
            resumed = re.match(r'^<\.\.\. \w+ resumed>(.*)$', text)
            if resumed:
                text = pending.pop(pid, '') + resumed.group(1)
            c = CALL.match(text)
            if c:
                calls.append((pid, c.group('name'), c.group('args'), c.group('ret')))
    return calls


def args_of(args):
    return [a.strip() for a in re.split(r',(?=(?:[^"]*"[^"]*")*[^"]*$)', args)]


def synced_between(calls, pid, fd, start, end):
    return any(p == pid and n in ('fsync', 'fdatasync') and args_of(a)[0] == fd and r == '0'
               for p, n, a, r in calls[start:end])


def directory_fd_before(calls, pid, index, path):
    """The descriptor of the last O_DIRECTORY open of path before index in this thread."""
    for p, n, a, r in reversed(calls[:index]):
        if p == pid and n == 'openat' and 'O_DIRECTORY' in a and args_of(a)[1] == path and r != '-1':
            return r
    return None


def opened_before(calls, pid, index, pattern):
    """Index and descriptor of the last successful open whose arguments match pattern."""
    for i in range(index - 1, -1, -1):
        p, n, a, r = calls[i]
        if p == pid and n == 'openat' and re.search(pattern, a) and r not in ('-1', '?'):
            return i, r
    return None, None


def check_pictures(calls):
    """Unnamed files linked in, or (where the file system has none) temporary files renamed."""
    found = problems = 0
    for i, (pid, name, args, ret) in enumerate(calls):
        a = args_of(args)
        if ret != '0':
            continue
        if name == 'linkat' and '/proc/self/fd/' in args:
            fd = re.search(r'/proc/self/fd/(\d+)', a[1]).group(1)
            opened, opened_fd = opened_before(calls, pid, i, r'O_TMPFILE')
        elif name == 'renameat2' and '.kasumiro-' in a[1] and 'RENAME_NOREPLACE' in args:
            opened, fd = opened_before(calls, pid, i, re.escape(a[1].rsplit('/', 1)[-1].rstrip('"')))
            opened_fd = fd
        else:
            continue
        found += 1
        if opened is None or opened_fd != fd or not synced_between(calls, pid, fd, opened, i):
            print(f'picture {a[3]}: not synced before it was linked in')
            problems += 1
        if not synced_between(calls, pid, a[2], i + 1, len(calls)):
            print(f'picture {a[3]}: its folder was not synced after it was linked in')
            problems += 1
    return found, problems


def check_settings(calls):
    found = problems = 0
    for i, (pid, name, args, ret) in enumerate(calls):
        if name != 'rename' or ret != '0':
            continue
        source, target = args_of(args)[:2]
        if '.kasumiro-' not in source or not target.endswith('.ini"'):
            continue
        found += 1
        opened, fd = opened_before(calls, pid, i, re.escape(source))
        if opened is None or not synced_between(calls, pid, fd, opened, i):
            print(f'settings {target}: not synced before the rename')
            problems += 1
        folder = source.rsplit('/', 1)[0] + '"'
        dir_fd = directory_fd_before(calls, pid, i, folder)
        if dir_fd is None or not synced_between(calls, pid, dir_fd, i + 1, len(calls)):
            print(f'settings {target}: its folder was not synced after the rename')
            problems += 1
    return found, problems


def check_trash(calls):
    found = problems = 0
    for i, (pid, name, args, ret) in enumerate(calls):
        if name != 'renameat2' or ret != '0' or 'RENAME_NOREPLACE' not in args:
            continue
        a = args_of(args)
        files_fd, entry = a[2], a[3]
        info_name = entry[:-1] + '.trashinfo"'
        opened, info_file = opened_before(calls, pid, i, re.escape(info_name) + r'.*O_EXCL')
        if opened is None:
            continue  # a rename that is not a move into the trash
        found += 1
        info_dir = args_of(calls[opened][2])[0]
        if not synced_between(calls, pid, info_file, opened, i):
            print(f'trash {entry}: its .trashinfo was not synced before the move')
            problems += 1
        for what, fd in (('files/', files_fd), ('info/', info_dir)):
            if not synced_between(calls, pid, fd, i + 1, len(calls)):
                print(f'trash {entry}: {what} was not synced after the move')
                problems += 1
    return found, problems


def check_umask(calls):
    first_thread = next((i for i, c in enumerate(calls) if c[1] in ('clone', 'clone3')), None)
    late = [i for i, c in enumerate(calls) if c[1] == 'umask' and first_thread is not None and i > first_thread]
    for i in late:
        print(f'umask({calls[i][2]}) called by thread {calls[i][0]} while other threads ran')
    return (1 if first_thread is not None else 0), len(late)


def main():
    what, log = sys.argv[1], sys.argv[2]
    calls = read_calls(log)
    found, problems = {'picture': check_pictures, 'settings': check_settings, 'trash': check_trash,
                       'umask': check_umask}[what](calls)
    print(f'{what}: {found} checked, {problems} problem(s)')
    if found == 0:
        print(f'{what}: nothing to check in {log}')
        return 1
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
