# The link object through the module: a new object's state, the company
# check of data operations, non-ASCII member names, keyword and by-reference
# arguments, and the message log.
import pytest

import brivane70 as qv

NO_COMPANY = 0x8004C356
SERVER = "Quirvana OLE Server"


@pytest.fixture
def e():
    return qv.Enlace()


def test_new_link_object(e):
    assert e.Usuario == "99"
    assert e.NumeroEmpresa() == ""
    assert e.VERSION() == qv.__version__
    counters = [n for n in dir(e) if n.startswith("Contador")]
    assert len(counters) == 9
    for name in counters:
        assert getattr(e, name) == 0, name
    for accessor in ("Datos", "PLAN", "Apunte", "iva", "cartera", "Analitica", "Extracto",
                     "Inmovilizado", "DatosGlobales"):
        fn = getattr(e, accessor)
        for index in (0, -1, e.ContadorDatos + 1, 1, 0.4, "x", None):
            assert fn(index) is None, (accessor, index)
    assert e.PlanDebe(1, 12) == 0.0
    assert e.PlanHaber(Index=1, Mes=0) == 0.0
    assert len(e.Empresas) == 0  # no companies in this test's data folder


def test_operations_without_company(e):
    with pytest.raises(qv.AutomationError) as err:
        e.LeerPlan("4*")
    x = err.value
    assert x.number == NO_COMPANY
    assert x.source == SERVER
    assert x.description == "Empresa No Abierta ... Abrir Empresa y reintentar"
    assert str(x) == x.description
    assert not isinstance(x, AttributeError)
    # The same through the generic entry points, and with keyword arguments
    # (optional ones left out in the middle).
    for reach in (
        lambda: e.call("LEERPLAN", "4*"),
        lambda: e.LeerPlan("4*", titulo="Caja"),
        lambda: e.LeerPlanEx(qv.ByRef(1), "430", Siguiente_1_Anterior_2=1),
        lambda: e.LeerExtracto(Cuenta="430", Archivo=1),
    ):
        with pytest.raises(qv.AutomationError) as err:
            reach()
        assert err.value.number == NO_COMPANY
    with pytest.raises(qv.AutomationError) as err:
        e.LeerPlanEx(1, "430", Siguiente=1)
    assert err.value.number == 448


def test_non_ascii_member_names(e):
    with pytest.raises(qv.AutomationError) as err:
        e.Número = ""  # the property let draws a number: needs a company
    assert err.value.number == NO_COMPANY
    with pytest.raises(qv.AutomationError) as err:
        e.NÚMERO = ""
    assert err.value.number == NO_COMPANY
    assert not hasattr(e, "Numero")  # accents are significant
    assert "Número" in dir(e) and "AñadirApunte" in dir(e)
    e.let("Usuario", "12")
    assert e.USUARIO == "12"


def test_read_only_and_missing_members_by_attribute(e):
    with pytest.raises(qv.AutomationAttributeError) as err:
        e.ContadorPlan = 5  # a property without let
    assert err.value.number == 438
    assert e.ContadorPlan == 0
    with pytest.raises(qv.AutomationAttributeError):
        e.NoExiste = 1


def test_property_set_of_an_object(e):
    c = qv.Collection()
    c.Add("/datos/EMP01.BVT")
    e.Empresas = c  # an object: the property set
    assert e.Empresas == c
    assert list(e.Empresas) == ["/datos/EMP01.BVT"]
    with pytest.raises(qv.AutomationError) as err:
        e.Empresas = qv.CreateObject("Brivane70.PlanClass")
    assert err.value.number == 13
    assert e.Empresas == c


def test_master_messages_and_byref(e):
    assert qv.messages() == []
    number = qv.ByRef("5")  # NUMFUNCION is a 16-bit integer by reference
    key = qv.ByRef("ZR5083")
    assert e.MASTER(number, "", key) is None
    assert number.value == 5 and type(number.value) is int
    assert key.value == "ZR5083"
    msgs = qv.messages()
    assert len(msgs) == 1
    m = msgs[0]
    assert m.text == "FUNCIÓN 5"
    assert isinstance(m.icon, int) and isinstance(m.title, str)
    assert "FUNCIÓN 5" in repr(m)
    e.MASTER(NUMFUNCION=7, CLAVE_MASTER="zr5083", Parametros="")  # another key: no message
    e.MASTER(8, clave_master="ZR5083", PARAMETROS="", Reservado=qv.ByRef())
    assert [m.text for m in qv.messages()] == ["FUNCIÓN 5", "FUNCIÓN 8"]
    with pytest.raises(qv.AutomationError) as err:
        e.MASTER(9, CLAVE_MASTER="ZR5083")  # Parametros left out, and it is required
    assert err.value.number == 449
    with pytest.raises(qv.AutomationError) as err:
        e.MASTER(70000, "", "ZR5083")  # does not fit a 16-bit integer
    assert err.value.number == 6
    assert len(qv.messages()) == 2  # failed calls showed nothing
    qv.clear_messages()
    assert qv.messages() == []


def test_member_documentation(e):
    doc = e.LeerPlanEx.__doc__
    assert doc.startswith("LeerPlanEx(FI, Cuenta, Nivel='', titulo='', HastaCuenta='', "
                          "Siguiente_1_Anterior_2=0) -> Boolean")
    assert "FI: Long, by reference" in doc
    assert "Siguiente_1_Anterior_2: Integer, optional = 0" in doc
    assert "Fills the chart results" in doc
