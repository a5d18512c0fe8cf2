# The settings store through the module: per-test folders, defaults,
# sections and applications, booleans, and a damaged store.
import os

import pytest

import brivane70 as qv


def store_file():
    return os.path.join(os.environ["XDG_CONFIG_HOME"], "VKD", "settings.txt")


def test_write_and_read():
    assert qv.LeerAjuste("DATOS_DIR") == ""
    assert qv.LeerAjuste("DATOS_DIR", default="/x/") == "/x/"
    qv.GuardarAjuste("DATOS_DIR", "/datos/Año €/")
    assert qv.LeerAjuste("datos_dir") == "/datos/Año €/"  # names ignore letter case
    assert os.path.exists(store_file())
    qv.GuardarAjuste("Decimales", 2, section="Moneda")
    assert qv.LeerAjuste("Decimales", "Moneda") == "2"
    assert qv.LeerAjuste("Decimales") == ""  # another section
    qv.GuardarAjuste("Directory", "/opt/Otra/", application="Otra")
    assert qv.LeerAjuste("Directory", application="Otra") == "/opt/Otra/"
    assert qv.LeerAjuste("Directory", default="-") == "-"


def test_blank_and_booleans():
    qv.GuardarAjuste("Vacio", "")
    assert qv.LeerAjuste("Vacio", default="def") == "def"  # stored as one blank
    qv.GuardarAjuste("Activo", True)
    qv.GuardarAjuste("Inactivo", False)
    assert qv.LeerAjuste("Activo") is True
    assert qv.LeerAjuste("Inactivo") is False
    qv.GuardarAjuste("Texto", "verdadero")
    assert qv.LeerAjuste("Texto") == "verdadero"
    assert qv.LeerAjuste("Falta", default=True) is True


def test_each_test_has_its_own_store(private_folders):
    assert os.environ["XDG_CONFIG_HOME"].startswith(str(private_folders))
    assert qv.LeerAjuste("DATOS_DIR") == ""  # nothing left from the other tests


def test_store_follows_the_environment(monkeypatch, tmp_path):
    qv.GuardarAjuste("Clave", "uno")
    other = tmp_path / "other-config"
    other.mkdir()
    monkeypatch.setenv("XDG_CONFIG_HOME", str(other))
    assert qv.LeerAjuste("Clave") == ""
    qv.GuardarAjuste("Clave", "dos")
    assert qv.LeerAjuste("Clave") == "dos"


def test_text_outside_1252_is_refused():
    with pytest.raises(qv.AutomationError) as err:
        qv.GuardarAjuste("Clave", "✓")
    assert err.value.number == 5
    assert qv.LeerAjuste("Clave", default="none") == "none"


def test_damaged_store_is_set_aside_with_a_message():
    qv.GuardarAjuste("Clave", "uno")
    with open(store_file(), "w", encoding="utf-8") as f:
        f.write("not a settings store\n")
    assert qv.LeerAjuste("Clave", default="def") == "def"
    assert qv.messages(), "the damaged store was not reported"
    assert any(name.startswith("settings.txt.damaged")
               for name in os.listdir(os.path.dirname(store_file())))
