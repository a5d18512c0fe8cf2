# Values crossing the module boundary: Python -> variant -> Python through a
# collection (which keeps any variant as it is) and through typed record
# properties (which convert by the platform's rules).
import math

import pytest

import brivane70 as qv

ROUNDTRIP = [
    # (given, expected back)
    ("texto", "texto"),
    ("", ""),
    ("Añadir Número año ÀÿÑ", "Añadir Número año ÀÿÑ"),
    ("€ œ Ÿ – ‰ ™", "€ œ Ÿ – ‰ ™"),  # 1252 characters outside Latin-1
    ("a\x00b", "a\x00b"),
    (1.5, 1.5),
    (-0.1, -0.1),
    (1e300, 1e300),
    (7, 7),
    (0, 0),
    (2**31 - 1, 2**31 - 1),
    (-(2**31), -(2**31)),
    (2**31, 2147483648.0),  # does not fit 32 bits: a double
    (2**40, 1099511627776.0),
    (-(2**40), -1099511627776.0),
    (True, True),
    (False, False),
    (None, None),
    ((), ()),
    ([], ()),
    ((1, "a", 2.5, None, True), (1, "a", 2.5, None, True)),
    ([1, 2], (1, 2)),
    (((1, 2, 3), (4, 5, 6)), ((1, 2, 3), (4, 5, 6))),  # two dimensions, rows first
    ([[1], [2]], ((1,), (2,))),
    (((), ()), ((), ())),
    (((1, 2), (3,)), ((1, 2), (3,))),  # ragged: an array of arrays
    ((("a", (1, 2)),), (("a", (1, 2)),)),
]


def same(a, b):
    """Equal with the same types all the way down (True is not 1)."""
    if type(a) is not type(b):
        return False
    if isinstance(a, tuple):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


@pytest.mark.parametrize("given,expected", ROUNDTRIP, ids=[repr(g) for g, _ in ROUNDTRIP])
def test_roundtrip_through_collection(given, expected):
    c = qv.Collection()
    c.Add(given)
    back = c.Item(1)
    assert same(back, expected), (back, expected)
    # A variant property of a record keeps the value as it came too.
    a = qv.CreateObject("Brivane70.AnaliticaClass")
    a.CuentaAnalitica = given
    assert same(a.CuentaAnalitica, expected)


@pytest.mark.parametrize(
    "text,bad",
    [("ok ✓", "✓"), ("Ω", "Ω"), ("日本", "日"), ("emoji 😀", "😀"), ("lone \udc80", "\udc80")],
)
def test_text_outside_1252_fails_with_5_and_changes_nothing(text, bad):
    c = qv.Collection()
    p = qv.CreateObject("Brivane70.PlanClass")
    p.titulo = "antes"
    with pytest.raises(qv.AutomationError) as err:
        c.Add(text)
    assert err.value.number == 5
    with pytest.raises(qv.AutomationError) as err:
        p.titulo = text
    assert err.value.number == 5
    # Inside an array too.
    with pytest.raises(qv.AutomationError) as err:
        c.Add(("x", (text,)))
    assert err.value.number == 5
    assert len(c) == 0
    assert p.titulo == "antes"


def test_values_python_cannot_pass():
    c = qv.Collection()
    for value in (object(), b"bytes", {"a": 1}, {1, 2}):
        with pytest.raises(qv.AutomationError) as err:
            c.Add(value)
        assert err.value.number == 13
    with pytest.raises(qv.AutomationError) as err:
        c.Add(10**400)  # beyond a double
    assert err.value.number == 6
    assert len(c) == 0


def test_number_like_objects():
    import decimal
    import fractions

    c = qv.Collection()
    c.Add(decimal.Decimal("2.5"))
    c.Add(fractions.Fraction(1, 4))
    assert c.Item(1) == 2.5 and type(c.Item(1)) is float
    assert c.Item(2) == 0.25


def test_typed_properties_convert_by_platform_rules():
    e = qv.CreateObject("Brivane70.ExtractoClass")
    e.Importe = "  12.5abc"  # leading number of a text
    assert e.Importe == 12.5 and type(e.Importe) is float
    e.TIPO = 2.5  # halves to the even neighbour
    assert e.TIPO == 2 and type(e.TIPO) is int
    e.REGISTRO = True
    assert e.REGISTRO == -1
    e.Cuenta = 430.0
    assert e.Cuenta == "430"
    e.Cuenta = None  # empty -> ""
    assert e.Cuenta == ""
    for prop, value, number in [
        ("TIPO", 256, 6),
        ("TIPO", -1, 6),
        ("REGISTRO", 2**40, 6),
        ("Importe", "uno", 13),
        ("Importe", (1, 2), 13),
        ("Cuenta", qv.Collection(), 13),
    ]:
        before = e.get(prop)
        with pytest.raises(qv.AutomationError) as err:
            e.let(prop, value)
        assert err.value.number == number, (prop, value)
        assert e.get(prop) == before


def test_objects_and_no_object():
    p = qv.CreateObject("Brivane70.PlanClass")
    assert p.coldebe is None  # a collection property that holds no object
    c = qv.Collection()
    p.coldebe = c  # an object assignment: property set
    assert p.coldebe == c
    assert p.coldebe is not c  # a new proxy of the same object
    c.Add(1.0)
    assert len(p.coldebe) == 1
    h = qv.CreateObject("Brivane70.HaberClass")
    with pytest.raises(qv.AutomationError) as err:
        p.colhaber = h  # not a collection
    assert err.value.number == 13
    a = qv.CreateObject("Brivane70.AnaliticaClass")
    a.CuentaAnalitica = h  # a variant property holds any object
    assert a.CuentaAnalitica == h
    c.Add(p)
    assert c.Item(2).Cuenta == ""
    assert math.isclose(c.Item(1), 1.0)
