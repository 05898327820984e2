"""What the release tests share: unpacking the archive as a designer's unzip
does (modes kept), and the environment the launcher runs in."""
import os
import stat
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
