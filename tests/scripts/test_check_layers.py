"""scripts/check-layers: includes between the library's folders point down."""

import os
import subprocess
import sys

import pytest

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(REPO, "scripts", "check-layers")

SRC_FOLDERS = ("platform", "store", "link", "web", "companies", "vat", "queries",
               "entries", "masterdata", "portfolio", "service", "automation")


def run(root):
    return subprocess.run([sys.executable, SCRIPT, "--root", str(root)],
                          capture_output=True, text=True)


def tree(tmp_path):
    """A repository of one clean header per folder."""
    for folder in SRC_FOLDERS:
        d = tmp_path / "src" / folder
        d.mkdir(parents=True)
        (d / "a.h").write_text('#pragma once\n#include "platform/a.h"\n#include <vector>\n')
    for folder in ("python", "tools"):
        (tmp_path / folder).mkdir()
        (tmp_path / folder / "main.cpp").write_text('#include "automation/a.h"\n')
    return tmp_path


def test_the_repository_itself_keeps_the_order():
    r = run(REPO)
    assert r.returncode == 0, r.stdout + r.stderr
    assert r.stdout == ""


# (file, line planted, refused?)
CASES = [
    ("src/store/b.cpp", '#include "link/a.h"', True),
    ("src/companies/b.h", '#include "automation/a.h"', True),
    ("src/companies/b.h", '  #  include "vat/a.h"', True),           # a later subsystem
    ("src/queries/b.cpp", '#include "entries/a.h"', True),           # posting builds on queries, not back
    ("src/platform/sub/b.cpp", '#include "../../store/a.h"', True),  # relative path resolved
    ("tools/b.cpp", '#include "python/a.h"', True),                  # the top folders are side by side
    ("src/link/b.inc", '#include "companies/a.h"', True),
    ("src/entries/b.cpp", '#include "queries/a.h"', False),
    ("src/entries/b.cpp", '#include "web/a.h"', False),
    ("src/automation/b.cpp", '#include "portfolio/a.h"', False),
    ("src/automation/b.cpp", '#include "service/a.h"', False),       # the dispatch surface sits above the service
    ("src/service/b.cpp", '#include "automation/a.h"', True),        # the service never names the dispatch surface
    ("src/store/b.cpp", '#include "store/a.h"', False),
    ("src/store/b.cpp", '#include "../platform/a.h"', False),
    ("src/store/b.cpp", '#include "b_detail.h"', False),            # same folder, no path
    ("src/store/b.cpp", '#include "gtest/gtest.h"', False),         # not one of ours
    ("src/store/b.cpp", '#include <automation/a.h>', False),         # angle brackets: a system header
    ("src/store/b.cpp", '// #include "automation/a.h"', False),      # a comment
    ("src/store/b.txt", '#include "automation/a.h"', False),         # not a source file
    ("python/b.cpp", '#include "store/a.h"', False),
]


@pytest.mark.parametrize("path,line,refused", CASES)
def test_planted_include(tmp_path, path, line, refused):
    root = tree(tmp_path)
    f = root / path
    f.parent.mkdir(parents=True, exist_ok=True)
    f.write_text("#pragma once\n" + line + "\n")
    r = run(root)
    if refused:
        assert r.returncode == 1, r.stdout
        # The offending file and line are named.
        assert r.stdout.startswith(f"{path}:2: includes "), r.stdout
        assert len(r.stdout.splitlines()) == 1
    else:
        assert r.returncode == 0, r.stdout + r.stderr


def test_a_folder_the_order_does_not_place_is_refused(tmp_path):
    root = tree(tmp_path)
    (root / "src" / "reports").mkdir()
    (root / "src" / "reports" / "r.h").write_text('#include "automation/a.h"\n')
    r = run(root)
    assert r.returncode == 1
    assert "src/reports/: a folder the layer order does not place" in r.stdout


def test_no_source_folder_is_a_usage_error(tmp_path):
    r = run(tmp_path)
    assert r.returncode == 2
    assert "no src/ folder" in r.stderr
