"""What the release tests share: unpacking the archive as a designer's unzip
does (modes kept), and the environment the launcher runs in."""
import os
import stat
import subprocess
import tempfile
import zipfile


def unpack(archive_path, into):
    """Extracts every entry, giving each file the mode stored with it."""
    with zipfile.ZipFile(archive_path) as archive:
        for info in archive.infolist():
            target = archive.extract(info, into)
            mode = (info.external_attr >> 16) & 0o777
            if not info.is_dir() and mode:
                os.chmod(target, mode)
        return [info.filename for info in archive.infolist()]


def is_executable(path):
    return bool(os.stat(path).st_mode & stat.S_IXUSR)


def launcher_environment(cache_dir, **changes):
    """The caller's environment with the launcher's Wine prefix under
    cache_dir (never the user's own), plus changes."""
    env = dict(os.environ)
    env["XDG_CACHE_HOME"] = cache_dir
    env.update(changes)
    return env


def run_captured(args, timeout=None, **options):
    """subprocess.run(args, capture_output=True, text=True), but the output
    goes through files: a process the command leaves behind (a Wine server
    it started) holding the output open cannot keep the caller waiting."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        done = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                              timeout=timeout, **options)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(args, done.returncode,
                                           out.read().decode(errors="replace"),
                                           err.read().decode(errors="replace"))
