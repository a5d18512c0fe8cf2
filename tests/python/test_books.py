# Posting and reading the books from Python, as an invoicing program would:
# draw a number, add the lines with keyword arguments, post, read the
# chart's period totals and the entry's dates back.
import pytest

import brivane70 as qv

VAT_TOTAL_OFF = 0x8004C357


@pytest.fixture
def e(tmp_path):
    qv.install(str(tmp_path / "programa"), str(tmp_path / "datos"))
    link = qv.Enlace()
    p = qv.ByRef("/C /A:26 /Z:2")
    link.AbrirEmpresa("Libros", p)
    link.AbrirEmpresa(p.value, "")
    return link


def sale(e, fecha, factura, base, total):
    e.Fecha = fecha
    e.Número = ""
    e.AñadirApunte("4300001", "Factura " + factura, 1, total, "1")
    e.AñadirApunte("7000001", "Factura " + factura, 2, base, "1")
    e.AñadirApunte("4770001", "IVA " + factura, 2, total - base, "1")
    e.AñadirIVA(CuentaClienteProveedor="4300001", CuentaIVA="4770001", Factura=factura,
                FechaFactura=fecha, TipoIva="01", SRTC=qv.ByRef("1"), Base=base, TOTAL=total,
                titulo="Cliente Uno")
    number = e.Número
    assert e.GrabarAsiento() == 0
    return number


def test_post_and_read_the_totals(e):
    first = sale(e, "15/01/26", "F-1", 100, 121)
    second = sale(e, "03/02/26", "F-2", 200, 242)
    assert (first, second) == ("000002", "000003")
    assert e.ContadorApuntes == 0  # the builder is empty after posting

    assert e.LeerPlan("4300001,43*")
    codes = [e.PLAN(i).Cuenta.strip() for i in range(1, e.ContadorPlan + 1)]
    assert codes[0] == "4300001" and "43" in codes and "430" in codes
    assert e.PlanDebe(1, 1) == 121.0 and e.PlanDebe(1, 2) == 242.0
    assert e.PLAN(1).DebeFebrero == 242.0
    assert e.LeerPlan("7000001")
    assert e.PlanHaber(1, 1) == -100.0  # credit lines are stored with a minus sign
    assert list(e.GetFechas(second)) == ["260203"]


def test_vat_total_off_posts_and_reports(e):
    e.Fecha = "10/03/26"
    e.Número = "F-9"
    e.AñadirApunte("4300001", "Factura F-9", 1, 121.5, "1")
    e.AñadirApunte("7000001", "Factura F-9", 2, 121.5, "1")
    e.AñadirIVA("4300001", "4770001", "F-9", "10/03/26", "01", qv.ByRef("1"), 100, 121.5)
    with pytest.raises(qv.AutomationError) as err:
        e.GrabarAsiento()
    assert err.value.number == VAT_TOTAL_OFF
    assert e.LeerPlan("4300001")
    assert e.PlanDebe(1, 3) == 121.5  # written all the same


def test_identifiers_of_entries(e):
    e.let("Guid", "000042", "{A}")
    assert e.get("Guid", "000042") == "{A}"
    assert list(e.GetAsientos("{A}")) == ["000042"]
