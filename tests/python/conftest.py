# Every test gets its own settings store and data folders: the server reads
# XDG_CONFIG_HOME and XDG_DATA_HOME at each use, so setting them per test
# keeps the tests apart and away from the real user's folders.
import pytest

import brivane70


@pytest.fixture(autouse=True)
def private_folders(tmp_path, monkeypatch):
    config = tmp_path / "config"
    data = tmp_path / "data"
    config.mkdir()
    data.mkdir()
    monkeypatch.setenv("XDG_CONFIG_HOME", str(config))
    monkeypatch.setenv("XDG_DATA_HOME", str(data))
    monkeypatch.setenv("XDG_DATA_DIRS", str(tmp_path / "common"))
    brivane70.clear_messages()
    yield tmp_path
    brivane70.clear_messages()


@pytest.fixture
def qv():
    return brivane70
