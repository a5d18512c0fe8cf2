# The web road through both modules, against a fake hosted service.
import pytest

import brivane70
import brivane70web

from fake_web import FakeWeb

BASE = 0x80040000
OPEN_COMPANY = {
    "EMPRESAEXISTS": "SI",
    "GETTOTAL PASSWORD1": "",
    "GETTOTAL Comun": "04",
    "GETTOTAL A&#209;O": "13",
    "GETTOTAL APERTURA": "01",
}


@pytest.fixture
def web():
    w = FakeWeb()
    yield w
    w.close()


@pytest.fixture(params=[brivane70, brivane70web], ids=["full", "web-only"])
def mod(request):
    return request.param


def test_login_opens_the_web_road(mod, web):
    web.replies = dict(OPEN_COMPANY, LEEREMPRESAS="<Empresas><x>Uno</x><x>Año 13</x></Empresas>",
                       GETFECHAS="131231\t140102")
    web.sync()
    e = mod.Enlace()
    assert e.Usuario == "99"
    e.Login("ana", "clave", web.url)
    assert e.Usuario == "07"
    assert list(e.Empresas) == ["Uno", "Año 13"]
    assert web.calls[0].operation == "ID" and web.calls[0].args == {"usuario": "ana", "password": "clave"}
    e.AbrirEmpresa("Año 13", "")
    assert e.NumeroEmpresa() == "04"
    assert web.last("EMPRESAEXISTS").text == "A&#241;o 13"
    e.Fecha = "31/12/13"
    assert e.Fecha == "131231"
    assert list(e.GetFechas("000001")) == ["131231", "140102"]
    assert web.last("GETFECHAS").element("ASIENTO") == "000001"
    e.Usuario = "7"
    assert e.Usuario == "07"


def test_login_refusals(mod, web):
    e = mod.Enlace()
    web.login_reply = "SES\t\t02\t07\t\t"
    web.sync()
    with pytest.raises(mod.AutomationError) as err:
        e.Login("u", "p", web.url)
    assert err.value.number == BASE + 50013
    web.login_reply = "ERROR: clave incorrecta"
    web.sync()
    with pytest.raises(mod.AutomationError) as err:
        e.Login("u", "p", web.url)
    assert (err.value.number, err.value.source, err.value.description) == (
        50900, "", "ERROR: clave incorrecta")
    with pytest.raises(mod.AutomationError) as err:
        e.LeerCarpetas()
    assert err.value.number == BASE + 50015


def test_transport_failure_is_a_soapclient_error(mod, web):
    e = mod.Enlace()
    url = web.url
    web.close()
    with pytest.raises(mod.AutomationError) as err:
        e.Login("u", "p", url)
    assert err.value.number == 0x80004005
    assert err.value.source == "SoapClient"
    assert url in err.value.description


def test_web_only_module_asks_for_a_login_first(web):
    e = brivane70web.Enlace()
    with pytest.raises(brivane70web.AutomationError) as err:
        e.AbrirEmpresa("Uno", "")
    assert err.value.number == BASE + 50017
    assert err.value.description == "Debe asignar un nombre de usuario y password antes de proseguir"
