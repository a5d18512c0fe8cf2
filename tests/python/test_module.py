# Module-level functions: the class factory, the message log, the version,
# and the web-only module.
import os
import subprocess
import sys

import pytest

import brivane70 as qv

RECORD_CLASSES = [
    "TipoIvaClass", "AnaliticaClass", "ApunteClass", "CarteraClass", "DatosClass",
    "DatosGlobalClass", "DebeClass", "ExtractoClass", "FechaAsto", "HaberClass",
    "InmoClass", "IVAClass", "PlanClass",
]


@pytest.mark.parametrize("name", RECORD_CLASSES)
def test_create_every_record_class(name):
    r = qv.CreateObject("Brivane70." + name)
    assert isinstance(r, qv.Dispatch)
    assert name in repr(r)
    members = [n for n in dir(r) if n not in ("get", "let", "call")]
    assert members
    # Every property of a new record reads without failing.
    for n in members:
        r.get(n)
    # Identifiers ignore letter case; each call makes a new object.
    other = qv.CreateObject("brivane70." + name.upper())
    assert other != r


def test_string_builder():
    s = qv.CreateObject("Brivane70.StrBuilder")
    s.Append("mundo")
    s.PrePend("hola ")
    assert s.ToString() == "hola mundo"
    assert s.Found("a m") is True
    assert s.Found("adiós") is False
    s.Clear()
    assert s.ToString() == ""


def test_unknown_class():
    with pytest.raises(qv.AutomationError) as err:
        qv.CreateObject("Brivane70Web.PlanClass")  # the other build's identifier
    assert err.value.number == 429


def test_version_and_exports():
    assert qv.__version__ == "7.0.3"
    assert issubclass(qv.AutomationAttributeError, qv.AutomationError)
    assert issubclass(qv.AutomationAttributeError, AttributeError)
    assert not issubclass(qv.AutomationError, AttributeError)


def test_install_lays_down_the_reference_installation(tmp_path):
    program = tmp_path / "programa"
    data = tmp_path / "datos"
    assert qv.install(program, str(data)) is None  # a path object or a text
    assert qv.LeerAjuste("Directory") == str(program) + "/"
    assert qv.LeerAjuste("DATOS_DIR") == str(data) + "/"
    assert qv.LeerAjuste("IVA_DIR") == str(data) + "/Conceptos/"
    assert qv.LeerAjuste("GLOBAL_DIR") == str(data) + "/Global/"
    names = {n.upper() for n in os.listdir(program)}
    assert {"IVA03.BVF", "MONEDA.BVF", "PLANC00.BVD"} <= names
    assert os.path.isdir(data / "Conceptos")
    e = qv.Enlace()
    assert len(e.Empresas) == 0  # no company yet


def test_install_failure_is_an_automation_error(tmp_path):
    blocker = tmp_path / "file"
    blocker.write_text("x")
    with pytest.raises(qv.AutomationError) as err:
        qv.install(blocker / "programa", tmp_path / "datos")
    assert err.value.number in (70, 75, 76)
    with pytest.raises(qv.AutomationError) as err:
        qv.install(tmp_path / "✓", tmp_path / "datos")
    assert err.value.number == 5


def test_web_module_in_its_own_process():
    code = (
        "import brivane70web as w\n"
        "p = w.CreateObject('Brivane70Web.PlanClass')\n"
        "p.Cuenta = '4300001'\n"
        "assert p.Cuenta == '4300001'\n"
        "assert w.CreateObject('Brivane70Web.StrBuilder') is not None\n"
        "try:\n"
        "    w.CreateObject('Brivane70.PlanClass')\n"
        "except w.AutomationError as e:\n"
        "    assert e.number == 429\n"
        "else:\n"
        "    raise SystemExit('the full build identifier was accepted')\n"
        "assert w.__version__ == '7.0.3'\n"
        "print('ok')\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         env=dict(os.environ), timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "ok"


def test_both_modules_in_one_process():
    # Clients use one build, but loading both must not mix their objects or
    # their errors.
    import brivane70web as w

    p = qv.CreateObject("Brivane70.PlanClass")
    pw = w.CreateObject("Brivane70Web.PlanClass")
    assert type(p) is not type(pw)
    with pytest.raises(w.AutomationError):
        pw.NoExiste
    with pytest.raises(qv.AutomationError):
        p.NoExiste
    with pytest.raises(qv.AutomationError) as err:
        qv.CreateObject("Brivane70Web.PlanClass")
    assert err.value.number == 429
