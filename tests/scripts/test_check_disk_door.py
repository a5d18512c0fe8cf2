"""scripts/check-disk-door: file system calls only through platform/disk.cpp."""

import os
import subprocess
import sys

import pytest

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(REPO, "scripts", "check-disk-door")


def run(root):
    return subprocess.run([sys.executable, SCRIPT, "--root", str(root)],
                          capture_output=True, text=True)


def test_the_repository_itself_passes_the_door():
    r = run(REPO)
    assert r.returncode == 0, r.stdout + r.stderr
    assert r.stdout == ""


# (file, line planted, refused?)
CASES = [
    ("src/store/b.cpp", "  ssize_t n = ::pwrite(fd, p, 4, 0);", True),
    ("src/store/b.cpp", "  if (::fsync(fd) != 0) return;", True),
    ("src/platform/b.cpp", "  ::open (path, O_RDONLY);", True),
    ("src/entries/b.h", "  void* m = ::mmap(nullptr, n, PROT_READ, MAP_SHARED, fd, 0);", True),
    ("src/store/b.cpp", '  FILE* f = std::fopen("x", "wb");', True),
    ("src/store/b.cpp", "  std::filesystem::remove(p, ec);", True),
    ("src/store/b.cpp", "  ::rename(a, b);", True),
    ("src/store/b.cpp", "  disk::pwrite(fd, p, 4, 0);", False),       # through the door
    ("src/store/b.cpp", "  // ::pwrite(fd, p, 4, 0) is not called here", False),
    ("src/store/b.cpp", "  file.read(buf, 4);", False),              # a member, not the system
    ("src/store/b.cpp", "  reader->close();", False),
    ("src/platform/disk.cpp", "  return ::pwrite(fd, buf, len, pos);", False),  # the door itself
]


@pytest.mark.parametrize("path,line,refused", CASES)
def test_planted_calls(tmp_path, path, line, refused):
    target = tmp_path / path
    target.parent.mkdir(parents=True, exist_ok=True)
    target.write_text("#include <unistd.h>\nvoid f() {\n" + line + "\n}\n")
    r = run(tmp_path)
    if refused:
        assert r.returncode == 1
        assert f"{path}:3:" in r.stdout
    else:
        assert r.returncode == 0, r.stdout
